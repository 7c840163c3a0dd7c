/*
 * Turns a JSON fleet description into segments of DeviceConfig, and turns a device's configuration
 * and what it received back into JSON. ParseFleet accepts one segment or a list of them and hands
 * each device object to ParseDevice; ParseDevice and UpdateDevice both go through ApplyObject,
 * which sends each key in ApplyField to a small reader. Every reader fills a copy and writes its
 * output only when the whole value is sound, and each failure sets `error` to the path of the
 * offending value and a reason. The same name tables serve reading and writing.
 */
#include "fleet.h"

#include <set>

#include "tls.h"
#include "web_defaults.h"

namespace ks::sim {

using nlohmann::json;

namespace {

constexpr size_t kMaxSoftwareLength = 254;  // the length byte counts the NUL
// Upper bounds the readers enforce: a reply delay of at most one minute, at most a million dropped
// replies or acknowledgments, and a loader wait of at most ten minutes.
constexpr uint32_t kMaxReplyDelayMs = 60000;
constexpr uint32_t kMaxDrops = 1000000;
constexpr uint32_t kMaxBootLoaderWaitMs = 600000;
constexpr size_t kMaxIssuers = 16;
constexpr size_t kMaxWebValue = 255;
constexpr size_t kMaxProtocolGroups = 64;
constexpr size_t kMaxProtocolText = 4096;
// The only names optional_keys takes; "A2" turns on keysA2A3, so A3 comes with it and has no name
// of its own.
constexpr std::string_view kOptionalWebKeys[] = {"15", "A2", "A4"};

// The tables of named values, shared by reading and writing.
constexpr std::pair<const char*, EntryListFault> kEntryListFaults[] = {
    {"none", EntryListFault::None},
    {"no_terminator", EntryListFault::NoTerminator},
    {"oversized_length", EntryListFault::OversizedLength},
    {"unterminated_text", EntryListFault::UnterminatedText}};
constexpr std::pair<const char*, IpEchoFault> kIpEchoFaults[] = {{"none", IpEchoFault::None},
                                                                 {"address", IpEchoFault::Address},
                                                                 {"mask", IpEchoFault::Mask},
                                                                 {"gateway", IpEchoFault::Gateway}};
constexpr std::pair<const char*, AfterReset> kAfterReset[] = {
    {"boot_loader", AfterReset::BootLoader},
    {"application", AfterReset::Application},
    {"boot_loader_reporting_application", AfterReset::BootLoaderReportingApplication}};
constexpr std::pair<const char*, BootAckFault> kBootAckFaults[] = {{"checksum", BootAckFault::Checksum},
                                                                   {"marker", BootAckFault::Marker},
                                                                   {"length", BootAckFault::Length},
                                                                   {"command", BootAckFault::Command}};
// TcpFault::None is read and written as "answer", not "none" as in the tables that name a None
// value.
constexpr std::pair<const char*, TcpFault> kTcpFaults[] = {{"answer", TcpFault::None},
                                                           {"no_answer", TcpFault::NoAnswer},
                                                           {"hang", TcpFault::Hang},
                                                           {"close", TcpFault::Close},
                                                           {"split", TcpFault::Split}};
constexpr std::pair<const char*, ClientCertificate> kClientCertificate[] = {
    {"none", ClientCertificate::None},
    {"request", ClientCertificate::Request},
    {"require", ClientCertificate::Require}};

// Sets `error` to the path and reason joined by ": ", such as "segments[0].devices[1].mac: unknown
// field", and returns false so a caller can return its result directly.
bool Fail(std::string* error, const std::string& path, const std::string& what) {
    *error = path + ": " + what;
    return false;
}

// Accepts only non-negative integers: 7 passes, while 7.0 fails because the JSON library parses it
// as a float, and -7, "7" and anything above `max` fail with the same message giving the range.
bool ReadUnsigned(const json& value, uint64_t max, const std::string& path, uint64_t* out,
                  std::string* error) {
    // Parsed text gives unsigned numbers; numbers built in code may be signed.
    const bool whole = value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0);
    const uint64_t number = whole ? value.get<uint64_t>() : 0;
    if (!whole || number > max) {
        return Fail(error, path, "expected a whole number from 0 to " + std::to_string(max));
    }
    *out = number;
    return true;
}

// Narrows the checked number to T with a plain cast, so `max` has to fit T; model_row, read into
// an int with max 43, is one such pairing.
template <typename T>
bool ReadNumber(const json& value, uint64_t max, const std::string& path, T* out, std::string* error) {
    uint64_t number = 0;
    if (!ReadUnsigned(value, max, path, &number, error))
        return false;
    *out = static_cast<T>(number);
    return true;
}

bool ReadByte(const json& value, const std::string& path, uint8_t* out, std::string* error) {
    return ReadNumber(value, 0xFF, path, out, error);
}

// Reads an array of byte values; an empty array is accepted, and an element outside 0-255 fails
// with a path naming its index, ending in "[3]" for the fourth.
bool ReadBytes(const json& value, size_t maxCount, const std::string& path, std::vector<uint8_t>* out,
               std::string* error) {
    if (!value.is_array() || value.size() > maxCount) {
        return Fail(error, path, "expected an array of at most " + std::to_string(maxCount) + " bytes");
    }
    std::vector<uint8_t> bytes(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (!ReadByte(value[i], path + "[" + std::to_string(i) + "]", &bytes[i], error))
            return false;
    }
    *out = std::move(bytes);
    return true;
}

// ReadBytes already refuses more than N elements; the size check refuses fewer, so for N = 2 both
// [1] and [1, 2, 3] fail.
template <size_t N>
bool ReadFixedBytes(const json& value, const std::string& path, std::array<uint8_t, N>* out,
                    std::string* error) {
    std::vector<uint8_t> bytes;
    if (!ReadBytes(value, N, path, &bytes, error))
        return false;
    if (bytes.size() != N)
        return Fail(error, path, "expected exactly " + std::to_string(N) + " bytes");
    std::copy(bytes.begin(), bytes.end(), out->begin());
    return true;
}

// Only JSON true or false; 0, 1 and "true" fail.
bool ReadBool(const json& value, const std::string& path, bool* out, std::string* error) {
    if (!value.is_boolean())
        return Fail(error, path, "expected true or false");
    *out = value.get<bool>();
    return true;
}

// An empty text passes; a text holding NUL is refused even when short enough. The length counts
// bytes of the stored string, so a character taking two bytes in UTF-8 counts twice.
bool ReadText(const json& value, size_t maxLength, const std::string& path, std::string* out,
              std::string* error) {
    if (!value.is_string())
        return Fail(error, path, "expected a text");
    const auto& text = value.get_ref<const std::string&>();
    if (text.size() > maxLength) {
        return Fail(error, path, "longer than " + std::to_string(maxLength) + " characters");
    }
    if (text.find('\0') != std::string::npos)
        return Fail(error, path, "holds a NUL character");
    *out = text;
    return true;
}

// 17 is the length of six two-digit groups and five colons; longer text fails here before ParseMac
// is called.
bool ReadMac(const json& value, const std::string& path, Mac* out, std::string* error) {
    std::string text;
    if (!ReadText(value, 17, path, &text, error))
        return false;
    const auto mac = ParseMac(text);
    if (!mac)
        return Fail(error, path, "expected a MAC address such as 00:06:77:15:00:01");
    *out = *mac;
    return true;
}

// 15 is the length of the longest dotted address, 255.255.255.255.
bool ReadIpv4(const json& value, const std::string& path, Ipv4* out, std::string* error) {
    std::string text;
    if (!ReadText(value, 15, path, &text, error))
        return false;
    const auto address = ParseIpv4(text);
    if (!address)
        return Fail(error, path, "expected an IPv4 address such as 198.18.1.10");
    *out = *address;
    return true;
}

// Splits at the first dot and reads each side as 1 to 3 decimal digits worth at most 255: "2.14"
// gives 2 and 14, while "2", "2.", "1.2.3" (its right side holds a dot) and "256.0" fail. 7
// characters fit "255.255".
bool ReadVersion(const json& value, const std::string& path, uint8_t* major, uint8_t* minor,
                 std::string* error) {
    std::string text;
    if (!ReadText(value, 7, path, &text, error))
        return false;
    const auto dot = text.find('.');
    auto part = [](std::string_view digits, uint8_t* out) {
        if (digits.empty() || digits.size() > 3)
            return false;
        unsigned number = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return false;
            number = number * 10 + static_cast<unsigned>(c - '0');
        }
        if (number > 255)
            return false;
        *out = static_cast<uint8_t>(number);
        return true;
    };
    uint8_t high = 0;
    uint8_t low = 0;
    if (dot == std::string::npos || !part(std::string_view(text).substr(0, dot), &high) ||
        !part(std::string_view(text).substr(dot + 1), &low)) {
        return Fail(error, path, "expected a version MAJOR.MINOR, each 0-255");
    }
    *major = high;
    *minor = low;
    return true;
}

