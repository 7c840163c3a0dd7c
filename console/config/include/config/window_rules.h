// The rules of the configuration window that need no window: which keys Apply writes, the listen-port
// check of the RFC1006 page and the cells of the port summary report.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/settings_record.h"

namespace ks::config {

// What Apply of a web-settings device writes besides the security group.
struct ApplyScope {
    bool addressChanged = false;  // keys 10-12 too
    bool emailLoaded = false;
    bool rfc1006Loaded = false;
    bool portLoaded = false;
    bool securityChanged = false;  // A0-A4 (the device then needs a reboot)
    int portCount = 0;
};
// Network 10-15 (13-15 alone when the address stayed), email 20-32, RFC1006 80 and each connection's 81-84,
// every writable port key (41 to 6D) of each port, security A0-A4, each group only as the scope says.
ChangeList ApplyChangeList(const ApplyScope& scope);

// "QN," and the group name for each group of a protocol record.
ChangeList ProtocolChangeList(std::string_view protocolRecord);

// The RFC1006 "Listen on TCP Port" text: refused when, upper-cased, it holds a letter or punctuation, or a
// "-" after its first character. "-1" passes.
bool IsListenPortText(std::string_view text);

// The port summary: 27 rows, one column per port.
inline constexpr int kSummaryRowCount = 27;
// Cell texts are cut to this many characters (a 40-byte buffer with its terminator).
inline constexpr std::size_t kSummaryCellWidth = 39;
// The row labels in order.
const std::vector<std::string_view>& SummaryRowLabels();

struct SummaryCell {
    int row = 0;
    int port = 0;  // 1-based: column port
    std::string text;
};
// The cells the item list fills, in list order (items of keys that are no row's own key set none). Items
// carry their port in characters 3-4; combined rows take the partner value of the same port.
std::vector<SummaryCell> SummaryCells(const std::vector<RecordItem>& items);

}  // namespace ks::config
