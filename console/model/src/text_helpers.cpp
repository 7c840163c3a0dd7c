/*
 * Converts address text to bytes: MAC text of hex digits with optional colons, and dotted IPv4
 * text. It also gives a shape check for IPv4 text and a three-way code for stored addresses.
 */
#include "model/text_helpers.h"

#include <cctype>
#include <cstdio>

namespace ks::model {

namespace {

// Any character that is not a hex digit counts as zero.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return 0;
}

}  // namespace

// Digits fill the bytes two at a time, high nibble first, and anything after the twelfth digit is
// ignored; "00:1a:..." starts 0x00, 0x1A.
MacBytes ParseMacText(std::string_view text) {
    MacBytes mac{};
    std::size_t digit = 0;
    for (char c : text) {
        if (c == ':') {
            continue;
        }
        if (digit == 12) {
            break;
        }
        auto& byte = mac[digit / 2];
        byte = static_cast<uint8_t>((byte << 4) | HexValue(c));
        ++digit;
    }
    return mac;
}

IpBytes ParseIpText(std::string_view text) {
    IpBytes ip{};
    uint32_t value = 0;
    std::size_t next = 0;
    for (char c : text) {
        if (c == '.') {
            if (next < 3) {
                ip[next++] = static_cast<uint8_t>(value);
            }
            value = 0;
        } else {
            value = value * 10 + static_cast<uint32_t>(static_cast<unsigned char>(c) - '0');
        }
    }
    ip[3] = static_cast<uint8_t>(value);
    return ip;
}

// Besides the character rules, it requires three dots, each preceded by one to three characters,
// and at most three characters after the third dot.
bool IsIpText(std::string_view text) {
    if (text.empty() || text.size() > 15) {
        return false;
    }
    constexpr std::string_view kRefused = "/,?><';\":[]{}\\=-|+_()*&^%$#@!~`";
    for (char c : text) {
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if ((upper >= 'A' && upper <= 'Z') || kRefused.find(c) != std::string_view::npos) {
            return false;
        }
    }
    std::size_t start = 0;
    for (int dot = 0; dot < 3; ++dot) {
        const std::size_t at = text.find('.', start);
        if (at == std::string_view::npos) {
            return false;
        }
        const std::size_t before = at - start;
        if (before < 1 || before > 3) {
            return false;
        }
        start = at + 1;
    }
    return text.size() - start <= 3;
}

// Maps the all-ones address to 0, the all-zero address to 1 and any other text to 2.
int32_t IpStateOf(std::string_view storedAddress) {
    if (storedAddress == "255.255.255.255") {
        return 0;
    }
    if (storedAddress == "0.0.0.0") {
        return 1;
    }
    return 2;
}

}  // namespace ks::model
