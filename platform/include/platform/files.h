// Files that must survive a crash: written whole to a temporary file in the same folder, flushed, then renamed
// over the target, so a reader sees the old content or the new, never a part.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ks::platform {

// False, with `error` set, when any step fails; the previous file is then untouched and the temporary removed.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view content, std::string* error = nullptr);

// Empty when the file opens for reading; else "PATH: permission denied", "PATH: no such file" or the system's
// reason, for an error a user can act on.
std::string FileReadError(const std::filesystem::path& path);

}  // namespace ks::platform
