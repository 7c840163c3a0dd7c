// Byte order of the admin frames and the frame service's messages, and the text forms of MAC and IPv4
// addresses. Header only, so that the frame service, the library and the tools share it without linking the
// rest of this layer. The simulator keeps a codec of its own on purpose.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace ks::platform {

inline uint16_t GetLe16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t GetLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(v >> (8 * i));
    }
}

// The console stores and shows MAC addresses in upper case; the frame service's adapter names use lower.
enum class HexCase { Upper, Lower };

// "%02X:%02X:%02X:%02X:%02X:%02X" (or with lower-case digits).
inline std::string FormatMac(const uint8_t* mac, HexCase hexCase = HexCase::Upper) {
    char text[18];
    if (hexCase == HexCase::Upper) {
        std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
                      mac[4], mac[5]);
    } else {
        std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
                      mac[4], mac[5]);
    }
    return text;
}

// "%d.%d.%d.%d", first byte first.
inline std::string FormatIp(const uint8_t* ip) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
    return text;
}

}  // namespace ks::platform
