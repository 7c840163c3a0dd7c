/*
 * Holds the fixed choice lists for serial port settings and hands them out by a key's first two
 * characters, or by port count for the mode list. ValueListOf picks a list, and SelectListEntry
 * turns a typed value into an index in it by a case-insensitive prefix match. Both return views
 * over static arrays, so the spans stay valid for the whole program.
 */
#include "config/value_lists.h"

#include <array>
#include <cctype>

namespace ks::config {
namespace {

constexpr std::array<std::string_view, 6> kMode{
    "RS-232", "RS-422", "RS-485", "RS-485_2-wire", "RS-485_4-wire_Master", "RS-485_4-wire_Slave"};
// kMode is the list key lookups return; ModeListForPortCount chooses between these two narrower
// lists instead.
constexpr std::array<std::string_view, 3> kModePlain{"RS-232", "RS-422", "RS-485"};
constexpr std::array<std::string_view, 5> kModeTwoPort{"RS-232", "RS-422", "RS-485_2-wire",
                                                       "RS-485_4-wire_Master", "RS-485_4-wire_Slave"};
constexpr std::array<std::string_view, 11> kBaudRate{"300",   "600",   "1200",  "2400",   "4800",  "9600",
                                                     "19200", "38400", "57600", "115200", "230400"};
constexpr std::array<std::string_view, 3> kParity{"None", "Even", "Odd"};
constexpr std::array<std::string_view, 4> kDataBits{"5", "6", "7", "8"};
constexpr std::array<std::string_view, 2> kStopBits{"1", "2"};
constexpr std::array<std::string_view, 4> kFlowControl{"None", "RTS/CTS", "XON/XOFF", "HalfDuplex"};
constexpr std::array<std::string_view, 3> kDtr{"OFF", "ON", "Socketon"};
constexpr std::array<std::string_view, 4> kRts{"OFF", "ON", "Socketon", "Toggle"};
constexpr std::array<std::string_view, 3> kEolStatus{"Disabled", "1-byte", "2-bytes"};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (prefix.size() > text.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) !=
            std::toupper(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::span<const std::string_view> ValueListOf(std::string_view key) {
    // A key shorter than two characters yields itself, matches no code and gives the empty span;
    // "42_03" gives "42" and the baud list.
    const std::string_view code = key.substr(0, 2);
    if (code == "41")
        return kMode;
    if (code == "42")
        return kBaudRate;
    if (code == "43")
        return kParity;
    if (code == "44")
        return kDataBits;
    if (code == "45")
        return kStopBits;
    if (code == "46")
        return kFlowControl;
    if (code == "47")
        return kDtr;
    if (code == "76")
        return kRts;
    if (code == "48")
        return kEolStatus;
    return {};
}

// The first entry that begins with the value wins, so list order matters: "1" picks "1200" at
// index 2 of the baud list, and "rs-485" picks "RS-485" before the longer RS-485 entries. An empty
// value or no match gives -1.
int SelectListEntry(std::span<const std::string_view> list, std::string_view value) {
    if (value.empty()) {
        return -1;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (StartsWithNoCase(list[i], value)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::span<const std::string_view> ModeListForPortCount(int portCount) {
    if (portCount == 2) {
        return kModeTwoPort;
    }
    return kModePlain;
}

}  // namespace ks::config
