/*
 * Holds the table of two-character settings codes and their display names, indexed by row and
 * closed by a sentinel entry. Around it sit the lookups: the row and group of a key, group and
 * port section names, "_NN" port suffixes, and conversion of file lines between display names and
 * codes. A key's group is decided by its first character alone, and a per-port key is a code plus
 * a two-digit port suffix.
 */
#include "config/settings_keys.h"

#include <array>
#include <cstdio>

namespace ks::config {
namespace {

// Row order matters: the tree builder and the row-range constants address entries by index, and
// the sentinel row ends RowOfKey's scan.
constexpr std::array<SettingsKey, kKeyRowCount + 1> kTable{{
    {"10", "IP Address"},
    {"11", "Subnet Mask"},
    {"12", "Default Gateway"},
    {"13", "TCP Keepalive Timeout"},
    {"14", "Rx Polling Interval"},
    {"15", "Bootloader Timeout"},
    {"20", "SMTP Server IP Address"},
    {"21", "SMTP Sender Host Name"},
    {"22", "Email Recipient"},
    {"23", "Email Sender"},
    {"24", "Brevant Bootup Message"},
    {"25", "TCP Connection Message"},
    {"26", "TCP Timeout Message"},
    {"27", "TCP Host Disconnect Message"},
    {"28", "MAC Connection Message"},
    {"29", "MAC Timeout Message"},
    {"2A", "Port Opened Message (Driver)"},
    {"2B", "Port Closed Message (Driver)"},
    {"2C", "Port Opened Message (Socket)"},
    {"2D", "Port Closed Message (Socket)"},
    {"2E", "Web Server Login Message"},
    {"2F", "Web Server Login Error Message"},
    {"30", "Telnet Login Message"},
    {"31", "Telnet Login Error Message"},
    {"32", "Telnet Connection Closed Message"},
    {"80", "TCP Port Number"},
    {"81", "Local TSAP"},
    {"82", "ConnectTo IP"},
    {"83", "ConnectTo Port"},
    {"84", "ConnectTo TSAP"},
    {"40", "Clone Port"},
    {"41", "Mode"},
    {"42", "Baud Rate"},
    {"43", "Parity"},
    {"44", "Data Bits"},
    {"45", "Stop Bits"},
    {"46", "Flow Control"},
    {"47", "DTR"},
    {"76", "RTS"},
    {"77", "Pre RTS Hold Time"},
    {"78", "Post RTS Hold Time"},
    {"48", "EOL Status"},
    {"49", "EOL - Byte 1"},
    {"4A", "EOL - Byte 2"},
    {"4B", "Input Timeout"},
    {"74", "Rx FIFO Disable"},
    {"75", "Tx Complete After Close"},
    {"4C", "Enable"},
    {"4D", "Listen"},
    {"4E", "Port (Listen)"},
    {"4F", "Connect to"},
    {"50", "To Port"},
    {"91", "From Port"},
    {"51", "Connect On Always"},
    {"52", "Connect On Data"},
    {"53", "Connect On DSR"},
    {"54", "Connect On CD"},
    {"55", "Disconnect On Idle"},
    {"56", "Disconnect On No DSR"},
    {"57", "Disconnect On No CD"},
    {"58", "Idle Timer"},
    {"59", "Telnet Com Port Control"},
    {"5A", "Serial To Ethernet"},
    {"5B", "Ethernet To Serial"},
    {"5C", "Ethernet Receive From Any IP Address"},
    {"5D", "UDP IP Address 1"},
    {"5E", "UDP Target Port 1"},
    {"92", "UDP Source Port 1"},
    {"5F", "UDP IP Address 2"},
    {"60", "UDP Target Port 2"},
    {"93", "UDP Source Port 2"},
    {"61", "UDP IP Address 3"},
    {"62", "UDP Target Port 3"},
    {"94", "UDP Source Port 3"},
    {"63", "UDP IP Address 4"},
    {"64", "UDP Target Port 4"},
    {"95", "UDP Source Port 4"},
    {"65", "UDP IP Address 5"},
    {"66", "UDP Target Port 5"},
    {"96", "UDP Source Port 5"},
    {"67", "UDP IP Address 6"},
    {"68", "UDP Target Port 6"},
    {"97", "UDP Source Port 6"},
    {"69", "UDP IP Address 7"},
    {"6A", "UDP Target Port 7"},
    {"98", "UDP Source Port 7"},
    {"6B", "UDP IP Address 8"},
    {"6C", "UDP Target Port 8"},
    {"99", "UDP Source Port 8"},
    {"6D", "UDP Listen Port"},
    {"6E", "Local IP"},
    {"6F", "Local Port"},
    {"70", "Remote IP"},
    {"71", "Remote Port"},
    {"72", "Rx Bytes"},
    {"73", "Tx Bytes"},
    {"A0", "Enable Telnet/ssh"},
    {"A1", "Enable SNMP"},
    {"A2", "Enable Secure Data Mode"},
    {"A3", "Enable Secure Config Mode"},
    {"A4", "Enable Monitoring Secure Data via Telnet"},
    {kKeyTableEnd, kKeyTableEnd},
}};

// Requires each width to exceed every code and name length by at least one; the check runs at
// compile time, so an over-long entry stops the build.
consteval bool FitsStoredWidths() {
    for (const SettingsKey& key : kTable) {
        if (key.code.size() >= kKeyCodeWidth || key.name.size() >= kKeyNameWidth) {
            return false;
        }
    }
    return true;
}
static_assert(FitsStoredWidths(), "every code and name fits its NUL-padded field");

// Covers every RFC1006 row including the first, unlike IsPerPortRow, which excludes it.
bool IsRfc1006Row(int row) {
    return row >= kRfc1006RowFirst && row <= kRfc1006RowLast;
}

// RFC1006 connection lines carry a blank before the connection number: "81 03=" becomes "81_03=".
void JoinConnectionNumber(std::string& line) {
    if (line.size() > 2 && line[2] == ' ') {
        const std::string_view code = std::string_view(line).substr(0, 2);
        // Only codes 81 to 84 are changed; other lines with a blank at that position keep it.
        if (code == "81" || code == "82" || code == "83" || code == "84") {
            line[2] = '_';
        }
    }
}

}  // namespace

std::span<const SettingsKey> SettingsKeyTable() {
    return kTable;
}

// Scans linearly up to the sentinel and compares only the first two characters, so "41_03" and
// "41" both give row 31; an unknown code gives -1.
int RowOfKey(std::string_view key) {
    const std::string_view code = key.substr(0, 2);
    for (int row = 0; kTable[static_cast<std::size_t>(row)].code != kKeyTableEnd; ++row) {
        if (kTable[static_cast<std::size_t>(row)].code == code) {
            return row;
        }
    }
    return -1;
}

std::optional<SettingsGroup> GroupOfKey(std::string_view key) {
    if (key.empty()) {
        return std::nullopt;
    }
    // "5E_02" and "91_02" both fall in Port and "31" in Email; an empty key or an unlisted first
    // character has no group.
    switch (key.front()) {
        case '1':
            return SettingsGroup::Network;
        case '2':
        case '3':
            return SettingsGroup::Email;
        case '8':
            return SettingsGroup::Rfc1006;
        case '4':
        case '5':
        case '6':
        case '7':
        case '9':
            return SettingsGroup::Port;
        case 'A':
            return SettingsGroup::Security;
        default:
            return std::nullopt;
    }
}

std::string_view GroupDataName(SettingsGroup group) {
    switch (group) {
        case SettingsGroup::Network:
            return "NETWORK_CONFIG";
        case SettingsGroup::Email:
            return "EMAIL_CONFIG";
        case SettingsGroup::Rfc1006:
            return "RFC1006_CONFIG";
        case SettingsGroup::Port:
            return "PORT_CONFIG";
        case SettingsGroup::Security:
            return "SECURITY_CONFIG";
    }
    return {};
}

// Port gives an empty name; PortSectionName below builds numbered names such as "Port 05
// Settings".
std::string_view GroupSectionName(SettingsGroup group) {
    switch (group) {
        case SettingsGroup::Network:
            return "Network Settings";
        case SettingsGroup::Email:
            return "Email Settings";
        case SettingsGroup::Rfc1006:
            return "RFC1006 Settings";
        case SettingsGroup::Port:
            return {};
        case SettingsGroup::Security:
            return "Security Settings";
    }
    return {};
}

std::string PortSectionName(int port) {
    char text[32];
    std::snprintf(text, sizeof text, "Port %02d Settings", port);
    return text;
}

// Port 5 gives "_05", so PortKey("41", 5) is "41_05", the form PortOfKey parses back.
std::string PortSuffix(int port) {
    char text[16];
    std::snprintf(text, sizeof text, "_%02d", port);
    return text;
}

std::string PortKey(std::string_view code, int port) {
    return std::string(code) + PortSuffix(port);
}

// The first RFC1006 row is added to the tree without a port suffix, so only the rows after it
// count as per-port.
bool IsPerPortRow(int row) {
    return (row > kRfc1006RowFirst && row <= kRfc1006RowLast) ||
           (row >= kPortRowFirst && row <= kPortRowLast);
}

std::string NameToCode(std::string_view line) {
    // Stops before the sentinel row, and the first row whose name prefixes the line wins. Outside
    // RFC1006 rows a following "=" is required, so a name that only begins a longer name is passed
    // over.
    for (int row = 0; row < kKeyRowCount; ++row) {
        const SettingsKey& key = kTable[static_cast<std::size_t>(row)];
        if (!line.starts_with(key.name) || line.size() == key.name.size()) {
            continue;
        }
        const char next = line[key.name.size()];
        if (next != '=' && !IsRfc1006Row(row)) {
            continue;
        }
        // Only the name is replaced; the rest of the line, "=" and value included, is kept. For
        // example, "Local TSAP 03=5" becomes "81 03=5" and then "81_03=5".
        std::string translated = std::string(key.code) + std::string(line.substr(key.name.size()));
        JoinConnectionNumber(translated);
        return translated;
    }
    // Lines that match no name come back unchanged.
    return std::string(line);
}

std::string CodeToName(std::string_view key) {
    const int row = RowOfKey(key);
    if (row < 0) {
        return {};
    }
    std::string name(kTable[static_cast<std::size_t>(row)].name);
    // Adds the connection number for RFC1006 rows after the first, so "81_03" gives "Local TSAP
    // 03", the reverse of NameToCode; an unknown code gives an empty string.
    if (IsRfc1006Row(row) && row != kRfc1006RowFirst && key.size() >= 5) {
        name += ' ';
        name += key.substr(3, 2);
    }
    return name;
}

}  // namespace ks::config
