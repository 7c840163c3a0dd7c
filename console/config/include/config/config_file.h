// Configuration files (".bvc"): INI text written and read through the profile module. Sections "Device ID",
// "Network Settings", "Email Settings", "RFC1006 Settings", "Port NN Settings" (01-32), "Security Settings",
// whose keys are the key table's names, and a raw "Protocol Settings" section appended last.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings_record.h"
#include "platform/profile.h"

namespace ks::config {

inline constexpr std::string_view kConfigFileFilter =
    "Brevant Configuration Files (*.bvc)|*.bvc|All Files (*.*)|*.*||";
inline constexpr std::string_view kConfigFileExtension = "bvc";

inline constexpr std::string_view kDeviceIdSection = "Device ID";
inline constexpr std::string_view kDeviceNameKey = "Device Name";
inline constexpr std::string_view kMacAddressKey = "MAC Address";
inline constexpr std::string_view kDeviceModelKey = "Device Model";
inline constexpr std::string_view kSoftwareVersionKey = "Software Version";
inline constexpr std::string_view kProtocolSection = "Protocol Settings";

// A value is read into 255 characters (254 and the terminator); a section into 30000.
inline constexpr std::size_t kConfigValueCapacity = 255;
inline constexpr std::size_t kConfigSectionCapacity = 30000;

class ConfigFile {
  public:
    explicit ConfigFile(std::filesystem::path path) : path_(std::move(path)) {}
    ConfigFile(const ConfigFile&) = delete;
    ConfigFile& operator=(const ConfigFile&) = delete;
    // A file prepared and never committed leaves nothing behind.
    ~ConfigFile();
    // A file's content already in memory, read by the same rules; it has no path and cannot be written.
    static ConfigFile FromText(std::string text);
    const std::filesystem::path& Path() const { return path_; }

    // Starts a new file: the writes below go to an empty file beside the target until Commit() renames it
    // over the target, so a failed save leaves the previous file (or none) rather than a part. False when
    // the folder cannot be written.
    bool PrepareForWriting() const;
    bool Commit() const;
    bool CanRead() const;

    // Empty when the section or key is missing.
    std::string ReadValue(std::string_view section, std::string_view key) const;
    bool HasSection(std::string_view section) const;
    // The section's lines in file order, as many whole lines as fit the section capacity.
    std::vector<std::string> ReadSection(std::string_view section) const;

    bool WriteValue(std::string_view section, std::string_view key, std::string_view value) const;
    // Appends "[Protocol Settings]" and the record in file form, each followed by CR LF.
    bool AppendProtocolSection(std::string_view record) const;

  private:
    // The text of FromText (no path).
    ConfigFile(std::string text, bool);
    // The section's lines, not cut to the section capacity.
    std::vector<std::string> AllLinesOf(std::string_view section) const;
    const std::filesystem::path& WritePath() const { return staging_.empty() ? path_ : staging_; }
    void Discard() const;

    std::filesystem::path path_;
    mutable std::filesystem::path staging_;  // the file being written, until committed
    std::optional<platform::ProfileText> text_;
};

// A section as a record: each name=value line becomes `CODE,"value",` (port sections add their port suffix
// to the code). Only the first "=" of a line separates name and value.
std::string ReadSectionAsRecord(const ConfigFile& file, std::string_view section);

// The file's records: network, then either the protocol record, or email, RFC1006, the port record of all
// 32 port sections and security. Empty when every record is empty or the "Device ID" section is missing (an
// empty, corrupted or foreign file).
SettingsRecordSet ReadConfigFile(const ConfigFile& file);

struct DeviceIdentity {
    std::string name;
    std::string macAddress;
    std::string model;
    std::string software;
};
bool WriteDeviceId(const ConfigFile& file, const DeviceIdentity& identity);

// The section and key name a full key is stored under ("Port 03 Settings" / "Mode" for 41_03, "RFC1006
// Settings" / "Local TSAP 03" for 81_03). False for keys outside the table.
bool FileLocationOfKey(std::string_view key, std::string* section, std::string* name);

// Writes one selected key with its value from the records; Clone Port is stored as "1". Keys outside the
// table are passed over.
bool WriteSelectedKey(const ConfigFile& file, std::string_view key, const SettingsRecordSet& records);

}  // namespace ks::config
