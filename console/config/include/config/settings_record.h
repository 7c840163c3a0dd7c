// The text of one settings group, KEY,"VALUE" items joined by commas, and the lists that travel with it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ks::config {

// The records of one device in group order (network, email, RFC1006, port, security). Read from a device it
// holds the groups up to the first one not delivered; four or more records are a full web configuration.
// A protocol-firmware device's list holds an empty text and then its protocol record.
using SettingsRecordSet = std::vector<std::string>;
inline constexpr std::size_t kFullWebRecordCount = 4;
// Where a protocol-firmware device's list keeps its protocol record.
inline constexpr std::size_t kProtocolRecordIndex = 1;

// What to write: full keys ("10", "81_03", "40_01") or "QN," followed by a protocol group's name.
using ChangeList = std::vector<std::string>;
inline constexpr std::string_view kProtocolGroupPrefix = "QN,";
// "QN," followed by the group name.
std::string ProtocolGroupKey(std::string_view group);

struct RecordItem {
    std::string key;  // the code, with its port suffix for a per-port item ("41_03")
    std::string value;

    bool operator==(const RecordItem&) const = default;
};

// The record's items in order. An item runs up to the closing quote of the next `",`; the rest of the text
// is the last item when it ends with a quote that opened at position 3 or 6. Quotes are dropped; the value
// starts at position 3 of the item, or 6 when the key has a port suffix.
std::vector<RecordItem> SplitRecord(std::string_view record);

// Where the item of `key` starts: at the start of the record or right after a `",`, the key followed by a
// comma. npos when absent.
std::size_t FindKeyItem(std::string_view record, std::string_view key);

// The value of the key's item (up to the next `",`, quotes dropped); empty when the key is absent.
std::string ReadValue(std::string_view record, std::string_view key);

// `KEY,"VALUE"`
std::string MakeItem(std::string_view key, std::string_view value);
// Items joined by commas.
std::string JoinItems(const std::vector<RecordItem>& items);

}  // namespace ks::config
