/*
 * Reads and writes settings records: strings of `key,"value"` items joined by commas, where a key
 * is a two-character code or a code with a "_NN" port suffix. Each item ends at the quote-comma
 * pair. The splitter and the key search both rely on that pair to tell item boundaries from commas
 * inside values.
 */
#include "config/settings_record.h"

#include <algorithm>

namespace ks::config {
namespace {

constexpr std::string_view kItemEnd = "\",";

// Drops every double quote, including any inside the value.
std::string WithoutQuotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '"') {
            out += c;
        }
    }
    return out;
}

RecordItem ParseItem(std::string_view item) {
    const std::string plain = WithoutQuotes(item);
    // `41_03,"9600"` becomes "41_03,9600", giving key "41_03" and value "9600"; a plain key takes
    // two characters and its value starts at index 3.
    const bool perPort = plain.size() > 2 && plain[2] == '_';
    const std::size_t keyLength = perPort ? 5 : 2;
    const std::size_t valueStart = keyLength + 1;
    RecordItem parsed;
    parsed.key = plain.substr(0, std::min(keyLength, plain.size()));
    if (plain.size() > valueStart) {
        parsed.value = plain.substr(valueStart);
    }
    return parsed;
}

}  // namespace

std::string ProtocolGroupKey(std::string_view group) {
    return std::string(kProtocolGroupPrefix) + std::string(group);
}

std::vector<RecordItem> SplitRecord(std::string_view record) {
    std::vector<RecordItem> items;
    while (!record.empty()) {
        const std::size_t end = record.find(kItemEnd);
        if (end != std::string_view::npos) {
            // The cut keeps the closing quote and leaves the next item starting just after the
            // comma.
            items.push_back(ParseItem(record.substr(0, end + 1)));
            record.remove_prefix(end + kItemEnd.size());
            continue;
        }
        const std::size_t firstQuote = record.find('"');
        // The last item has no trailing comma. It is kept only if it ends in a quote and its
        // opening quote sits right after a two- or five-character key and its comma; otherwise it
        // is dropped.
        if (record.back() == '"' && (firstQuote == 3 || firstQuote == 6)) {
            items.push_back(ParseItem(record));
        }
        break;
    }
    return items;
}

std::size_t FindKeyItem(std::string_view record, std::string_view key) {
    if (key.empty()) {
        return std::string_view::npos;
    }
    const std::string wanted = std::string(key) + ",";
    for (std::size_t at = record.find(wanted); at != std::string_view::npos;
         at = record.find(wanted, at + 1)) {
        // A match counts only at the start or right after a closing quote-comma. So in
        // `12,"11,5",11,"x"` key 11 is found in its own item, not inside the value, and "41,"
        // never matches "41_03,".
        if (at == 0 || record.substr(0, at).ends_with(kItemEnd)) {
            return at;
        }
    }
    return std::string_view::npos;
}

std::string ReadValue(std::string_view record, std::string_view key) {
    const std::size_t at = FindKeyItem(record, key);
    // A missing key and an empty value both give an empty string.
    if (at == std::string_view::npos) {
        return {};
    }
    const std::size_t valueStart = at + key.size() + 1;
    const std::size_t end = record.find(kItemEnd, valueStart);
    return WithoutQuotes(record.substr(valueStart, end == std::string_view::npos ? end : end - valueStart));
}

std::string MakeItem(std::string_view key, std::string_view value) {
    std::string item(key);
    item += ",\"";
    item += value;
    item += '"';
    return item;
}

std::string JoinItems(const std::vector<RecordItem>& items) {
    std::string record;
    for (const RecordItem& item : items) {
        if (!record.empty()) {
            record += ',';
        }
        record += MakeItem(item.key, item.value);
    }
    return record;
}

}  // namespace ks::config
