// TCP administration on port 4606: the 8-byte messages, the query, the reset and the firmware load. Every
// call opens its own connection and closes it before returning; only the last reported load progress is
// shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ks::lib {

inline constexpr uint16_t kTcpAdminPort = 4606;
inline constexpr std::size_t kTcpHeaderSize = 8;
inline constexpr std::size_t kTcpLoadMax = 1400;
inline constexpr std::size_t kTcpQueryReplySize = 115;
// Offset of the 16-bit word that asks for a reset before a firmware load.
inline constexpr std::size_t kResetBeforeLoadOffset = 100;

enum TcpCommand : uint8_t {
    kTcpLoad = 1,
    kTcpGoto = 3,
    kTcpQuery = 5,
    kTcpReset = 13,
};

// Linux stands in for the platform's default time-outs with these bounds (settings-store values in ms).
inline constexpr char kLibSettingsKey[] = "Software\\Norvane\\Kestrava\\KSLib";
inline constexpr char kConnectTimeoutValue[] = "TCP Connect Timeout";
inline constexpr char kReplyTimeoutValue[] = "TCP Reply Timeout";
inline constexpr uint32_t kDefaultConnectTimeoutMs = 3000;
inline constexpr uint32_t kDefaultReplyTimeoutMs = 5000;

struct TcpTimeouts {
    uint32_t connectMs = kDefaultConnectTimeoutMs;
    uint32_t replyMs = kDefaultReplyTimeoutMs;
};
// Read on every call, so a change applies to the next connection; a missing or unreadable value keeps its
// default.
TcpTimeouts ReadTcpTimeouts();

// Writes the header into `message` (at least kTcpHeaderSize bytes).
void PutTcpHeader(uint8_t* message, uint8_t command, uint8_t sequence, uint16_t length, uint32_t value);

// The reset-before-load word of a query reply; 0 when the reply did not reach it.
uint16_t ResetBeforeLoad(std::span<const uint8_t> reply);

// The percentage reported after `sent` of `size` bytes: 100 only when everything was sent.
int32_t TcpLoadPercent(uint64_t sent, uint64_t size);

// The query of KSIpGetDeviceInfo; `received` tells how many bytes the one receive stored.
uint32_t TcpQuery(const uint8_t* ip, uint8_t* buffer, uint32_t size, std::size_t& received);

}  // namespace ks::lib