// A named value or a raw number, for fields whose common values have names.
template <typename T>
bool ReadNamed(const json& value, std::initializer_list<std::pair<const char*, T>> names, uint64_t max,
               const std::string& path, T* out, std::string* error) {
    // Text must match a listed name exactly, case included; any other JSON type goes to
    // ReadNumber, so status takes "application", 1 or 200 alike.
    if (value.is_string()) {
        for (const auto& [name, number] : names) {
            if (value.get_ref<const std::string&>() == name) {
                *out = number;
                return true;
            }
        }
        std::string expected;
        for (const auto& entry : names)
            expected += std::string(expected.empty() ? "" : ", ") + entry.first;
        return Fail(error, path, "expected one of " + expected + " or a number");
    }
    return ReadNumber(value, max, path, out, error);
}

// Unlike ReadNamed, only names are taken: a number, a null or an unknown text all fail with the
// list of names, such as "expected one of none, address, mask, gateway".
template <typename T, size_t N>
bool ReadChoice(const json& value, const std::pair<const char*, T> (&table)[N], const std::string& path,
                T* out, std::string* error) {
    if (value.is_string()) {
        for (const auto& [name, choice] : table) {
            if (value.get_ref<const std::string&>() == name) {
                *out = choice;
                return true;
            }
        }
    }
    std::string expected;
    for (const auto& entry : table)
        expected += std::string(expected.empty() ? "" : ", ") + entry.first;
    return Fail(error, path, "expected one of " + expected);
}

// The reverse lookup: the first entry holding `value` gives its name, and a value no entry holds
// is written as the first entry's name, such as "checksum" for kBootAckFaults.
template <typename T, size_t N>
const char* ChoiceName(const std::pair<const char*, T> (&table)[N], T value) {
    for (const auto& [name, choice] : table) {
        if (choice == value)
            return name;
    }
    return table[0].first;
}

