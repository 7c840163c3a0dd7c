// The settings store that stands in for the registry: a key path such as
// "Software\Norvane Corporation\Kestrava Voro\Settings" is one INI file under ConfigFolder(), its backslashes
// becoming folders ("Software/Norvane Corporation/Kestrava Voro/Settings.ini"), its values in the section
// "[Values]". Values are strings of at most 79 characters (the design's 80-byte buffers); longer ones are cut.
// Every write replaces the file atomically (temporary file, then rename).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ks::platform {

inline constexpr std::size_t kSettingsValueMax = 79;

class SettingsKey {
public:
    // Opens the key, creating its file (empty) when missing. nullopt with `error` set when that fails.
    static std::optional<SettingsKey> OpenOrCreate(std::string_view keyPath, std::string* error = nullptr);
    // Opens an existing key only; nullopt when it does not exist.
    static std::optional<SettingsKey> Open(std::string_view keyPath);

    // nullopt when the value is missing (or the file cannot be read).
    std::optional<std::string> Read(std::string_view valueName) const;
    // False, with `error` set, when the value could not be stored.
    bool Write(std::string_view valueName, std::string_view value, std::string* error = nullptr) const;

    const std::filesystem::path& file() const { return file_; }

private:
    explicit SettingsKey(std::filesystem::path file) : file_(std::move(file)) {}
    std::filesystem::path file_;
};

}  // namespace ks::platform
