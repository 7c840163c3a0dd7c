// Discovery across every bound adapter: the two exported sweeps, the device sweep that fills the device
// cache, the MAC list and the default adapter index.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frames.h"

namespace ks::lib {

inline constexpr uint32_t kFlagModelRows = 0x01;
inline constexpr uint32_t kFlagNoIp = 0x02;
inline constexpr uint32_t kFlagVariant1 = 0x04;
inline constexpr uint32_t kFlagNotVariant1 = 0x08;
inline constexpr uint32_t kFlagCurrentIpOnly = 0x10;
inline constexpr uint32_t kFlagVendorPrefix = 0x20;

// Replies collected by the device sweep, in arrival order (each cut to kMaxFrameSize).
struct FrameStore {
    uint8_t (*frames)[kMaxFrameSize] = nullptr;
    std::size_t* lengths = nullptr;
    int capacity = 0;
    int stored = 0;
};

// Broadcasts an ID query on every adapter, records each answering MAC in the device cache and, with a store,
// keeps the replies. True when any device answered; a failure to open an adapter ends it with false.
bool DeviceSweep(FrameStore* store);

// -1 (none) or 0-99.
int32_t DefaultNicIndex();

}  // namespace ks::lib