bool ReadIpSettingsObject(const json& value, const std::string& path, IpSettings* out, std::string* error) {
    if (!value.is_object())
        return Fail(error, path, "expected an object with address, mask and gateway");
    IpSettings settings = *out;
    for (const auto& [key, field] : value.items()) {
        const std::string at = path + "." + key;
        Ipv4* target = key == "address"   ? &settings.address
                       : key == "mask"    ? &settings.mask
                       : key == "gateway" ? &settings.gateway
                                          : nullptr;
        if (!target)
            return Fail(error, at, "unknown field");
        if (!ReadIpv4(field, at, target, error))
            return false;
    }
    *out = settings;
    return true;
}

// Replaces the whole list rather than merging: at most 64 entries, each needing a type and taking
// an optional value of up to 255 bytes; a missing value keeps IdEntry's default.
bool ReadEntries(const json& value, const std::string& path, std::vector<IdEntry>* out, std::string* error) {
    if (!value.is_array() || value.size() > 64)
        return Fail(error, path, "expected an array of at most 64 entries");
    std::vector<IdEntry> entries;
    for (size_t i = 0; i < value.size(); ++i) {
        const std::string at = path + "[" + std::to_string(i) + "]";
        const json& item = value[i];
        if (!item.is_object())
            return Fail(error, at, "expected an object with type and value");
        IdEntry entry;
        bool hasType = false;
        for (const auto& [key, field] : item.items()) {
            if (key == "type") {
                if (!ReadByte(field, at + ".type", &entry.type, error))
                    return false;
                hasType = true;
            } else if (key == "value") {
                if (!ReadBytes(field, 255, at + ".value", &entry.value, error))
                    return false;
            } else {
                return Fail(error, at + "." + key, "unknown field");
            }
        }
        // A type written as 0 fails just as a missing one does, so every kept entry has a type
        // from 1 to 255.
        if (!hasType || entry.type == 0)
            return Fail(error, at + ".type", "expected a type from 1 to 255");
        entries.push_back(std::move(entry));
    }
    *out = std::move(entries);
    return true;
}

// Merges into the faults the device has, one known key at a time; keys not named keep their
// values, so {"silent": true} leaves every other fault as configured.
bool ReadFaults(const json& value, const std::string& path, DeviceFaults* out, std::string* error) {
    if (!value.is_object())
        return Fail(error, path, "expected an object");
    DeviceFaults faults = *out;
    for (const auto& [key, field] : value.items()) {
        const std::string at = path + "." + key;
        bool ok = true;
        if (key == "silent") {
            ok = ReadBool(field, at, &faults.silent, error);
        } else if (key == "reply_delay_ms") {
            ok = ReadNumber(field, kMaxReplyDelayMs, at, &faults.replyDelayMs, error);
        } else if (key == "drop_first_replies") {
            ok = ReadNumber(field, kMaxDrops, at, &faults.dropFirstReplies, error);
        } else if (key == "truncate_reply") {
            ok = ReadNumber(field, kMaxFrameSize, at, &faults.truncateReply, error);
            // A frame shorter than its Ethernet header cannot be sent at all.
            if (ok && faults.truncateReply != 0 && faults.truncateReply < 14) {
                ok = Fail(error, at, "expected 0 (off) or a size from 14 to 1514");
            }
        } else if (key == "wrong_ip_echo") {
            ok = ReadChoice(field, kIpEchoFaults, at, &faults.wrongIpEcho, error);
        } else if (key == "right_ip_echo_after_wrong") {
            ok = ReadBool(field, at, &faults.rightIpEchoAfterWrong, error);
        } else if (key == "after_reset") {
            ok = ReadChoice(field, kAfterReset, at, &faults.afterReset, error);
        } else if (key == "stay_in_boot_loader_after_go") {
            ok = ReadBool(field, at, &faults.stayInBootLoaderAfterGo, error);
        } else if (key == "drop_boot_acks") {
            ok = ReadNumber(field, kMaxDrops, at, &faults.dropBootAcks, error);
        } else if (key == "corrupt_boot_acks") {
            ok = ReadNumber(field, kMaxDrops, at, &faults.corruptBootAcks, error);
        } else if (key == "corrupt_boot_ack") {
            ok = ReadChoice(field, kBootAckFaults, at, &faults.corruptBootAck, error);
        } else if (key == "good_ack_after_corrupt") {
            ok = ReadBool(field, at, &faults.goodAckAfterCorrupt, error);
        } else if (key == "tcp") {
            ok = ReadChoice(field, kTcpFaults, at, &faults.tcp, error);
        } else if (key == "tcp_reply_size") {
            ok = ReadNumber(field, kMaxTcpReplySize, at, &faults.tcpReplySize, error);
        } else if (key == "bad_entry_list") {
            ok = ReadChoice(field, kEntryListFaults, at, &faults.badEntryList, error);
        } else {
            return Fail(error, at, "unknown field");
        }
        if (!ok)
            return false;
    }
    *out = faults;
    return true;
}

