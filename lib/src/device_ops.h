// Operations on one device named by its MAC: the device search backed by the device cache, the device query,
// and the exports that read its identity, read or set its IP settings and reset it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "frames.h"
#include "port.h"

namespace ks::lib {

// Trace categories.
inline constexpr uint32_t kTraceReset = 0x2;  // reset, bound adapter
inline constexpr uint32_t kTraceDeviceSearch = 0x200;
inline constexpr uint32_t kTraceIpRead = 0x800;
inline constexpr uint32_t kTraceIpSet = 0x1000;

inline constexpr uint32_t kReplyWindowMs = 500;
inline constexpr int kReplyWindows = 3;

// Null or FF:FF:FF:FF:FF:FF.
bool IsMissingOrBroadcast(const uint8_t* mac);

// The six bytes of a "%02X:%02X:%02X:%02X:%02X:%02X" trace; a missing MAC shows as zeros.
const uint8_t* MacForTrace(const uint8_t* mac);
#define KS_MAC_ARGS(m) (m)[0], (m)[1], (m)[2], (m)[3], (m)[4], (m)[5]

// Polls the receive ring until `accept` takes a received frame or `windows` consecutive windows of `windowMs`
// (scaled) have passed. The frame lands in `frame` (kMaxFrameSize bytes), its received length in `length`.
using FrameFilter = std::function<bool(const uint8_t* frame, std::size_t length)>;
bool AwaitFrame(DriverHandle& handle, uint32_t windowMs, int windows, uint8_t* frame, std::size_t& length,
                const FrameFilter& accept);

// The common acceptance tests for a frame from `mac` carrying `command`, each failure traced in `category` as
// the boot-loader exchanges name it ("Not mac addr\n" ... `wrongCommand`).
bool AcceptFromDevice(const uint8_t* frame, std::size_t length, const uint8_t* mac, uint8_t command,
                      uint32_t category, const char* wrongCommand);

// Where a device answered and the start of its ADMIN_ID_REPLY: `frame` receives min(size, received) bytes of
// the whole reply, `length` that count.
struct DeviceReply {
    uint8_t* frame = nullptr;  // optional
    std::size_t size = 0;
    std::size_t length = 0;
    int adapter = -1;
};

// Finds the adapter where `mac` answers: the cached one first, then up to three scans of every adapter, each
// failed scan followed by two device sweeps. Records the adapter in the cache; forgets a stale entry when
// the device is not found.
bool FindDevice(const uint8_t* mac, DeviceReply& reply);

// With `adapter` >= 0 one identity exchange on it, otherwise the device search.
bool QueryDevice(const uint8_t* mac, int adapter, DeviceReply& reply);

// ADMIN_RESET to `mac` (broadcast when null) on one adapter; no reply is awaited. False when the adapter
// cannot be opened, bound or its MAC read.
bool SendResetOn(int adapter, const uint8_t* mac);

}  // namespace ks::lib
