/*
 * Reads and writes configuration files made of named sections of "name=value" lines. The source is
 * either a file on disk, read through the platform profile functions, or in-memory text from
 * FromText, which refuses every write. Saving uses a staging file: PrepareForWriting creates
 * "<path>.saving", WriteValue and AppendProtocolSection write through WritePath(), and Commit
 * renames the staging file over the target. Discard, also run by the destructor, deletes any
 * staging file left behind. ReadConfigFile rebuilds a device's record set from the sections, and
 * FileLocationOfKey and WriteSelectedKey map a record key to its section and line name.
 */
#include "config/config_file.h"

#include <fstream>
#include <iterator>

#include "config/protocol_record.h"
#include "config/settings_keys.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace ks::config {
namespace {

// Appended to the target path to name the staging file that Commit later renames over the target.
constexpr const char* kStagingSuffix = ".saving";

// Port sections need the port digits added to every key they hold, so that "41" read in "Port 03
// Settings" becomes "41_03".
bool IsPortSection(std::string_view section) {
    return section.starts_with("Port ") && section.ends_with(" Settings");
}

// The port digits of "Port NN Settings".
std::string_view PortDigitsOf(std::string_view section) {
    // Skips the five characters of "Port " and drops " Settings": "Port 03 Settings" has 16
    // characters, so this takes 16 - 5 - 9 = 2 characters from position 5, giving "03".
    return section.substr(5, section.size() - 5 - std::string_view(" Settings").size());
}

}  // namespace

// Text-backed files are read-only: PrepareForWriting, WriteValue and AppendProtocolSection all
// return false for them.
ConfigFile ConfigFile::FromText(std::string text) {
    return ConfigFile(std::move(text), true);
}

// The unnamed bool only tells this constructor apart from the path-taking one.
ConfigFile::ConfigFile(std::string text, bool) : text_(std::in_place, std::move(text)) {}

ConfigFile::~ConfigFile() {
    Discard();
}

// Deletes the staging file and ignores any error. Clearing the path makes repeated calls,
// including the one in the destructor, do nothing.
void ConfigFile::Discard() const {
    if (!staging_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(staging_, ignored);
        staging_.clear();
    }
}

// Any earlier staging file is dropped first. staging_ is set only after an empty staging file has
// been created, so a failed creation leaves Commit nothing to rename.
bool ConfigFile::PrepareForWriting() const {
    if (text_) {
        return false;
    }
    Discard();
    const std::filesystem::path staging = path_.string() + kStagingSuffix;
    if (!platform::WriteFileAtomically(staging, "")) {
        return false;
    }
    staging_ = staging;
    return true;
}

// Without an earlier successful PrepareForWriting, Commit returns false. If the rename fails, the
// staging file is deleted and the target keeps its old contents.
bool ConfigFile::Commit() const {
    if (staging_.empty()) {
        return false;
    }
    std::error_code error;
    std::filesystem::rename(staging_, path_, error);
    if (error) {
        Discard();
        return false;
    }
    staging_.clear();
    return true;
}

// Text-backed files can always be read; for a path, the test is whether the file opens for
// reading.
bool ConfigFile::CanRead() const {
    if (text_) {
        return true;
    }
    std::ifstream in(path_, std::ios::binary);
    return static_cast<bool>(in);
}

// A missing key reads as empty, and no value is longer than kConfigValueCapacity.
std::string ConfigFile::ReadValue(std::string_view section, std::string_view key) const {
    if (text_) {
        return text_->ReadString(section, key, "", kConfigValueCapacity);
    }
    return platform::ReadProfileString(path_, section, key, "", kConfigValueCapacity);
}

std::vector<std::string> ConfigFile::AllLinesOf(std::string_view section) const {
    return text_ ? text_->ReadSection(section) : platform::ReadProfileSection(path_, section);
}

bool ConfigFile::HasSection(std::string_view section) const {
    return !AllLinesOf(section).empty();
}

// The first line that pushes the count past kConfigSectionCapacity is dropped, along with every
// line after it. With a capacity of 8, lines of 3 and 4 characters give counts of 5 and then 10,
// so only the first line is kept.
std::vector<std::string> ConfigFile::ReadSection(std::string_view section) const {
    std::vector<std::string> lines = AllLinesOf(section);
    // Each line takes its length and a terminator; the whole ends with one more.
    std::size_t used = 1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        used += lines[i].size() + 1;
        if (used > kConfigSectionCapacity) {
            lines.resize(i);
            break;
        }
    }
    return lines;
}

// Always false for a text-backed file, without trying to write.
bool ConfigFile::WriteValue(std::string_view section, std::string_view key, std::string_view value) const {
    return !text_ && platform::WriteProfileString(WritePath(), section, key, value);
}