// client_certificate is taken by name only; client_issuers replaces the whole list, with at most
// 16 names, each up to 1024 characters and passing IsDistinguishedName.
bool ReadTls(const json& value, const std::string& path, TlsOptions* out, std::string* error) {
    if (!value.is_object())
        return Fail(error, path, "expected an object");
    TlsOptions tls = *out;
    for (const auto& [key, field] : value.items()) {
        const std::string at = path + "." + key;
        if (key == "client_certificate") {
            if (!ReadChoice(field, kClientCertificate, at, &tls.clientCertificate, error))
                return false;
        } else if (key == "client_issuers") {
            if (!field.is_array() || field.size() > kMaxIssuers)
                return Fail(error, at,
                            "expected an array of at most " + std::to_string(kMaxIssuers) + " names");
            std::vector<std::string> issuers;
            for (size_t i = 0; i < field.size(); ++i) {
                const std::string item = at + "[" + std::to_string(i) + "]";
                std::string name;
                if (!ReadText(field[i], 1024, item, &name, error))
                    return false;
                if (!IsDistinguishedName(name))
                    return Fail(error, item, "expected a name such as /O=Norvane/CN=Test CA");
                issuers.push_back(std::move(name));
            }
            tls.clientIssuers = std::move(issuers);
        } else {
            return Fail(error, at, "unknown field");
        }
    }
    *out = std::move(tls);
    return true;
}

// A list of at most `maxCount` texts of up to 64 characters each; an empty array gives an empty
// list.
bool ReadTextList(const json& value, size_t maxCount, const std::string& path, std::vector<std::string>* out,
                  std::string* error) {
    if (!value.is_array() || value.size() > maxCount)
        return Fail(error, path, "expected an array of at most " + std::to_string(maxCount) + " texts");
    std::vector<std::string> texts(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (!ReadText(value[i], 64, path + "[" + std::to_string(i) + "]", &texts[i], error))
            return false;
    }
    *out = std::move(texts);
    return true;
}

// Settings merge into those the device has; null puts a key back to its factory value.
bool ReadWebSettings(const json& value, const std::string& path, std::map<std::string, std::string>* out,
                     std::string* error) {
    if (!value.is_object())
        return Fail(error, path, "expected an object of settings keys");
    std::map<std::string, std::string> settings = *out;
    for (const auto& [key, field] : value.items()) {
        const std::string at = path + "." + key;
        // Keys 10, 11 and 12 are refused before IsWebKey is asked; any other key must pass
        // IsWebKey with kMaxWebPorts.
        if (key == "10" || key == "11" || key == "12" || !IsWebKey(key, kMaxWebPorts))
            return Fail(error, at, "not a settings key of the records (10-12 are the \"ip\" settings)");
        // null removes the key from the map rather than storing an empty value, so a key set
        // earlier is dropped; a value given is up to 255 characters and free of double quotes.
        if (field.is_null()) {
            settings.erase(key);
            continue;
        }
        std::string text;
        if (!ReadText(field, kMaxWebValue, at, &text, error))
            return false;
        if (text.find('"') != std::string::npos)
            return Fail(error, at, "a record value cannot hold a double quote");
        settings[key] = std::move(text);
    }
    *out = std::move(settings);
    return true;
}

// Replaces the list: each group is an object with a required name of 1 to 64 characters and no
// '*', and an optional text of up to 4096 characters; other keys fail.
bool ReadProtocolGroups(const json& value, const std::string& path, std::vector<ProtocolGroup>* out,
                        std::string* error) {
    if (!value.is_array() || value.size() > kMaxProtocolGroups) {
        return Fail(error, path,
                    "expected an array of at most " + std::to_string(kMaxProtocolGroups) + " groups");
    }
    std::vector<ProtocolGroup> groups;
    for (size_t i = 0; i < value.size(); ++i) {
        const std::string at = path + "[" + std::to_string(i) + "]";
        const json& item = value[i];
        // Checking for "name" first makes an object without one fail before its other keys are
        // read.
        if (!item.is_object() || !item.contains("name"))
            return Fail(error, at, "expected {\"name\", \"text\"}");
        ProtocolGroup group;
        for (const auto& [key, field] : item.items()) {
            bool ok = false;
            if (key == "name")
                ok = ReadText(field, 64, at + ".name", &group.name, error);
            else if (key == "text")
                ok = ReadText(field, kMaxProtocolText, at + ".text", &group.text, error);
            else
                return Fail(error, at + "." + key, "unknown field");
            if (!ok)
                return false;
        }
        if (group.name.empty() || group.name.find('*') != std::string::npos)
            return Fail(error, at + ".name", "a group needs a name without \"*\"");
        groups.push_back(std::move(group));
    }
    *out = std::move(groups);
    return true;
}

