/*
 * Computes the folders the program uses. The program folder comes from the /proc/self/exe link.
 * The data folder is KSPLUS_DATA_DIR as given, or the XDG data folder plus "kestrava", and it is
 * created. The configuration folder follows the XDG rule but is not created.
 */
#include "platform/folders.h"

#include <cstdlib>
#include <system_error>

namespace ks::platform {

namespace {

// With HOME=/home/u and no XDG_CONFIG_HOME, this gives /home/u/.config/kestrava. An empty HOME
// falls back to "/".
std::filesystem::path FromEnvOrHome(const char* variable, const char* homeRelative) {
    const char* value = std::getenv(variable);
    if (value && *value) {
        return std::filesystem::path(value) / "kestrava";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/") / homeRelative / "kestrava";
}

}  // namespace

std::filesystem::path ProgramFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        // If current_path also fails, it returns an empty path.
        return std::filesystem::current_path(ec);
    }
    return exe.parent_path();
}

std::filesystem::path DataFolder() {
    std::filesystem::path folder;
    const char* explicitDir = std::getenv("KSPLUS_DATA_DIR");
    if (explicitDir && *explicitDir) {
        folder = explicitDir;
    } else {
        folder = FromEnvOrHome("XDG_DATA_HOME", ".local/share");
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        // An empty path tells callers the folder could not be created.
        return {};
    }
    return folder;
}

std::filesystem::path ConfigFolder() {
    return FromEnvOrHome("XDG_CONFIG_HOME", ".config");
}

}  // namespace ks::platform
