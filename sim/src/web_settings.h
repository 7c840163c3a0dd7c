// A device's settings as its web server shows and takes them: the five records built from the factory
// defaults, the stored IP settings and what was written; the groups of protocol firmware; and the knobs of
// the web server.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin_frame.h"

namespace ks::sim {

// One settings group of protocol firmware: its name as announced and its reply text.
struct ProtocolGroup {
    std::string name;
    std::string text;
    bool operator==(const ProtocolGroup&) const = default;
};

struct WebConfig {
    int ports = 0;  // serial ports; 0: the model's own count
    // Full keys ("13", "41_03") and their values over the factory defaults; what WRITE stores lands here.
    std::map<std::string, std::string> settings;
    std::string user = "admin";
    std::string password;  // empty: no authentication
    std::vector<std::string>
        accessErrors;            // READ data names, "WRITE", "resetUnit" or "RESTORE_PORT_SETTINGS"
    std::string redirect;        // not empty: every request is redirected there (302)
    uint32_t replyDelayMs = 0;   // every reply leaves this much later
    bool securityRecord = true;  // false: SECURITY_CONFIG gets an empty reply
    bool key15 = true;           // the network record holds key 15
    bool keysA2A3 = true;        // the security record holds A2 and A3
    bool keyA4 = true;           // ... and A4
    // Protocol firmware: the groups WHAT_DO_YOU_HAVE lists (the five records are then not served).
    std::vector<ProtocolGroup> protocolGroups;
    bool groupListTrailingStar = true;  // the list ends with "*"
    bool operator==(const WebConfig&) const = default;
};

// The device's serial port count (1-32).
int WebPortCount(const WebConfig& web, int modelRow);

// The record of a READ data name ("NETWORK_CONFIG" ... "SECURITY_CONFIG"); none for other names.
std::optional<std::string> BuildWebRecord(std::string_view dataName, const WebConfig& web, int modelRow,
                                          const IpSettings& storedIp);

// Whether `key` is a settings key this device has ("13", "41_03" with 03 within its ports). Keys 10-12 are
// included; they are the stored IP settings.
bool IsWebKey(std::string_view key, int portCount);

// Stores one written pair: keys 10-12 into the stored IP settings (when the value is an address), other keys
// of the device into `web.settings`. False when the key is not one of the device's.
bool StoreWebSetting(WebConfig& web, int modelRow, IpSettings& storedIp, const std::string& key,
                     const std::string& value);

// Forgets everything written to the port keys: every port back to its factory values.
void RestoreWebPortDefaults(WebConfig& web);

}  // namespace ks::sim
