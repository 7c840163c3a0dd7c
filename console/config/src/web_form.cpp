/*
 * Reads, writes, resets and restores a device's settings through its built-in web server. Each
 * public operation finds the device through the model, builds its address with DeviceUrl, opens a
 * DeviceExchange and sends READ or WRITE form requests, holding a please-wait scope while it runs.
 * DeviceExchange turns both an empty reply and an "Access Error" reply into an empty string and
 * keeps the first reason in the caller's failure text, so callers only test for empty. Settings
 * travel as one record per group, and the protocol operations use the second record.
 */
#include "config/web_form.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "config/protocol_record.h"
#include "config/settings_keys.h"
#include "device_lookup.h"
#include "model/device_status.h"
#include "model/model_table.h"
#include "model/text_helpers.h"
#include "platform/prompts.h"
#include "platform/trace.h"
#include "web/http_session.h"

namespace ks::config {
namespace {

constexpr std::string_view kHomePage = "/home.asp";
constexpr std::string_view kWritePath = "/goforms/WRITE?";
constexpr std::string_view kReadPath = "/goforms/READ?DATA=";

// Empty, all-zero and all-ones addresses never produce a URL.
bool IsUsableAddress(std::string_view ip) {
    return !ip.empty() && ip != "0.0.0.0" && ip != "255.255.255.255";
}

// The device's server for one operation: its connection and the requests made on it.
class DeviceExchange {
  public:
    // Nothing, with the reason in `failure` (when given), when the device has no web address to use.
    static std::optional<DeviceExchange> Open(const ConfigServices& services, std::string_view deviceName,
                                              std::string* failure) {
        std::string url = DeviceUrl(services, deviceName);
        if (services.webPort && !url.empty()) {
            url.insert(url.size() - kHomePage.size(), ":" + std::to_string(*services.webPort));
        }
        auto connection = url.empty() ? nullptr : services.http.OpenConnection(url);
        if (!connection) {
            Tell(failure,
                 "device \"" + std::string(deviceName) +
                     "\" has no web address to use (unknown, off-line, without an address or sharing it)");
            return std::nullopt;
        }
        return DeviceExchange(services.http, std::move(connection), std::string(deviceName), failure);
    }

    // The reply text; empty for a failed reply, whose reason goes to the failure text.
    std::string Request(const std::string& path) {
        // Callers treat an empty result as failure, so an "Access Error" page is cleared rather
        // than returned.
        std::string reply = http_->Request(*connection_, path);
        if (reply.empty()) {
            Tell(failure_, "device \"" + deviceName_ + "\": " + path +
                               " failed: " + web::DescribeFailure(connection_->LastFailure()));
        } else if (IsFailedReply(reply)) {
            Tell(failure_, "device \"" + deviceName_ + "\": " + path +
                               " failed: the device refused it (\"Access Error\")");
            reply.clear();
        }
        return reply;
    }

  private:
    DeviceExchange(web::CKSHttpSession& http, std::unique_ptr<web::HttpConnection> connection,
                   std::string deviceName, std::string* failure)
        : http_(&http),
          connection_(std::move(connection)),
          deviceName_(std::move(deviceName)),
          failure_(failure) {}

    // The first failure of an operation is its reason.
    static void Tell(std::string* failure, std::string text) {
        // A null pointer or an already filled text leaves the text unchanged, so later failures
        // never overwrite the first.
        if (failure && failure->empty()) {
            *failure = std::move(text);
        }
    }

    // The session and the failure text are borrowed, not owned: both must outlive the exchange.
    web::CKSHttpSession* http_;
    std::unique_ptr<web::HttpConnection> connection_;
    std::string deviceName_;
    std::string* failure_;
};

// One WRITE request of pending "KEY=VALUE&" pairs.
bool SendPairs(DeviceExchange& exchange, std::string& pending) {
    // AddPair ends every pair in '&'; the last one is trimmed before sending, so
    // "41_03=RS-232&42_03=9600&" goes out as "41_03=RS-232&42_03=9600".
    while (!pending.empty() && pending.back() == '&') {
        pending.pop_back();
    }
    const bool ok = !exchange.Request(std::string(kWritePath) + pending).empty();
    // The pairs are dropped whether or not the request worked, so a failed batch is never retried.
    pending.clear();
    return ok;
}

// Key and value are both percent-encoded, so an '&' or '=' inside a value cannot split the pair.
void AddPair(std::string& pending, std::string_view key, std::string_view value) {
    pending += EncodeQueryComponent(key);
    pending += '=';
    pending += EncodeQueryComponent(value);
    pending += '&';
}

// The port number of a port entry: its last two characters as decimal digits; 0 when they are not digits.
int PortOfEntry(std::string_view entry) {
    // "41_03" gives 3 and "42_12" gives 12, while a key without two trailing digits gives 0, which
    // every port range check rejects.
    if (entry.size() < 2) {
        return 0;
    }
    const char tens = entry[entry.size() - 2];
    const char ones = entry[entry.size() - 1];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9') {
        return 0;
    }
    return (tens - '0') * 10 + (ones - '0');
}

bool IsAddressKey(std::string_view entry) {
    // Changing any of these three keys makes WriteDeviceSettings report 2 instead of 1.
    return entry == "10" || entry == "11" || entry == "12";
}

}  // namespace

