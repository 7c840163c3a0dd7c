/*
 * Builds the lists of setting keys an apply step must send, and the per-port summary shown in a
 * grid. ApplyChangeList turns an ApplyScope into keys in a fixed order: network first, then email,
 * RFC1006, the port rows of each port and security; ProtocolChangeList does the same for protocol
 * groups. SummaryCells maps record items to (row, port, text) cells whose rows index the labels
 * from SummaryRowLabels, joining an item with partner items that share its port suffix.
 */
#include "config/window_rules.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "config/protocol_record.h"
#include "config/settings_keys.h"

namespace ks::config {
namespace {

constexpr std::array<std::string_view, 6> kNetworkKeys{"10", "11", "12", "13", "14", "15"};
// Index of "13": the keys before it are sent only when the address changed.
constexpr std::size_t kFirstNonAddressKey = 3;
constexpr std::array<std::string_view, 4> kConnectionCodes{"81", "82", "83", "84"};

// Rows first to last, both included, of the settings key table; port 0 adds the bare codes, any
// other port the port form of each code.
void AddRows(ChangeList& keys, int first, int last, int port) {
    const auto table = SettingsKeyTable();
    for (int row = first; row <= last; ++row) {
        const std::string_view code = table[static_cast<std::size_t>(row)].code;
        keys.push_back(port > 0 ? PortKey(code, port) : std::string(code));
    }
}

// Checked after upper-casing, so lower-case letters are refused as well.
constexpr std::string_view kRefusedListenChars = "ABCDEDFGHIJKLMNOPQRSTUVWXYZ;'.,/\\=:+_)([]{}!@#$%^&*`~?><";

// Indexes into SummaryRowLabels; the heading rows 0, 6 and 20 have no name because no item fills
// them.
enum Row : int {
    kRowEnabled = 1,
    kRowLocal = 2,
    kRowRemote = 3,
    kRowRxBytes = 4,
    kRowTxBytes = 5,
    kRowMode = 7,
    kRowRts = 14,
    kRowHoldTime = 15,
    kRowEol = 16,
    kRowTimeout = 17,
    kRowRxFifo = 18,
    kRowTxComplete = 19,
    kRowListenPort = 21,
    kRowConnectTo = 22,
    kRowConnectOn = 23,
    kRowDisconnectOn = 24,
    kRowIdleTimeout = 25,
    kRowTelnet = 26,
};

// Rows whose cell is the item's value as it stands, by code.
struct PlainRow {
    std::string_view code;
    int row;
};
// kRowMode + 1 to + 6 are rows 8 to 13, labelled Baud through DTR, in step with codes "42" to
// "47".
constexpr std::array<PlainRow, 13> kPlainRows{{{"72", kRowRxBytes},
                                               {"73", kRowTxBytes},
                                               {"41", kRowMode},
                                               {"42", kRowMode + 1},
                                               {"43", kRowMode + 2},
                                               {"44", kRowMode + 3},
                                               {"45", kRowMode + 4},
                                               {"46", kRowMode + 5},
                                               {"47", kRowMode + 6},
                                               {"76", kRowRts},
                                               {"4B", kRowTimeout},
                                               {"4E", kRowListenPort},
                                               {"58", kRowIdleTimeout}}};

const char* YesNo(std::string_view value) {
    return value == "1" ? "YES" : "NO";
}

// Flags that are on, each with its text, in order; "Never" when none is.
struct Flag {
    std::string_view code;
    std::string_view text;
};

}  // namespace

ChangeList ApplyChangeList(const ApplyScope& scope) {
    ChangeList keys;
    // With addressChanged false the loop runs i = 3 to 5 and adds only "13", "14" and "15".
    for (std::size_t i = scope.addressChanged ? 0 : kFirstNonAddressKey; i < kNetworkKeys.size(); ++i) {
        keys.emplace_back(kNetworkKeys[i]);
    }
    // A negative port count adds no port keys, and a count above kMaxPorts is cut to it.
    const int ports = std::clamp(scope.portCount, 0, kMaxPorts);
    if (scope.emailLoaded) {
        AddRows(keys, kEmailRowFirst, kEmailRowLast, 0);
    }
    if (scope.rfc1006Loaded) {
        // RFC1006 adds its first table row once, then the four connection codes for every port,
        // port by port.
        keys.emplace_back(SettingsKeyTable()[kRfc1006RowFirst].code);
        for (int port = 1; port <= ports; ++port) {
            for (std::string_view code : kConnectionCodes) {
                keys.push_back(PortKey(code, port));
            }
        }
    }
    if (scope.portLoaded) {
        for (int port = 1; port <= ports; ++port) {
            AddRows(keys, kWritablePortRowFirst, kWritablePortRowLast, port);
        }
    }
    if (scope.securityChanged) {
        AddRows(keys, kSecurityRowFirst, kSecurityRowLast, 0);
    }
    return keys;
}

ChangeList ProtocolChangeList(std::string_view protocolRecord) {
    ChangeList keys;
    for (const std::string& group : ProtocolGroupNames(protocolRecord)) {
        keys.push_back(ProtocolGroupKey(group));
    }
    return keys;
}

bool IsListenPortText(std::string_view text) {
    // A '-' is allowed only as the first character, so "-1" passes and "1-2" fails; empty text
    // passes because nothing is checked.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        if (kRefusedListenChars.find(c) != std::string_view::npos || (c == '-' && i > 0)) {
            return false;
        }
    }
    return true;
}

