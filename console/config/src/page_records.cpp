/*
 * Builds the records each settings page sends: comma-joined `key,"value"` items, with one builder
 * per group. It also handles the per-port part, reading a port number off a key and copying one
 * port's values to the other ports. Security option flags are read back from a device record, so
 * the builder knows which optional items to emit.
 */
#include "config/page_records.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "config/settings_keys.h"

namespace ks::config {
namespace {

// Message flag codes, in the same order as the messages array, each written as one "1"/"0" item.
constexpr std::array<std::string_view, kEmailFlagCount> kEmailFlagCodes{
    "24", "25", "26", "27", "28", "29", "2A", "2B", "2C", "2D", "2E", "2F", "30", "31", "32"};

const char* Flag(bool on) {
    return on ? "1" : "0";
}

// Puts a comma only between items, so a record never starts or ends with one.
void AddItem(std::string& record, std::string_view key, std::string_view value) {
    if (!record.empty()) {
        record += ',';
    }
    record += MakeItem(key, value);
}

}  // namespace

std::string BuildNetworkRecord(const NetworkValues& values) {
    std::string record;
    AddItem(record, "10", values.ipAddress);
    AddItem(record, "11", values.subnetMask);
    AddItem(record, "12", values.gateway);
    AddItem(record, "13", values.keepaliveTimeout);
    AddItem(record, "14", values.rxPollInterval);
    // An empty timeout leaves item 15 out entirely rather than sending an empty value.
    if (!values.bootloaderTimeout.empty()) {
        AddItem(record, "15", values.bootloaderTimeout);
    }
    return record;
}

std::string BuildEmailRecord(const EmailValues& values) {
    std::string record;
    AddItem(record, "20", values.smtpServer);
    AddItem(record, "21", values.senderHost);
    AddItem(record, "22", values.recipient);
    AddItem(record, "23", values.sender);
    for (std::size_t i = 0; i < kEmailFlagCodes.size(); ++i) {
        AddItem(record, kEmailFlagCodes[i], Flag(values.messages[i]));
    }
    return record;
}

std::string BuildRfc1006Record(const Rfc1006Values& values) {
    std::string record;
    AddItem(record, "80", values.listenPort);
    // Connections beyond kMaxPorts are ignored. The first connection gets port 1, so its local
    // TSAP goes out as "81_01".
    const std::size_t count = std::min<std::size_t>(values.connections.size(), kMaxPorts);
    for (std::size_t i = 0; i < count; ++i) {
        const int port = static_cast<int>(i) + 1;
        const Rfc1006Connection& connection = values.connections[i];
        AddItem(record, PortKey("81", port), connection.localTsap);
        AddItem(record, PortKey("82", port), connection.connectIp);
        AddItem(record, PortKey("83", port), connection.connectPort);
        AddItem(record, PortKey("84", port), connection.connectTsap);
    }
    return record;
}

std::string BuildPortRecord(const std::vector<RecordItem>& items) {
    return JoinItems(items);
}

int PortOfKey(std::string_view key) {
    // Accepts only five-character keys of the form "41_07", which gives 7; a plain code such as
    // "41" or a non-digit suffix gives 0.
    if (key.size() != 5 || key[2] != '_' || key[3] < '0' || key[3] > '9' || key[4] < '0' || key[4] > '9') {
        return 0;
    }
    return (key[3] - '0') * 10 + (key[4] - '0');
}

void ClonePortValues(std::vector<RecordItem>& items, int port) {
    // Each item on the given port, except codes 4E and 6D, overwrites every item whose key starts
    // with the same code but is on another port. For example, with port 1, "42_01" = "9600" sets
    // "42_02" and "42_03" to "9600".
    for (const RecordItem& source : std::vector<RecordItem>(items)) {
        const std::string_view code = std::string_view(source.key).substr(0, 2);
        if (PortOfKey(source.key) != port || code == "4E" || code == "6D") {
            continue;
        }
        for (RecordItem& target : items) {
            if (target.key.starts_with(code) && PortOfKey(target.key) != port) {
                target.value = source.value;
            }
        }
    }
}

std::string BuildSecurityRecord(const SecurityValues& values) {
    std::string record;
    AddItem(record, "A0", Flag(values.telnet));
    AddItem(record, "A1", Flag(values.snmp));
    // A2/A3 and A4 are emitted only when the matching presence flags are set, as SecurityOptionsOf
    // derives them from a device record.
    if (values.hasSecureModes) {
        AddItem(record, "A2", Flag(values.secureData));
        AddItem(record, "A3", Flag(values.secureConfig));
    }
    if (values.hasMonitoring) {
        AddItem(record, "A4", Flag(values.monitoring));
    }
    return record;
}

SecurityValues SecurityOptionsOf(std::string_view deviceRecord) {
    SecurityValues values;
    // Only the presence flags are set; the option values keep their defaults. The leading comma
    // means an item at the very start of the record is not detected.
    values.hasSecureModes = deviceRecord.find(",A2,\"") != std::string_view::npos;
    values.hasMonitoring = deviceRecord.find(",A4,\"") != std::string_view::npos;
    return values;
}

}  // namespace ks::config