// Merges into the current web configuration like ReadFaults: settings merge key by key, while
// access_errors, optional_keys and protocol_groups replace their lists.
bool ReadWeb(const json& value, const std::string& path, WebConfig* out, std::string* error) {
    if (!value.is_object())
        return Fail(error, path, "expected an object");
    WebConfig web = *out;
    for (const auto& [key, field] : value.items()) {
        const std::string at = path + "." + key;
        bool ok = true;
        if (key == "ports") {
            ok = ReadNumber(field, kMaxWebPorts, at, &web.ports, error);
        } else if (key == "settings") {
            ok = ReadWebSettings(field, at, &web.settings, error);
        } else if (key == "user") {
            ok = ReadText(field, 63, at, &web.user, error);
        } else if (key == "password") {
            ok = ReadText(field, 63, at, &web.password, error);
        } else if (key == "access_errors") {
            ok = ReadTextList(field, 16, at, &web.accessErrors, error);
        } else if (key == "redirect") {
            ok = ReadText(field, 255, at, &web.redirect, error);
        } else if (key == "reply_delay_ms") {
            ok = ReadNumber(field, kMaxReplyDelayMs, at, &web.replyDelayMs, error);
        } else if (key == "security_record") {
            ok = ReadBool(field, at, &web.securityRecord, error);
        } else if (key == "optional_keys") {
            // The list sets all three flags: a key left out turns its flag off, so ["A4"] clears
            // key15 and keysA2A3 and sets keyA4, and [] clears all three.
            std::vector<std::string> keys;
            ok = ReadTextList(field, 3, at, &keys, error);
            for (const std::string& optional : keys) {
                if (std::find(std::begin(kOptionalWebKeys), std::end(kOptionalWebKeys), optional) ==
                    std::end(kOptionalWebKeys))
                    return Fail(error, at, "expected some of \"15\", \"A2\" (with A3), \"A4\"");
            }
            auto has = [&](std::string_view optional) {
                return std::find(keys.begin(), keys.end(), optional) != keys.end();
            };
            web.key15 = has("15");
            web.keysA2A3 = has("A2");
            web.keyA4 = has("A4");
        } else if (key == "protocol_groups") {
            ok = ReadProtocolGroups(field, at, &web.protocolGroups, error);
        } else if (key == "group_list_trailing_star") {
            ok = ReadBool(field, at, &web.groupListTrailingStar, error);
        } else {
            return Fail(error, at, "unknown field");
        }
        if (!ok)
            return false;
    }
    *out = std::move(web);
    return true;
}

// Applies one key of a device object to `device`; an unknown key fails. model_row is not stored
// here but handed back through `modelRow`, for ApplyObject to check once the MAC is final.
bool ApplyField(const std::string& key, const json& field, const std::string& at, DeviceConfig* device,
                std::optional<int>* modelRow, std::string* error) {
    Identity& id = device->identity;
    if (key == "mac")
        return ReadMac(field, at, &device->mac, error);
    if (key == "name")
        return ReadText(field, 255, at, &device->name, error);
    if (key == "model_row") {
        int row = 0;
        if (!ReadNumber(field, kModelRowCount - 1, at, &row, error))
            return false;
        *modelRow = row;
        return true;
    }
    // status and app_type take a name or any number that fits their field: status 0 is
    // "boot_loader" and 1 "application", and app_type "none" is 0.
    if (key == "status") {
        return ReadNamed<uint8_t>(field, {{"application", 1}, {"boot_loader", 0}}, 0xFF, at, &id.status,
                                  error);
    }
    if (key == "app_type") {
        return ReadNamed<uint16_t>(field, {{"ravelink", 0x0100}, {"streamhold", 0x0200}, {"none", 0}}, 0xFFFF,
                                   at, &id.appType, error);
    }
    if (key == "boot_version")
        return ReadVersion(field, at, &id.bootMajor, &id.bootMinor, error);
    if (key == "app_version")
        return ReadVersion(field, at, &id.appMajor, &id.appMinor, error);
    if (key == "variant")
        return ReadByte(field, at, &id.variant, error);
    if (key == "id_bytes_27")
        return ReadFixedBytes(field, at, &id.idBytes27, error);
    if (key == "id_word_30")
        return ReadFixedBytes(field, at, &id.idWord30, error);
    if (key == "id_byte_34")
        return ReadByte(field, at, &id.idByte34, error);
    if (key == "id_byte_35")
        return ReadByte(field, at, &id.idByte35, error);
    if (key == "id_byte_38")
        return ReadByte(field, at, &id.idByte38, error);
    if (key == "extension_words")
        return ReadByte(field, at, &id.extensionWords, error);
    // Up to 4 * 255 = 1020 bytes here, the most 255 extension words can hold; ApplyObject then
    // checks it against the words actually set.
    if (key == "extension_data")
        return ReadBytes(field, 4 * 255, at, &id.extensionData, error);
    // null removes the software text altogether; a text of 0 to 254 characters sets it.
    if (key == "software") {
        if (field.is_null()) {
            id.software.reset();
            return true;
        }
        std::string text;
        if (!ReadText(field, kMaxSoftwareLength, at, &text, error))
            return false;
        id.software = std::move(text);
        return true;
    }
    // security likewise: null removes it and a byte sets it; DeviceConfig::Secured reads bit 0x04
    // of this byte.
    if (key == "security") {
        if (field.is_null()) {
            id.security.reset();
            return true;
        }
        uint8_t value = 0;
        if (!ReadByte(field, at, &value, error))
            return false;
        id.security = value;
        return true;
    }
    if (key == "entries")
        return ReadEntries(field, at, &id.extraEntries, error);
    if (key == "ip")
        return ReadIpSettingsObject(field, at, &device->storedIp, error);
    if (key == "current_ip")
        return ReadIpSettingsObject(field, at, &device->currentIp, error);
    if (key == "lab_address") {
        if (field.is_null()) {
            device->labAddress.reset();
            return true;
        }
        Ipv4 address{};
        if (!ReadIpv4(field, at, &address, error))
            return false;
        if (address[0] != 198 || (address[1] != 18 && address[1] != 19)) {
            return Fail(error, at, "lab addresses come from 198.18.0.0/15");
        }
        if (address[1] == 19 && address[2] == 255)
            return Fail(error, at, "198.19.255.0/24 is the lab's own (its host side)");
        device->labAddress = address;
        return true;
    }
    // Up to 600000 ms; 0 is accepted too.
    if (key == "boot_loader_wait_ms")
        return ReadNumber(field, kMaxBootLoaderWaitMs, at, &device->bootLoaderWaitMs, error);
    if (key == "tcp_reset_before_load")
        return ReadNumber(field, 0xFFFF, at, &device->tcpResetBeforeLoad, error);
    if (key == "tls")
        return ReadTls(field, at, &device->tls, error);
    if (key == "faults")
        return ReadFaults(field, at, &device->faults, error);
    if (key == "web")
        return ReadWeb(field, at, &device->web, error);
    return Fail(error, at, "unknown field");
}