bool IsFailedReply(std::string_view reply) {
    return reply.empty() || reply.find("Access Error") != std::string_view::npos;
}

std::string EncodeQueryComponent(std::string_view text) {
    // Letters, digits and "-._~" pass unchanged; every other byte becomes %XX in upper-case hex,
    // so a space gives "%20" and '/' gives "%2F" (0x2F: high nibble 2, low nibble F).
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

std::string DeviceUrl(const ConfigServices& services, std::string_view deviceName) {
    const auto device = detail::FindDevice(services.model, deviceName);
    // An unknown device, an off-line one or an unusable address yields an empty URL, which
    // DeviceExchange::Open reports as having no web address.
    if (!device || device->status == model::kStatusOffLine || !IsUsableAddress(device->ipAddress.view())) {
        return {};
    }
    // Another device using the same address also yields an empty URL, with a warning box when a
    // prompter is set.
    if (!services.model.IsIpFree(deviceName, device->ipAddress.view())) {
        if (services.prompter) {
            services.prompter->Show("Duplicate IP address detected !\t", "Warning ...",
                                    platform::PromptIcon::Error);
        }
        return {};
    }
    const bool secured =
        device->status == model::kStatusOnLineSecured || device->status == model::kStatusOnLineTcpSecured;
    return std::string(secured ? "HTTPS://" : "HTTP://") + device->ipAddress.str() + std::string(kHomePage);
}

SettingsRecordSet ReadDeviceSettings(const ConfigServices& services, const std::string& deviceName,
                                     std::string* failure) {
    PleaseWaitScope wait(services.pleaseWait, kPleaseWaitText);
    SettingsRecordSet records;
    auto exchange = DeviceExchange::Open(services, deviceName, failure);
    if (!exchange) {
        return records;
    }
    // Groups are read in numeric order and the loop stops at the first failure, so records[i]
    // always holds group i and a short set means the later groups were not read.
    for (int group = 0; group < kGroupCount; ++group) {
        std::string reply = exchange->Request(std::string(kReadPath) +
                                              std::string(GroupDataName(static_cast<SettingsGroup>(group))));
        if (reply.empty()) {
            break;
        }
        records.push_back(std::move(reply));
    }
    return records;
}

SettingsRecordSet ReadProtocolSettings(const ConfigServices& services, const std::string& deviceName,
                                       std::string* failure) {
    PleaseWaitScope wait(services.pleaseWait, kPleaseWaitText);
    SettingsRecordSet records;
    auto exchange = DeviceExchange::Open(services, deviceName, failure);
    if (!exchange) {
        return records;
    }
    // The reply is read as group names separated by '*'; a final '*' is added when missing, so
    // each name, the last included, ends at a star: "MODBUS*GENERAL" is read as MODBUS, then
    // GENERAL.
    std::string names = exchange->Request(std::string(kReadPath) + "WHAT_DO_YOU_HAVE");
    if (!names.empty() && names.back() != '*') {
        names += '*';
    }
    // Record 0 stays empty and all protocol sections go into record 1 in the order the names came;
    // a group whose request fails is skipped instead of ending the read.
    records.emplace_back();
    std::string_view rest = names;
    while (!rest.empty()) {
        const std::size_t star = rest.find('*');
        const std::string_view group = rest.substr(0, star);
        rest.remove_prefix(star + 1);
        const std::string reply = exchange->Request(std::string(kReadPath) + EncodeQueryComponent(group));
        if (reply.empty()) {
            continue;
        }
        const std::string section = ProtocolSectionFromReply(reply);
        if (records.size() < 2) {
            records.push_back(section);
        } else {
            records[1] += section;
        }
    }
    return records;
}

int WriteDeviceSettings(const ConfigServices& services, const std::string& deviceName,
                        const ChangeList& changes, const SettingsRecordSet& records, std::string* failure) {
    const auto device = detail::FindDevice(services.model, deviceName);
    if (!device) {
        if (failure) {
            *failure = "there is no device \"" + deviceName + "\"";
        }
        return 0;
    }
    // Port entries above the model's count, or above kMaxPorts, are skipped below.
    const int portCount = std::min<int>(model::PortCountOfModel(device->model.view()), kMaxPorts);
    PleaseWaitScope wait(services.pleaseWait, kPleaseWaitText);
    auto exchange = DeviceExchange::Open(services, deviceName, failure);
    if (!exchange) {
        return 0;
    }

    std::string pending;
    // Cloning starts at the first entry with the clone port code and affects only the port entries
    // after it in the change list; entries with codes "4E" or "6D" are never cloned.
    bool cloning = false;
    bool networkTouched = false;
    for (const std::string& entry : changes) {
        const auto group = GroupOfKey(entry);
        if (!group) {
            continue;
        }
        const std::string_view code = std::string_view(entry).substr(0, 2);
        bool cloneThis = false;
        if (*group == SettingsGroup::Port) {
            const int port = PortOfEntry(entry);
            if (port < 1 || port > portCount) {
                continue;
            }
            cloneThis = cloning && code != "4E" && code != "6D";
        }
        const auto index = static_cast<std::size_t>(*group);
        // The value comes from the record of the entry's group; a group that was not read gives an
        // empty value.
        const std::string value = index < records.size() ? ReadValue(records[index], entry) : std::string();
        // Addresses that are not four numbers 0-255 would reach the device wrapped ("999" runs as 231).
        if (entry == "10" &&
            (!model::ParseDottedQuad(value) || !services.model.IsIpFree(deviceName, value))) {
            continue;
        }
        if ((entry == "11" || entry == "12") && !model::ParseDottedQuad(value)) {
            continue;
        }
        // The clone entry itself is not sent; it only switches cloning on.
        if (code == kClonePortCode) {
            cloning = true;
            continue;
        }
        networkTouched = networkTouched || IsAddressKey(entry);
        if (cloneThis) {
            // A cloned entry is sent once per port with the same value, so with four ports one
            // entry becomes four pairs, for ports 1 to 4.
            for (int port = 1; port <= portCount; ++port) {
                AddPair(pending, PortKey(code, port), value);
            }
        } else {
            AddPair(pending, entry, value);
        }
        // A batch goes out once pending passes kWriteBatchLimit, so a request can exceed the limit
        // by one pair's worth; a failed batch ends the write with 0, with earlier batches already
        // sent.
        if (pending.size() > kWriteBatchLimit && !SendPairs(*exchange, pending)) {
            return 0;
        }
    }
    if (!pending.empty() && !SendPairs(*exchange, pending)) {
        return 0;
    }
    // 1 means written; 2 also means written, with an address key among the changes.
    return networkTouched ? 2 : 1;
}

int WriteProtocolSettings(const ConfigServices& services, const std::string& deviceName,
                          const ChangeList& changes, SettingsRecordSet& records, std::string* failure) {
    if (records.size() < 2) {
        return 0;
    }
    // The caller's record is converted in place before the device is reached, so it stays in wire
    // form even when the write then fails.
    records[1] = ProtocolWireForm(records[1]);
    PleaseWaitScope wait(services.pleaseWait, kPleaseWaitText);
    auto exchange = DeviceExchange::Open(services, deviceName, failure);
    if (!exchange) {
        return 0;
    }
    for (const std::string& entry : changes) {
        if (!entry.starts_with("QN")) {
            continue;
        }
        std::string_view group = entry;
        // Entries with kProtocolGroupPrefix lose that prefix; other "QN" entries lose just those
        // two characters.
        group.remove_prefix(entry.starts_with(kProtocolGroupPrefix) ? kProtocolGroupPrefix.size() : 2);
        std::string name;
        // Spaces are removed only from the name used as the form key; the group text is still
        // looked up with the name as written.
        for (const char c : group) {
            if (c != ' ') {
                name += c;
            }
        }
        const std::string text = ProtocolGroupText(records[1], group);
        if (exchange
                ->Request(std::string(kWritePath) + EncodeQueryComponent(name) + "=" +
                          EncodeQueryComponent(text))
                .empty()) {
            // The first failed group stops the write with 0; groups sent before it stay sent.
            return 0;
        }
    }
    return 1;
}

int ResetDeviceOverWeb(const ConfigServices& services, const std::string& deviceName) {
    const auto device = detail::FindDevice(services.model, deviceName);
    if (!device) {
        return 0;
    }
    PleaseWaitScope wait(services.pleaseWait, kPleaseWaitText);
    // An address that cannot be used is logged and marked as a failed reboot, while a failed
    // request below returns 0 without changing the status.
    if (DeviceUrl(services, deviceName).empty()) {
        platform::ConsoleDebug("Cannot reboot device %s\n", device->macAddress.c_str());
        services.model.SetStatus(deviceName, model::kStatusRebootFailed);
        LogDeviceEvent(services, deviceName, "Device \"" + deviceName + "\" failed to reboot");
        return 0;
    }
    auto exchange = DeviceExchange::Open(services, deviceName, nullptr);
    if (!exchange || exchange->Request("/goforms/resetUnit").empty()) {
        return 0;
    }
    services.model.SetStatus(deviceName, model::kStatusRebooting);
    LogDeviceEvent(services, deviceName, "Device \"" + deviceName + "\" is rebooting");
    return 1;
}

bool RestorePortDefaults(const ConfigServices& services, const std::string& deviceName) {
    auto exchange = DeviceExchange::Open(services, deviceName, nullptr);
    if (!exchange || exchange->Request(std::string(kWritePath) + "FUNC=RESTORE_PORT_SETTINGS").empty()) {
        return false;
    }
    LogAppEvent(services, "Port settings for \"" + deviceName + "\" is set to Factory Default settings");
    return true;
}

}  // namespace ks::config