const std::vector<std::string_view>& SummaryRowLabels() {
    static const std::vector<std::string_view> labels{"* TCP Connection Status *",
                                                      "Enabled",
                                                      "Local",
                                                      "Remote",
                                                      "Rx Bytes",
                                                      "Tx Bytes",
                                                      "* Serial Status *",
                                                      "Mode",
                                                      "Baud",
                                                      "Parity",
                                                      "Data Bits",
                                                      "Stop Bits",
                                                      "Flow",
                                                      "DTR",
                                                      "RTS",
                                                      "Pre / Post RTS Hold Time",
                                                      "EOL",
                                                      "Timeout",
                                                      "Rx FIFO Disable",
                                                      "Tx Complete After Close",
                                                      "* TCP Connection Configuration *",
                                                      "Listen Port",
                                                      "Connect To",
                                                      "Connect On",
                                                      "Disconnect On",
                                                      "Idle Timeout",
                                                      "Telnet Com Port Control"};
    return labels;
}

std::vector<SummaryCell> SummaryCells(const std::vector<RecordItem>& items) {
    // The value of the first item with the partner code and the same port suffix.
    const auto partner = [&](std::string_view code, std::string_view suffix) -> std::string {
        for (const RecordItem& item : items) {
            if (item.key.size() >= 5 && item.key.compare(0, 2, code) == 0 &&
                std::string_view(item.key).substr(2, 3) == suffix) {
                return item.value;
            }
        }
        return {};
    };
    // Joins the text of each flag whose partner value is exactly "1": with "51" and "53" set this
    // gives "Always, DSR, ".
    const auto flags = [&](std::string_view suffix, std::initializer_list<Flag> list) {
        std::string text;
        for (const Flag& flag : list) {
            if (partner(flag.code, suffix) == "1") {
                text += flag.text;
            }
        }
        return text.empty() ? std::string("Never") : text;
    };

    std::vector<SummaryCell> cells;
    for (const RecordItem& item : items) {
        // Items without two digits at positions 3 and 4 carry no port and never get a cell.
        if (item.key.size() < 5 || !std::isdigit(static_cast<unsigned char>(item.key[3])) ||
            !std::isdigit(static_cast<unsigned char>(item.key[4]))) {
            continue;
        }
        // For "6E_03" the port is 3, the code "6E" and the suffix "_03".
        const int port = (item.key[3] - '0') * 10 + (item.key[4] - '0');
        const std::string_view code = std::string_view(item.key).substr(0, 2);
        const std::string_view suffix = std::string_view(item.key).substr(2, 3);
        const std::string& value = item.value;
        int row = -1;
        std::string text;
        // Plain codes copy the value as it is; the codes below need a conversion or a partner, and
        // none of them is also a plain code.
        for (const PlainRow& plain : kPlainRows) {
            if (plain.code == code) {
                row = plain.row;
                text = value;
            }
        }
        if (code == "4C") {
            row = kRowEnabled, text = YesNo(value);
        } else if (code == "6E") {
            row = kRowLocal, text = value + "   Port " + partner("6F", suffix);
        } else if (code == "70") {
            row = kRowRemote, text = value + "   Port " + partner("71", suffix);
        } else if (code == "77") {
            row = kRowHoldTime, text = value + " / " + partner("78", suffix);
        } else if (code == "48") {
            row = kRowEol;
            // Only these exact upper-case values select a byte count; anything else, lower case
            // included, shows "Disabled".
            if (value == "1-BYTE") {
                text = "1-byte : " + partner("49", suffix);
            } else if (value == "2-BYTES") {
                text = "2-bytes : " + partner("49", suffix) + ", " + partner("4A", suffix);
            } else {
                text = "Disabled";
            }
        } else if (code == "74") {
            row = kRowRxFifo, text = YesNo(value);
        } else if (code == "75") {
            row = kRowTxComplete, text = YesNo(value);
        } else if (code == "4F") {
            row = kRowConnectTo, text = value + "   Port " + partner("50", suffix);
        } else if (code == "51") {
            row = kRowConnectOn;
            // Whatever this item's own value, the cell lists every set flag of its group through
            // partner lookups, or "Never".
            text = flags(suffix, {{"51", "Always, "}, {"52", "Data, "}, {"53", "DSR, "}, {"54", "CD"}});
        } else if (code == "55") {
            row = kRowDisconnectOn;
            text = flags(suffix, {{"55", "Idle, "}, {"56", "No DSR, "}, {"57", "No CD"}});
        } else if (code == "59") {
            row = kRowTelnet, text = value == "1" ? "Enabled" : "Disabled";
        }
        if (row < 0) {
            continue;
        }
        // Text longer than kSummaryCellWidth is cut to that width, never wrapped.
        if (text.size() > kSummaryCellWidth) {
            text.resize(kSummaryCellWidth);
        }
        cells.push_back({row, port, std::move(text)});
    }
    return cells;
}

}  // namespace ks::config
