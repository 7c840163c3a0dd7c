/*
 * Maps a backslash-separated settings key onto an .ini file under the configuration folder, and
 * reads and writes named values in that file's "Values" section. OpenOrCreate builds the folder
 * chain and writes an empty file when none exists, while Open accepts only a regular file that is
 * already there. Both hand the path to a SettingsKey, whose Read and Write go through the profile
 * functions.
 */
#include "platform/settings_store.h"

#include <system_error>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "profile_atomic.h"

namespace ks::platform {

namespace {

constexpr std::string_view kValuesSection = "Values";

// Returns false so that a caller can report and fail in one statement; a null error pointer drops
// the message.
bool Fail(std::string* error, std::string what) {
    if (error) {
        *error = std::move(what);
    }
    return false;
}

// "A\B\C" -> ConfigFolder()/A/B/C.ini. Parts that would leave the folder or hide a slash are refused.
std::optional<std::filesystem::path> KeyFile(std::string_view keyPath, std::string* error) {
    std::filesystem::path folder = ConfigFolder();
    std::filesystem::path file = folder;
    std::string_view rest = keyPath;
    // Each backslash-separated part becomes one folder and the last part the file name; an empty
    // key, a doubled backslash or a trailing backslash each give an empty part and are refused.
    for (;;) {
        std::size_t cut = rest.find('\\');
        std::string_view part = rest.substr(0, cut);
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string_view::npos ||
            part.find('\0') != std::string_view::npos) {
            Fail(error, "invalid settings key \"" + std::string(keyPath) + "\"");
            return std::nullopt;
        }
        if (cut == std::string_view::npos) {
            file /= std::string(part) + ".ini";
            return file;
        }
        file /= std::string(part);
        rest.remove_prefix(cut + 1);
    }
}

}  // namespace

std::optional<SettingsKey> SettingsKey::OpenOrCreate(std::string_view keyPath, std::string* error) {
    std::optional<std::filesystem::path> file = KeyFile(keyPath, error);
    if (!file) {
        return std::nullopt;
    }
    std::error_code ec;
    std::filesystem::create_directories(file->parent_path(), ec);
    if (ec) {
        Fail(error, "cannot create " + file->parent_path().string() + ": " + ec.message());
        return std::nullopt;
    }
    // An existing file is kept as it is; otherwise an empty file is written so that a later Open
    // finds it.
    if (!std::filesystem::exists(*file, ec) && !WriteFileAtomically(*file, "", error)) {
        return std::nullopt;
    }
    return SettingsKey(std::move(*file));
}

std::optional<SettingsKey> SettingsKey::Open(std::string_view keyPath) {
    std::optional<std::filesystem::path> file = KeyFile(keyPath, nullptr);
    std::error_code ec;
    if (!file || !std::filesystem::is_regular_file(*file, ec)) {
        return std::nullopt;
    }
    return SettingsKey(std::move(*file));
}

std::optional<std::string> SettingsKey::Read(std::string_view valueName) const {
    // Checking for the key first tells a missing value, returned as nullopt, apart from one stored
    // as empty.
    if (!ProfileHasKey(file_, kValuesSection, valueName)) {
        return std::nullopt;
    }
    return ReadProfileString(file_, kValuesSection, valueName, "", kSettingsValueMax + 1);
}

bool SettingsKey::Write(std::string_view valueName, std::string_view value, std::string* error) const {
    std::string why;
    // A value longer than kSettingsValueMax bytes is cut to that length before it is stored.
    if (!WriteProfileStringAtomically(file_, kValuesSection, valueName, value.substr(0, kSettingsValueMax),
                                      &why)) {
        return Fail(error,
                    "cannot store \"" + std::string(valueName) + "\" in " + file_.string() + ": " + why);
    }
    return true;
}

}  // namespace ks::platform
