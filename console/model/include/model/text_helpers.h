// Text forms of MAC and IPv4 addresses as the console shows and stores them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/wire_text.h"

namespace ks::model {

using MacBytes = std::array<uint8_t, 6>;
using IpBytes = std::array<uint8_t, 4>;  // first byte first (network order)

// "%02X:%02X:%02X:%02X:%02X:%02X" and "%d.%d.%d.%d".
using platform::FormatIp;
using platform::FormatMac;
inline std::string FormatMac(const MacBytes& mac) {
    return FormatMac(mac.data());
}
inline std::string FormatIp(const IpBytes& ip) {
    return FormatIp(ip.data());
}

// The text in double quotes, as the events name devices and folders.
inline std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Drops every ':' and reads the next twelve hex digits as six bytes; a digit that is not hex reads as 0 and
// missing digits leave zero bytes.
MacBytes ParseMacText(std::string_view text);

// Left to right: each '.' stores the value accumulated so far as the next byte; the value after the last '.'
// is the fourth byte. Any other character counts as a digit (its code minus '0'), as the design's parser did.
IpBytes ParseIpText(std::string_view text);

// Whether the text looks like a dotted IPv4 address: 1 to 15 characters, no letters or listed punctuation,
// each of the first three dots after 1 to 3 characters, at most 3 characters after the third.
bool IsIpText(std::string_view text);

// The IP state of a stored address: 0 for "255.255.255.255", 1 for "0.0.0.0", 2 otherwise.
int32_t IpStateOf(std::string_view storedAddress);

}  // namespace ks::model
