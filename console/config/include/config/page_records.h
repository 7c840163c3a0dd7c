// The records the settings pages build from their values, in the exact texts the device expects.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "config/settings_record.h"

namespace ks::config {

struct NetworkValues {
    std::string ipAddress;          // 10
    std::string subnetMask;         // 11
    std::string gateway;            // 12
    std::string keepaliveTimeout;   // 13
    std::string rxPollInterval;     // 14
    std::string bootloaderTimeout;  // 15, left out of the record when empty
};
// 10,"v",11,"v",12,"v",13,"v",14,"v" and ,15,"v" when 15 is not empty.
std::string BuildNetworkRecord(const NetworkValues& values);

inline constexpr int kEmailFlagCount = 15;
struct EmailValues {
    std::string smtpServer;                        // 20
    std::string senderHost;                        // 21
    std::string recipient;                         // 22
    std::string sender;                            // 23
    std::array<bool, kEmailFlagCount> messages{};  // 24-29, 2A-2F, 30-32 in table order
};
// 20 to 23 as text, then the fifteen flags as "0"/"1".
std::string BuildEmailRecord(const EmailValues& values);

struct Rfc1006Connection {
    std::string localTsap;    // 81_NN
    std::string connectIp;    // 82_NN
    std::string connectPort;  // 83_NN
    std::string connectTsap;  // 84_NN
};
struct Rfc1006Values {
    std::string listenPort;                      // 80
    std::vector<Rfc1006Connection> connections;  // connection NN is element NN-1, one per port
};
// 80, then each connection's four keys; no trailing comma.
std::string BuildRfc1006Record(const Rfc1006Values& values);

// The port page's items in the order the device listed them; each as KK_NN,"v" joined by commas.
std::string BuildPortRecord(const std::vector<RecordItem>& items);
// "Clone Port": every value of `port` copied to the same key of every other port, except the listen ports
// 4E and 6D, which stay per port.
void ClonePortValues(std::vector<RecordItem>& items, int port);
// The port number of an item's key ("41_03" is 3); 0 when the key has no port suffix.
int PortOfKey(std::string_view key);

struct SecurityValues {
    bool telnet = false;          // A0
    bool snmp = false;            // A1
    bool secureData = false;      // A2
    bool secureConfig = false;    // A3
    bool monitoring = false;      // A4
    bool hasSecureModes = false;  // the device's record held ,A2," so A2 and A3 are sent
    bool hasMonitoring = false;   // the device's record held ,A4,"
};
// A0 and A1, then A2 and A3 and A4 as the device offers them.
std::string BuildSecurityRecord(const SecurityValues& values);
// Which of the optional keys the device's own security record offers.
SecurityValues SecurityOptionsOf(std::string_view deviceRecord);

}  // namespace ks::config
