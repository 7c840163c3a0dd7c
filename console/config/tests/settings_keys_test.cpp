// The key table row by row, the groups and suffixes, and the translation between names and codes.
#include "config/settings_keys.h"

#include <gtest/gtest.h>

#include <array>

namespace ks::config {
namespace {

using G = SettingsGroup;

// One expected table row: its code, display name, group, and whether the row repeats for each port
// or connection with a two-digit suffix.
struct ExpectedRow {
    const char* code;
    const char* name;
    SettingsGroup group;
    bool perPort;
};

// The designed table, row by row.
constexpr ExpectedRow kRows[] = {
    {"10", "IP Address", G::Network, false},
    {"11", "Subnet Mask", G::Network, false},
    {"12", "Default Gateway", G::Network, false},
    {"13", "TCP Keepalive Timeout", G::Network, false},
    {"14", "Rx Polling Interval", G::Network, false},
    {"15", "Bootloader Timeout", G::Network, false},
    {"20", "SMTP Server IP Address", G::Email, false},
    {"21", "SMTP Sender Host Name", G::Email, false},
    {"22", "Email Recipient", G::Email, false},
    {"23", "Email Sender", G::Email, false},
    {"24", "Brevant Bootup Message", G::Email, false},
    {"25", "TCP Connection Message", G::Email, false},
    {"26", "TCP Timeout Message", G::Email, false},
    {"27", "TCP Host Disconnect Message", G::Email, false},
    {"28", "MAC Connection Message", G::Email, false},
    {"29", "MAC Timeout Message", G::Email, false},
    {"2A", "Port Opened Message (Driver)", G::Email, false},
    {"2B", "Port Closed Message (Driver)", G::Email, false},
    {"2C", "Port Opened Message (Socket)", G::Email, false},
    {"2D", "Port Closed Message (Socket)", G::Email, false},
    {"2E", "Web Server Login Message", G::Email, false},
    {"2F", "Web Server Login Error Message", G::Email, false},
    {"30", "Telnet Login Message", G::Email, false},
    {"31", "Telnet Login Error Message", G::Email, false},
    {"32", "Telnet Connection Closed Message", G::Email, false},
    {"80", "TCP Port Number", G::Rfc1006, false},
    {"81", "Local TSAP", G::Rfc1006, true},
    {"82", "ConnectTo IP", G::Rfc1006, true},
    {"83", "ConnectTo Port", G::Rfc1006, true},
    {"84", "ConnectTo TSAP", G::Rfc1006, true},
    {"40", "Clone Port", G::Port, true},
    {"41", "Mode", G::Port, true},
    {"42", "Baud Rate", G::Port, true},
    {"43", "Parity", G::Port, true},
    {"44", "Data Bits", G::Port, true},
    {"45", "Stop Bits", G::Port, true},
    {"46", "Flow Control", G::Port, true},
    {"47", "DTR", G::Port, true},
    {"76", "RTS", G::Port, true},
    {"77", "Pre RTS Hold Time", G::Port, true},
    {"78", "Post RTS Hold Time", G::Port, true},
    {"48", "EOL Status", G::Port, true},
    {"49", "EOL - Byte 1", G::Port, true},
    {"4A", "EOL - Byte 2", G::Port, true},
    {"4B", "Input Timeout", G::Port, true},
    {"74", "Rx FIFO Disable", G::Port, true},
    {"75", "Tx Complete After Close", G::Port, true},
    {"4C", "Enable", G::Port, true},
    {"4D", "Listen", G::Port, true},
    {"4E", "Port (Listen)", G::Port, true},
    {"4F", "Connect to", G::Port, true},
    {"50", "To Port", G::Port, true},
    {"91", "From Port", G::Port, true},
    {"51", "Connect On Always", G::Port, true},
    {"52", "Connect On Data", G::Port, true},
    {"53", "Connect On DSR", G::Port, true},
    {"54", "Connect On CD", G::Port, true},
    {"55", "Disconnect On Idle", G::Port, true},
    {"56", "Disconnect On No DSR", G::Port, true},
    {"57", "Disconnect On No CD", G::Port, true},
    {"58", "Idle Timer", G::Port, true},
    {"59", "Telnet Com Port Control", G::Port, true},
    {"5A", "Serial To Ethernet", G::Port, true},
    {"5B", "Ethernet To Serial", G::Port, true},
    {"5C", "Ethernet Receive From Any IP Address", G::Port, true},
    {"5D", "UDP IP Address 1", G::Port, true},
    {"5E", "UDP Target Port 1", G::Port, true},
    {"92", "UDP Source Port 1", G::Port, true},
    {"5F", "UDP IP Address 2", G::Port, true},
    {"60", "UDP Target Port 2", G::Port, true},
    {"93", "UDP Source Port 2", G::Port, true},
    {"61", "UDP IP Address 3", G::Port, true},
    {"62", "UDP Target Port 3", G::Port, true},
    {"94", "UDP Source Port 3", G::Port, true},
    {"63", "UDP IP Address 4", G::Port, true},
    {"64", "UDP Target Port 4", G::Port, true},
    {"95", "UDP Source Port 4", G::Port, true},
    {"65", "UDP IP Address 5", G::Port, true},
    {"66", "UDP Target Port 5", G::Port, true},
    {"96", "UDP Source Port 5", G::Port, true},
    {"67", "UDP IP Address 6", G::Port, true},
    {"68", "UDP Target Port 6", G::Port, true},
    {"97", "UDP Source Port 6", G::Port, true},
    {"69", "UDP IP Address 7", G::Port, true},
    {"6A", "UDP Target Port 7", G::Port, true},
    {"98", "UDP Source Port 7", G::Port, true},
    {"6B", "UDP IP Address 8", G::Port, true},
    {"6C", "UDP Target Port 8", G::Port, true},
    {"99", "UDP Source Port 8", G::Port, true},
    {"6D", "UDP Listen Port", G::Port, true},
    {"6E", "Local IP", G::Port, true},
    {"6F", "Local Port", G::Port, true},
    {"70", "Remote IP", G::Port, true},
    {"71", "Remote Port", G::Port, true},
    {"72", "Rx Bytes", G::Port, true},
    {"73", "Tx Bytes", G::Port, true},
    {"A0", "Enable Telnet/ssh", G::Security, false},
    {"A1", "Enable SNMP", G::Security, false},
    {"A2", "Enable Secure Data Mode", G::Security, false},
    {"A3", "Enable Secure Config Mode", G::Security, false},
    {"A4", "Enable Monitoring Secure Data via Telnet", G::Security, false},
};

TEST(SettingsKeyTable, HoldsEveryRowInOrderThenTheEndRow) {
    const auto table = SettingsKeyTable();
    // This is an assertion rather than an expectation so the loop below never reads past kRows
    // when the counts differ.
    ASSERT_EQ(std::size(kRows), static_cast<std::size_t>(kKeyRowCount));
    // The table holds one extra terminating row beyond kKeyRowCount.
    ASSERT_EQ(table.size(), static_cast<std::size_t>(kKeyRowCount) + 1);
    for (int row = 0; row < kKeyRowCount; ++row) {
        const ExpectedRow& expected = kRows[row];
        const SettingsKey& key = table[static_cast<std::size_t>(row)];
        SCOPED_TRACE(row);
        EXPECT_EQ(key.code, expected.code);
        EXPECT_EQ(key.name, expected.name);
        EXPECT_EQ(GroupOfKey(key.code), expected.group);
        // IsPerPortRow takes the row index, not the code. TCP Port Number (80) is single, while
        // its connection rows 81–84 and all port rows repeat.
        EXPECT_EQ(IsPerPortRow(row), expected.perPort);
        // RowOfKey must invert table indexing for every real row, so duplicate codes would fail
        // here.
        EXPECT_EQ(RowOfKey(key.code), row);
    }
    EXPECT_EQ(table.back().code, "**");
    EXPECT_EQ(table.back().name, "**");
    // The "**" terminator is in the table but is not found by code lookup.
    EXPECT_EQ(RowOfKey("**"), -1) << "the end row is never consulted";
}

TEST(SettingsKeyTable, RowRangesMatchTheirGroups) {
    const auto table = SettingsKeyTable();
    auto groupOf = [&](int row) { return GroupOfKey(table[static_cast<std::size_t>(row)].code); };
    EXPECT_EQ(groupOf(kNetworkRowFirst), G::Network);
    EXPECT_EQ(groupOf(kNetworkRowLast), G::Network);
    EXPECT_EQ(groupOf(kEmailRowFirst), G::Email);
    EXPECT_EQ(groupOf(kEmailRowLast), G::Email);
    EXPECT_EQ(groupOf(kRfc1006RowFirst), G::Rfc1006);
    EXPECT_EQ(groupOf(kPortRowFirst), G::Port);
    // The writable port rows end at 6D. The rows after it in the port group are the read-only
    // status values.
    EXPECT_EQ(table[kWritablePortRowLast].code, "6D");
    EXPECT_EQ(groupOf(kSecurityRowLast), G::Security);
}

TEST(SettingsGroup, ComesFromTheFirstCharacterAlone) {
    struct Case {
        const char* key;
        std::optional<SettingsGroup> group;
    };
    // The group comes from the first character alone: 1 is network; 2 and 3 are email; 8 is
    // RFC1006; 4–7 and 9 are port; A is security. Suffixes are ignored, and anything else,
    // including lowercase, gives no group.
    const Case cases[] = {{"10", G::Network},
                          {"2F", G::Email},
                          {"32", G::Email},
                          {"84_12", G::Rfc1006},
                          {"41_01", G::Port},
                          {"6D_32", G::Port},
                          {"91_01", G::Port},
                          {"A4", G::Security},
                          {"B0", std::nullopt},
                          {"a0", std::nullopt},
                          {"QN,MODBUS", std::nullopt},
                          {"", std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(GroupOfKey(c.key), c.group) << c.key;
    }
}

TEST(SettingsGroup, DataNamesAndSections) {
    EXPECT_EQ(GroupDataName(G::Network), "NETWORK_CONFIG");
    EXPECT_EQ(GroupDataName(G::Email), "EMAIL_CONFIG");
    EXPECT_EQ(GroupDataName(G::Rfc1006), "RFC1006_CONFIG");
    EXPECT_EQ(GroupDataName(G::Port), "PORT_CONFIG");
    EXPECT_EQ(GroupDataName(G::Security), "SECURITY_CONFIG");
    EXPECT_EQ(GroupSectionName(G::Rfc1006), "RFC1006 Settings");
    // Port numbers are zero-padded to two digits, and PortKey joins the code and padded number
    // with an underscore.
    EXPECT_EQ(PortSectionName(3), "Port 03 Settings");
    EXPECT_EQ(PortSectionName(32), "Port 32 Settings");
    EXPECT_EQ(PortKey("41", 1), "41_01");
    EXPECT_EQ(PortKey("84", 12), "84_12");
}

TEST(NameToCode, TranslatesFileLines) {
    struct Case {
        const char* line;
        const char* translated;
    };
    // A line translates only when a full table name is followed directly by "=". RFC1006
    // connection names must carry a space and a two-digit number, which becomes the _NN suffix.
    // Port names translate to bare codes. Unknown names, lowercase names, lines without "=" and
    // empty lines pass through unchanged.
    const Case cases[] = {
        {"IP Address=10.0.0.1", "10=10.0.0.1"},
        {"Mode=RS-232", "41=RS-232"},
        // "Enable" (a port row) starts the line but is not followed by "=": the security row takes it.
        {"Enable Telnet/ssh=1", "A0=1"},
        {"Enable=1", "4C=1"},
        {"Local TSAP 03=PLC1", "81_03=PLC1"},
        {"ConnectTo IP 05=198.18.0.9", "82_05=198.18.0.9"},
        {"ConnectTo Port 12=102", "83_12=102"},
        {"ConnectTo TSAP 01=03.01", "84_01=03.01"},
        {"TCP Port Number=102", "80=102"},
        // A value that looks like a connection key is left alone.
        {"Local TSAP 02=81 x", "81_02=81 x"},
        {"UDP IP Address 1=1.2.3.4", "5D=1.2.3.4"},
        {"Port (Listen)=4001", "4E=4001"},
        {"Connect to=1.2.3.4", "4F=1.2.3.4"},
        {"Unknown Key=5", "Unknown Key=5"},
        {"ip address=1.2.3.4", "ip address=1.2.3.4"},  // names compare with case
        {"Mode", "Mode"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NameToCode(c.line), c.translated) << c.line;
    }
}

TEST(CodeToName, AddsTheConnectionNumberToRfc1006Keys) {
    // Connection keys 81–84 gain their number after the name, and port keys lose their suffix. A
    // code not in the table gives an empty string.
    EXPECT_EQ(CodeToName("82_05"), "ConnectTo IP 05");
    EXPECT_EQ(CodeToName("81_12"), "Local TSAP 12");
    EXPECT_EQ(CodeToName("80"), "TCP Port Number");
    EXPECT_EQ(CodeToName("41_03"), "Mode");
    EXPECT_EQ(CodeToName("A0"), "Enable Telnet/ssh");
    EXPECT_EQ(CodeToName("ZZ"), "");
}

TEST(CodeToName, IsUndoneByNameToCodeForEverySingleAndConnectionKey) {
    // first() excludes the terminating row, so every real row is tried once.
    for (const SettingsKey& key : SettingsKeyTable().first(kKeyRowCount)) {
        // Codes compare as strings, and since all table codes are two characters, this picks
        // exactly 81–84; those get connection 07 so their names carry a number.
        const std::string full =
            (key.code >= "81" && key.code <= "84") ? PortKey(key.code, 7) : std::string(key.code);
        if (GroupOfKey(full) == G::Port) {
            // Port keys are skipped because CodeToName drops their suffix, so they cannot map back
            // to the full key.
            continue;  // port sections carry the port in their name
        }
        // The "=v" is needed because NameToCode translates only a name followed by "=".
        EXPECT_EQ(NameToCode(CodeToName(full) + "=v"), full + "=v") << full;
    }
}

}  // namespace
}  // namespace ks::config
