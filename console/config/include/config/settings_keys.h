// The vocabulary of a device's settings: the built-in key table, the five settings groups, the port suffix of
// per-port keys, and the translation between key codes and the names configuration files use.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ks::config {

// One row: a two-character code (decimal or upper-case hex digits) and its display name, which is also the
// key name inside configuration files. Stored widths: 6 characters for the code, 45 for the name.
struct SettingsKey {
    std::string_view code;
    std::string_view name;
};

inline constexpr std::size_t kKeyCodeWidth = 6;
inline constexpr std::size_t kKeyNameWidth = 45;
inline constexpr int kKeyRowCount = 101;
inline constexpr std::string_view kKeyTableEnd = "**";

// Row ranges walked by the operations that need a contiguous part of the table.
inline constexpr int kNetworkRowFirst = 0, kNetworkRowLast = 5;
inline constexpr int kEmailRowFirst = 6, kEmailRowLast = 24;
inline constexpr int kRfc1006RowFirst = 25, kRfc1006RowLast = 29;
inline constexpr int kPortRowFirst = 30, kPortRowLast = 95;
inline constexpr int kWritablePortRowFirst = 31, kWritablePortRowLast = 89;
inline constexpr int kSecurityRowFirst = 96, kSecurityRowLast = 100;
inline constexpr int kClonePortRow = 30;

inline constexpr std::string_view kClonePortCode = "40";

// The kKeyRowCount rows in order, then the row whose code and name are both "**".
std::span<const SettingsKey> SettingsKeyTable();

// The row index of the code, -1 when none: the first two characters of `key` are compared.
int RowOfKey(std::string_view key);

enum class SettingsGroup { Network = 0, Email = 1, Rfc1006 = 2, Port = 3, Security = 4 };
inline constexpr int kGroupCount = 5;

// By the first character of the key alone: "1" network, "2"/"3" email, "8" RFC1006, "4"-"7"/"9" port,
// "A" security; none for anything else.
std::optional<SettingsGroup> GroupOfKey(std::string_view key);

// "NETWORK_CONFIG" ... "SECURITY_CONFIG"
std::string_view GroupDataName(SettingsGroup group);
// "Network Settings", "Email Settings", "RFC1006 Settings", "Security Settings"; the port group has one
// section per port (PortSectionName).
std::string_view GroupSectionName(SettingsGroup group);

inline constexpr int kMaxPorts = 32;

// "Port %02d Settings"
std::string PortSectionName(int port);
// "_%02d"
std::string PortSuffix(int port);
// The code followed by the port suffix, e.g. "41_01".
std::string PortKey(std::string_view code, int port);

// Whether the row's key exists once per port: port rows and the RFC1006 connection keys 81-84.
bool IsPerPortRow(int row);

// A configuration-file line "name=value" with the name turned into its code: the first row whose name starts
// the line and is followed directly by "="; RFC1006 rows also when followed by another character, and their
// "81 NN" becomes "81_NN". A line that matches no row comes back unchanged.
std::string NameToCode(std::string_view line);

// The row's name for a key; for RFC1006 connection keys followed by a blank and the connection number
// ("ConnectTo IP 05" for 82_05). Empty when no row has the code.
std::string CodeToName(std::string_view key);

}  // namespace ks::config
