// Profile writes for files that must never be seen half-written (the settings store).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ks::platform {

// WriteProfileString, but the file is always replaced whole (temporary file, then rename), and a failure says
// why in `error`.
bool WriteProfileStringAtomically(const std::filesystem::path& file, std::string_view section,
                                  std::string_view key, std::string_view value, std::string* error);

}  // namespace ks::platform
