// The configuration window's rules that need no window: Apply's key lists, the listen-port check and the
// cells of the port summary.
#include "config/window_rules.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "config/settings_keys.h"

namespace ks::config {
namespace {

bool Has(const ChangeList& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

TEST(ApplyChangeList, NetworkKeysFollowTheAddressChange) {
    const ChangeList quiet = ApplyChangeList({.portCount = 4});
    EXPECT_EQ(quiet, (ChangeList{"13", "14", "15"}));
    const ChangeList moved = ApplyChangeList({.addressChanged = true, .portCount = 4});
    EXPECT_EQ(moved, (ChangeList{"10", "11", "12", "13", "14", "15"}));
}

TEST(ApplyChangeList, EveryLoadedGroupInTableOrderPerPort) {
    const ChangeList keys = ApplyChangeList({.emailLoaded = true,
                                             .rfc1006Loaded = true,
                                             .portLoaded = true,
                                             .securityChanged = true,
                                             .portCount = 2});
    // 13-15, email 20-32, RFC1006 80 and 4 per connection, 59 port keys per port, A0-A4.
    EXPECT_EQ(keys.size(), 3u + 19 + 1 + 2 * 4 + 2 * 59 + 5);
    EXPECT_EQ(keys[3], "20");
    EXPECT_EQ(keys[21], "32");
    EXPECT_EQ(keys[22], "80");
    EXPECT_EQ(keys[23], "81_01");
    EXPECT_EQ(keys[30], "84_02");
    EXPECT_EQ(keys[31], "41_01");
    EXPECT_TRUE(Has(keys, "6D_02"));
    EXPECT_FALSE(Has(keys, "40_01"));  // Clone Port is never written by Apply
    EXPECT_FALSE(Has(keys, "6E_01"));  // status keys are read-only
    EXPECT_FALSE(Has(keys, "41_03"));
    EXPECT_EQ(keys.back(), "A4");
}

TEST(ApplyChangeList, UnloadedGroupsAreLeftOut) {
    const ChangeList keys = ApplyChangeList({.portLoaded = true, .portCount = 1});
    EXPECT_FALSE(Has(keys, "20"));
    EXPECT_FALSE(Has(keys, "80"));
    EXPECT_FALSE(Has(keys, "A0"));
    EXPECT_TRUE(Has(keys, "41_01"));
}

TEST(ProtocolChangeList, OneEntryPerGroup) {
    EXPECT_EQ(ProtocolChangeList("[MODBUS],ADDR=1,[SERIAL PORT],BAUD=9600,"),
              (ChangeList{"QN,MODBUS", "QN,SERIAL PORT"}));
}

TEST(ListenPortCheck, Table) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {{"102", true}, {"-1", true},   {"", true},   {"1-2", false}, {"80a", false},
                 {"8 0", true}, {"8.0", false}, {"x", false}, {"80?", false}, {"--1", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsListenPortText(c.text), c.valid) << c.text;
    }
}

std::string Cell(const std::vector<SummaryCell>& cells, int row, int port) {
    std::string text;
    for (const SummaryCell& cell : cells) {
        if (cell.row == row && cell.port == port) {
            text = cell.text;
        }
    }
    return text;
}

TEST(SummaryCells, ConnectOnDisconnectOnAndEol) {
    constexpr int kConnectOn = 23, kDisconnectOn = 24, kEol = 16, kLocal = 2, kEnabled = 1;
    const std::vector<RecordItem> items{
        {"4C_01", "1"},      {"6E_01", "198.18.1.10"}, {"6F_01", "4000"}, {"51_01", "0"},  {"52_01", "0"},
        {"53_01", "0"},      {"54_01", "0"},           {"55_01", "1"},    {"56_01", "0"},  {"57_01", "1"},
        {"48_01", "1-byte"}, {"49_01", "0D"},          {"51_02", "1"},    {"52_02", "1"},  {"53_02", "0"},
        {"54_02", "0"},      {"48_02", "2-BYTES"},     {"49_02", "0D"},   {"4A_02", "0A"}, {"4C_02", "0"},
        {"55_02", "0"}};
    const auto cells = SummaryCells(items);
    EXPECT_EQ(Cell(cells, kConnectOn, 1), "Never");
    EXPECT_EQ(Cell(cells, kConnectOn, 2), "Always, Data, ");
    EXPECT_EQ(Cell(cells, kDisconnectOn, 1), "Idle, No CD");
    EXPECT_EQ(Cell(cells, kDisconnectOn, 2), "Never");
    EXPECT_EQ(Cell(cells, kEol, 1), "Disabled");  // only the device's upper-case values are known
    EXPECT_EQ(Cell(cells, kEol, 2), "2-bytes : 0D, 0A");
    EXPECT_EQ(Cell(cells, kLocal, 1), "198.18.1.10   Port 4000");
    EXPECT_EQ(Cell(cells, kEnabled, 1), "YES");
    EXPECT_EQ(Cell(cells, kEnabled, 2), "NO");
    EXPECT_EQ(SummaryRowLabels().size(), static_cast<std::size_t>(kSummaryRowCount));
}

TEST(SummaryCells, LongTextsAreCutAndStrayItemsIgnored) {
    const std::vector<RecordItem> items{{"41_01", std::string(60, 'x')}, {"13", "5"}, {"6E_0x", "1"}};
    const auto cells = SummaryCells(items);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].text.size(), kSummaryCellWidth);
}

}  // namespace
}  // namespace ks::config