// Applies every key to a copy, then checks the device as a whole, so rules between fields hold
// whatever order the keys come in, and `device` changes only when all keys and checks pass.
bool ApplyObject(const json& object, const std::string& path, DeviceConfig* device, std::string* error) {
    if (!object.is_object())
        return Fail(error, path, "expected a device object");
    DeviceConfig updated = *device;
    std::optional<int> modelRow;
    for (const auto& [key, field] : object.items()) {
        if (!ApplyField(key, field, path + "." + key, &updated, &modelRow, error))
            return false;
    }
    // Bit 0 of the first MAC byte marks a group address: 01:00:5e:00:00:01 is refused,
    // 00:06:77:15:00:01 is not.
    if (updated.mac[0] & 0x01)
        return Fail(error, path + ".mac", "a device MAC cannot be a group address");
    // The row always comes from the MAC, whatever model_row said; a model_row given only has to
    // agree with it.
    updated.modelRow = ModelRowOfMac(updated.mac);
    if (modelRow && *modelRow != updated.modelRow) {
        return Fail(error, path + ".model_row",
                    "MAC byte 3 selects row " + std::to_string(updated.modelRow) + ", not " +
                        std::to_string(*modelRow));
    }
    const Identity& id = updated.identity;
    // extension_data may be shorter than the area but not longer: with extension_words 2 it holds
    // at most 8 bytes. Both keys can arrive in one object in either order, since this check waits
    // until all keys are applied.
    if (id.extensionData.size() > 4 * size_t{id.extensionWords}) {
        return Fail(error, path + ".extension_data", "longer than the extension area (4 bytes per word)");
    }
    // Builds the identity reply for a broadcast destination with no entry-list fault just to
    // measure it, so an identity whose reply exceeds kMaxFrameSize is refused when it is
    // configured.
    const size_t replySize = BuildIdReply(updated.mac, kBroadcastMac, id, EntryListFault::None).size();
    if (replySize > kMaxFrameSize) {
        return Fail(error, path,
                    "the identity reply would take " + std::to_string(replySize) +
                        " bytes, more than a frame holds (1514)");
    }
    *device = std::move(updated);
    return true;
}

}  // namespace

// A new device starts from DeviceConfig's defaults and must name its MAC; keys left out keep those
// defaults.
bool ParseDevice(const json& object, const std::string& path, DeviceConfig* device, std::string* error) {
    if (!object.is_object() || !object.contains("mac"))
        return Fail(error, path, "a device needs a \"mac\"");
    DeviceConfig parsed;
    if (!ApplyObject(object, path, &parsed, error))
        return false;
    // Without current_ip the current settings copy the stored ones, so a device given only "mac"
    // and "ip" starts with both equal; a partial current_ip merges into the defaults, not into ip.
    if (!object.contains("current_ip"))
        parsed.currentIp = parsed.storedIp;
    *device = std::move(parsed);
    return true;
}

// Applies a partial object on top of an existing device under every rule ApplyObject keeps; the
// MAC may be repeated but not changed. Unlike ParseDevice it does not copy ip into current_ip, and
// it compares the device with no other device.
bool UpdateDevice(const json& object, const std::string& path, DeviceConfig* device, std::string* error) {
    const Mac mac = device->mac;
    DeviceConfig updated = *device;
    if (!ApplyObject(object, path, &updated, error))
        return false;
    if (updated.mac != mac)
        return Fail(error, path + ".mac", "a device's MAC cannot change; remove and add it");
    *device = std::move(updated);
    return true;
}

