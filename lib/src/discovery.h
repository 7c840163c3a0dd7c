// Discovery across every bound adapter: the two exported sweeps, the device sweep that fills the device
// cache, the MAC list and the default adapter index.
//
// Adapters are swept side by side: one handle per adapter, each with its own receive ring (port.h), all
// queried at once and watched by one poll, each listened to until its own quiet window passes. The outcome
// is the one-after-the-other sweep's: replies are kept per adapter and put together in adapter order, then
// arrival order; the record limit counts in that order (an adapter stops once it and the adapters before it
// keep the limit); the device cache is written in adapter order, so a device heard on two adapters is cached
// on the later one. Each device is taken once per adapter: a second reply in the same sweep (another
// program's broadcast makes it answer again, and the frame service gives every handle a copy) neither adds a
// record nor extends the wait. The IP phase asks the devices of all adapters at once, one request at a time
// per adapter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frames.h"
#include "kslib.h"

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

// OneByOne is the first design's order, kept to check and measure the side-by-side sweep against.
enum class AdapterOrder { SideBySide, OneByOne };

// The two exported sweeps (records of `recordSize` bytes, all-info or device-and-IP).
KSStatus SweepAllAdapters(uint8_t* records, std::size_t recordSize, bool allInfo, uint32_t maxCount,
                          uint32_t* count, uint32_t flags, AdapterOrder order = AdapterOrder::SideBySide);

// Broadcasts an ID query on every adapter, records each answering MAC in the device cache and, with a store,
// keeps the replies. True when any device answered; a failure to open an adapter ends it with false.
// A sweep that heard every adapter out leaves the cache primed. With `broadcasts` above 1 the query goes out
// that many times on each adapter, and the sweeps it stands for share one quiet window.
bool DeviceSweep(FrameStore* store, AdapterOrder order = AdapterOrder::SideBySide, int broadcasts = 1);

// -1 (none) or 0-99.
int32_t DefaultNicIndex();

}  // namespace ks::lib
