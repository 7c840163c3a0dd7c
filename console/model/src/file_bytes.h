// Whole-file reads for the model's small files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace ks::model {

// The file's bytes; false when it cannot be opened or read, or holds more than `maxBytes`.
bool ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes, std::string& bytes);

}  // namespace ks::model