// Reads a whole fleet and replaces `*fleet` only when every segment and device is sound; any
// failure leaves it untouched and names the path, such as "segments[1].devices[0].lab_address".
bool ParseFleet(std::string_view text, Fleet* fleet, std::string* error) {
    if (text.size() > kMaxFleetBytes)
        return Fail(error, "fleet", "larger than 4 MiB");
    // Parsing without exceptions: bad JSON comes back as a discarded value instead of throwing.
    const json document = json::parse(text.begin(), text.end(), nullptr, false);
    if (document.is_discarded())
        return Fail(error, "fleet", "not valid JSON");
    if (!document.is_object())
        return Fail(error, "fleet", "expected an object with \"devices\" or \"segments\"");

    // One segment may be written without the "segments" wrapper.
    json segments;
    std::string segmentsPath = "segments";
    // Two shapes are accepted: a single segment object with "devices", whose errors then begin
    // with "fleet", or an object whose only key is "segments", holding 1 to kMaxSegments of them;
    // both keys together or neither fail.
    if (document.contains("devices") && !document.contains("segments")) {
        segments = json::array({document});
        segmentsPath = "fleet";
    } else if (document.contains("segments") && !document.contains("devices")) {
        for (const auto& [key, field] : document.items()) {
            if (key != "segments")
                return Fail(error, key, "unknown field");
        }
        segments = document["segments"];
        if (!segments.is_array() || segments.empty() || segments.size() > kMaxSegments) {
            return Fail(error, "segments",
                        "expected an array of 1 to " + std::to_string(kMaxSegments) + " segments");
        }
    } else {
        return Fail(error, "fleet", "expected either \"devices\" or \"segments\"");
    }

    Fleet parsed;
    // Lab addresses must differ across the whole fleet, since this set spans all segments, while
    // the MAC set below starts afresh for each segment, so one MAC may appear on two segments.
    std::set<Ipv4> labAddresses;
    for (size_t s = 0; s < segments.size(); ++s) {
        // The path follows the shape written, so an error points at the value where it stands in
        // the text.
        const std::string path = segmentsPath == "fleet" ? "fleet" : "segments[" + std::to_string(s) + "]";
        const json& segment = segments[s];
        if (!segment.is_object())
            return Fail(error, path, "expected an object with \"devices\"");
        FleetSegment out;
        const json* devices = nullptr;
        // A segment takes only name and devices; in the single-segment shape this also limits the
        // top-level keys, since the document itself is the segment.
        for (const auto& [key, field] : segment.items()) {
            if (key == "name") {
                if (!ReadText(field, 64, path + ".name", &out.name, error))
                    return false;
            } else if (key == "devices") {
                devices = &field;
            } else {
                return Fail(error, path + "." + key, "unknown field");
            }
        }
        // devices is required; an empty array gives a segment with no devices.
        if (!devices || !devices->is_array() || devices->size() > kMaxDevicesPerSegment) {
            return Fail(error, path + ".devices",
                        "expected an array of at most " + std::to_string(kMaxDevicesPerSegment) + " devices");
        }
        std::set<Mac> macs;
        for (size_t d = 0; d < devices->size(); ++d) {
            const std::string at = path + ".devices[" + std::to_string(d) + "]";
            DeviceConfig device;
            if (!ParseDevice((*devices)[d], at, &device, error))
                return false;
            // A repeated MAC fails at its second appearance, with the path of that later device.
            if (!macs.insert(device.mac).second) {
                return Fail(error, at + ".mac", FormatMac(device.mac) + " appears twice on this segment");
            }
            if (device.labAddress && !labAddresses.insert(*device.labAddress).second) {
                return Fail(error, at + ".lab_address", FormatIpv4(*device.labAddress) + " is used twice");
            }
            out.devices.push_back(std::move(device));
        }
        parsed.segments.push_back(std::move(out));
    }
    *fleet = std::move(parsed);
    return true;
}

namespace {

// The reverse of ReadNamed: a value with a name is written as that name, any other as the number,
// so status 1 gives "application" and 7 gives 7.
json Named(uint64_t value, std::initializer_list<std::pair<const char*, uint64_t>> names) {
    for (const auto& [name, number] : names) {
        if (number == value)
            return name;
    }
    return value;
}

json IpSettingsToJson(const IpSettings& settings) {
    return {{"address", FormatIpv4(settings.address)},
            {"mask", FormatIpv4(settings.mask)},
            {"gateway", FormatIpv4(settings.gateway)}};
}

// Formats versions as ReadVersion reads them: major 2 and minor 14 give "2.14".
std::string Version(uint8_t major, uint8_t minor) {
    return std::to_string(major) + "." + std::to_string(minor);
}

// optional_keys is written with the same three names ReadWeb takes, "A2" standing for keysA2A3.
json WebToJson(const WebConfig& web) {
    json optional = json::array();
    if (web.key15)
        optional.push_back("15");
    if (web.keysA2A3)
        optional.push_back("A2");
    if (web.keyA4)
        optional.push_back("A4");
    json groups = json::array();
    for (const ProtocolGroup& group : web.protocolGroups)
        groups.push_back({{"name", group.name}, {"text", group.text}});
    return {{"ports", web.ports},
            {"settings", web.settings},
            {"user", web.user},
            {"password", web.password},
            {"access_errors", web.accessErrors},
            {"redirect", web.redirect},
            {"reply_delay_ms", web.replyDelayMs},
            {"security_record", web.securityRecord},
            {"optional_keys", std::move(optional)},
            {"protocol_groups", std::move(groups)},
            {"group_list_trailing_star", web.groupListTrailingStar}};
}

}  // namespace