// Reads the whole current file, so the file must already exist; after PrepareForWriting it does,
// even if it is empty. The new section is added and the complete text is written back in one
// atomic write.
bool ConfigFile::AppendProtocolSection(std::string_view record) const {
    if (text_) {
        return false;
    }
    std::string content;
    {
        std::ifstream in(WritePath(), std::ios::binary);
        if (!in) {
            return false;
        }
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A last line without a line break would otherwise run into the section header.
    if (!content.empty() && !content.ends_with('\n')) {
        content += "\r\n";
    }
    content += "[" + std::string(kProtocolSection) + "]\r\n";
    content += ProtocolFileText(record);
    content += "\r\n";
    return platform::WriteFileAtomically(WritePath(), content);
}

// Lines without "=" are skipped. Each remaining line has its name turned into a code by
// NameToCode; a name that matches no row stays as the key. Every item ends with a comma, so the
// record has a trailing comma: "41=x" in "Port 03 Settings" gives 41_03,"x",.
std::string ReadSectionAsRecord(const ConfigFile& file, std::string_view section) {
    const bool portSection = IsPortSection(section);
    std::string record;
    for (const std::string& line : file.ReadSection(section)) {
        if (line.find('=') == std::string::npos) {
            continue;
        }
        std::string translated = NameToCode(line);
        std::size_t equals = translated.find('=');
        if (portSection) {
            const std::string suffix = "_" + std::string(PortDigitsOf(section));
            translated.insert(equals, suffix);
            // Moves past the inserted suffix so the "=" is still found at `equals`.
            equals += suffix.size();
        }
        record += translated.substr(0, equals);
        record += ",\"";
        record += translated.substr(equals + 1);
        record += "\",";
    }
    return record;
}

// A file without the device-ID section yields nothing. A protocol file gives two records, network
// and protocol; any other gives five in group order. The result is empty when every record is
// empty.
SettingsRecordSet ReadConfigFile(const ConfigFile& file) {
    if (!file.HasSection(kDeviceIdSection)) {
        return {};
    }
    SettingsRecordSet records;
    records.push_back(ReadSectionAsRecord(file, GroupSectionName(SettingsGroup::Network)));
    if (file.HasSection(kProtocolSection)) {
        records.push_back(ProtocolRecordFromFileLines(file.ReadSection(kProtocolSection)));
    } else {
        records.push_back(ReadSectionAsRecord(file, GroupSectionName(SettingsGroup::Email)));
        records.push_back(ReadSectionAsRecord(file, GroupSectionName(SettingsGroup::Rfc1006)));
        std::string ports;
        // The 32 port sections are concatenated into a single port record; the trailing commas
        // keep the items separated.
        for (int port = 1; port <= kMaxPorts; ++port) {
            ports += ReadSectionAsRecord(file, PortSectionName(port));
        }
        records.push_back(std::move(ports));
        records.push_back(ReadSectionAsRecord(file, GroupSectionName(SettingsGroup::Security)));
    }
    for (const std::string& record : records) {
        if (!record.empty()) {
            return records;
        }
    }
    return {};
}

// Stops at the first failed write because of the && chain, so later fields are not written.
bool WriteDeviceId(const ConfigFile& file, const DeviceIdentity& identity) {
    return file.WriteValue(kDeviceIdSection, kDeviceNameKey, identity.name) &&
           file.WriteValue(kDeviceIdSection, kMacAddressKey, identity.macAddress) &&
           file.WriteValue(kDeviceIdSection, kDeviceModelKey, identity.model) &&
           file.WriteValue(kDeviceIdSection, kSoftwareVersionKey, identity.software);
}

// Returns false for a code that is not in the table or has no group. Port keys need characters 3-4
// as the port ("41_03" goes to "Port 03 Settings") and use the row name without a suffix. Other
// keys use CodeToName, which adds the connection number to RFC1006 connection keys.
bool FileLocationOfKey(std::string_view key, std::string* section, std::string* name) {
    const int row = RowOfKey(key);
    const auto group = GroupOfKey(key);
    if (row < 0 || !group) {
        return false;
    }
    if (*group == SettingsGroup::Port) {
        const std::string_view digits = key.size() >= 5 ? key.substr(3, 2) : std::string_view();
        if (digits.size() != 2) {
            return false;
        }
        *section = "Port " + std::string(digits) + " Settings";
        *name = SettingsKeyTable()[static_cast<std::size_t>(row)].name;
        return true;
    }
    *section = GroupSectionName(*group);
    *name = CodeToName(key);
    return true;
}

// A key with no file location counts as written, so it does not fail the save. The Clone Port key
// is always saved as "1". Any other key is read from the record at its group's index; if that
// record is missing, an empty value is written.
bool WriteSelectedKey(const ConfigFile& file, std::string_view key, const SettingsRecordSet& records) {
    std::string section;
    std::string name;
    if (!FileLocationOfKey(key, &section, &name)) {
        return true;
    }
    std::string value;
    if (key.starts_with(kClonePortCode)) {
        value = "1";
    } else {
        const auto index = static_cast<std::size_t>(*GroupOfKey(key));
        value = index < records.size() ? ReadValue(records[index], key) : std::string();
    }
    return file.WriteValue(section, name, value);
}

}  // namespace ks::config
