// Where devices were last seen: 200 entries {in use, MAC, adapter index}, open addressing from the hash
// (byte 3 + byte 4 + byte 5) mod 200 with linear probing that wraps. Process-wide; filled by every device
// sweep.
#pragma once

#include <cstdint>
#include <optional>

namespace ks::lib {

inline constexpr int kDeviceCacheEntries = 200;

int DeviceCacheHash(const uint8_t* mac);
// The adapter index recorded for `mac`.
std::optional<int32_t> DeviceCacheLookup(const uint8_t* mac);
// Updates the MAC's entry, else takes the first free entry from the hash on; a full cache records nothing.
void DeviceCacheRecord(const uint8_t* mac, int32_t adapter);
void DeviceCacheForget(const uint8_t* mac);
// Empties the cache; it is then no longer primed.
void DeviceCacheClear();

// Primed: the cache holds what a sweep of every adapter heard, so a device search may trust it. Priming runs
// on the first search that needs it instead of at load, and not at all after a complete sweep.
bool DeviceCachePrimed();
void DeviceCacheMarkPrimed();

}  // namespace ks::lib