// Each key written here is one that ApplyField or the reader it calls accepts, with enumerations
// under the same table names the readers use.
json DeviceToJson(const DeviceConfig& device) {
    const Identity& id = device.identity;
    json out = {
        {"mac", FormatMac(device.mac)},
        {"model_row", device.modelRow},
        {"status", Named(id.status, {{"application", 1}, {"boot_loader", 0}})},
        {"app_type", Named(id.appType, {{"ravelink", 0x0100}, {"streamhold", 0x0200}, {"none", 0}})},
        {"boot_version", Version(id.bootMajor, id.bootMinor)},
        {"app_version", Version(id.appMajor, id.appMinor)},
        {"variant", id.variant},
        {"id_bytes_27", id.idBytes27},
        {"id_word_30", id.idWord30},
        {"id_byte_34", id.idByte34},
        {"id_byte_35", id.idByte35},
        {"id_byte_38", id.idByte38},
        {"extension_words", id.extensionWords},
        {"extension_data", id.extensionData},
        {"software", id.software ? json(*id.software) : json(nullptr)},
        {"security", id.security ? json(*id.security) : json(nullptr)},
        {"ip", IpSettingsToJson(device.storedIp)},
        {"current_ip", IpSettingsToJson(device.currentIp)},
        {"lab_address", device.labAddress ? json(FormatIpv4(*device.labAddress)) : json(nullptr)},
        {"boot_loader_wait_ms", device.bootLoaderWaitMs},
        {"tcp_reset_before_load", device.tcpResetBeforeLoad},
        {"tls",
         {{"client_certificate", ChoiceName(kClientCertificate, device.tls.clientCertificate)},
          {"client_issuers", device.tls.clientIssuers}}},
        {"faults",
         {{"silent", device.faults.silent},
          {"reply_delay_ms", device.faults.replyDelayMs},
          {"drop_first_replies", device.faults.dropFirstReplies},
          {"truncate_reply", device.faults.truncateReply},
          {"bad_entry_list", ChoiceName(kEntryListFaults, device.faults.badEntryList)},
          {"wrong_ip_echo", ChoiceName(kIpEchoFaults, device.faults.wrongIpEcho)},
          {"right_ip_echo_after_wrong", device.faults.rightIpEchoAfterWrong},
          {"after_reset", ChoiceName(kAfterReset, device.faults.afterReset)},
          {"stay_in_boot_loader_after_go", device.faults.stayInBootLoaderAfterGo},
          {"drop_boot_acks", device.faults.dropBootAcks},
          {"corrupt_boot_acks", device.faults.corruptBootAcks},
          {"corrupt_boot_ack", ChoiceName(kBootAckFaults, device.faults.corruptBootAck)},
          {"good_ack_after_corrupt", device.faults.goodAckAfterCorrupt},
          {"tcp", ChoiceName(kTcpFaults, device.faults.tcp)},
          {"tcp_reply_size", device.faults.tcpReplySize}}},
        {"web", WebToJson(device.web)},
    };
    // name is left out when empty; entries is always written, as an empty array when the identity
    // has none.
    if (!device.name.empty())
        out["name"] = device.name;
    json entries = json::array();
    for (const IdEntry& entry : id.extraEntries)
        entries.push_back({{"type", entry.type}, {"value", entry.value}});
    out["entries"] = std::move(entries);
    return out;
}

// Describes each region of the image by start address, size and the SHA-256 of its bytes, never
// the bytes themselves.
json ImageToJson(const SparseImage& image) {
    json regions = json::array();
    for (const auto& [address, bytes] : image.regions())
        regions.push_back({{"address", address}, {"size", bytes.size()}, {"sha256", Sha256Hex(bytes)}});
    return regions;
}

json ReceivedToJson(const DeviceReceived& received) {
    json settings = json::array();
    for (const IpSettings& set : received.ipSettingsSet)
        settings.push_back(IpSettingsToJson(set));
    const auto& boot = received.boot;
    json writes = json::array();
    // Each write goes out as a three-number array: address, length, then the length the request's
    // admin header gave.
    for (const BootWrite& write : boot.writeLog)
        writes.push_back({write.address, write.length, write.headerLength});
    const auto& tcp = received.tcp;
    return {
        {"id_queries", received.idQueries},
        {"ip_info_gets", received.ipInfoGets},
        {"ip_info_get_curs", received.ipInfoGetCurs},
        {"ip_info_sets", received.ipInfoSets},
        {"resets", received.resets},
        {"ignored", received.ignored},
        {"replies_sent", received.repliesSent},
        {"replies_dropped", received.repliesDropped},
        {"ip_settings_set", std::move(settings)},
        {"last_requester", received.lastRequester ? json(FormatMac(*received.lastRequester)) : json(nullptr)},
        {"boot",
         {{"writes", boot.writes},
          {"write_log", std::move(writes)},
          {"rejected", boot.rejected},
          {"ignored", boot.ignored},
          {"acks_sent", boot.acksSent},
          {"acks_dropped", boot.acksDropped},
          {"acks_corrupted", boot.acksCorrupted},
          {"gos", boot.gos},
          {"last_go",
           boot.lastGo ? json{{"value", boot.lastGo->value}, {"start", boot.lastGo->start}} : json(nullptr)},
          {"image", ImageToJson(boot.image)}}},
        {"tcp",
         {{"connections", tcp.connections},
          {"tls_handshakes", tcp.tlsHandshakes},
          {"queries", tcp.queries},
          {"resets", tcp.resets},
          {"errors", tcp.errors},
          {"last_error", tcp.lastError},
          {"load_messages", tcp.loadMessages},
          {"sequence_errors", tcp.sequenceErrors},
          {"offset_errors", tcp.offsetErrors},
          {"goto_sequence", tcp.gotoSequence ? json(*tcp.gotoSequence) : json(nullptr)},
          {"image", ImageToJson(tcp.image)},
          {"tls_version", tcp.tlsVersion},
          {"client_certificate", tcp.clientCertificate},
          {"client_issuer", tcp.clientIssuer}}},
        {"web",
         {{"requests", received.web.requests},
          {"unauthorized", received.web.unauthorized},
          {"reads", received.web.reads},
          {"writes", received.web.writes},
          {"resets", received.web.resets},
          {"restores", received.web.restores},
          {"unknown_keys", received.web.unknownKeys},
          {"targets", received.web.targets},
          {"written", received.web.written},
          {"last_user", received.web.lastUser}}},
    };
}

}  // namespace ks::sim
