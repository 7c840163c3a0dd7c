/*
 * Holds the process-wide MAC-to-adapter table behind the cache calls, with the primed flag beside
 * it. Record and Lookup both go through Find, which probes from the hash slot across all 200
 * entries, so a miss costs a full pass. Forget only clears an entry's in-use flag, and Clear also
 * resets the flag.
 */
#include "device_cache.h"

#include <cstring>

namespace ks::lib {
namespace {

struct Entry {
    bool inUse;
    uint8_t mac[6];
    int32_t adapter;
};

Entry gCache[kDeviceCacheEntries];
bool gPrimed = false;

// A free entry does not end the probe: entries are only ever freed by Forget, never moved.
Entry* Find(const uint8_t* mac) {
    // Example: MAC bytes 3 to 5 of 0x10, 0x20 and 0x30 sum to 96, so probing starts at slot 96 and
    // wraps from 199 to 0.
    const int start = DeviceCacheHash(mac);
    for (int step = 0; step < kDeviceCacheEntries; ++step) {
        Entry& entry = gCache[(start + step) % kDeviceCacheEntries];
        if (entry.inUse && std::memcmp(entry.mac, mac, 6) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

int DeviceCacheHash(const uint8_t* mac) {
    // The sum is at most 765; the modulo brings every start into 0 to 199.
    return (mac[3] + mac[4] + mac[5]) % kDeviceCacheEntries;
}

std::optional<int32_t> DeviceCacheLookup(const uint8_t* mac) {
    const Entry* entry = Find(mac);
    return entry ? std::optional<int32_t>(entry->adapter) : std::nullopt;
}

void DeviceCacheRecord(const uint8_t* mac, int32_t adapter) {
    if (Entry* entry = Find(mac)) {
        entry->adapter = adapter;
        return;
    }
    // Find has already checked every slot, so a MAC that reaches this loop is absent everywhere,
    // and taking the first free slot cannot create a duplicate.
    const int start = DeviceCacheHash(mac);
    for (int step = 0; step < kDeviceCacheEntries; ++step) {
        Entry& entry = gCache[(start + step) % kDeviceCacheEntries];
        if (!entry.inUse) {
            entry.inUse = true;
            std::memcpy(entry.mac, mac, 6);
            entry.adapter = adapter;
            return;
        }
    }
}

void DeviceCacheForget(const uint8_t* mac) {
    if (Entry* entry = Find(mac)) {
        entry->inUse = false;
    }
}

void DeviceCacheClear() {
    for (Entry& entry : gCache) {
        // Value-initialisation clears the in-use flag, MAC and adapter together.
        entry = Entry{};
    }
    gPrimed = false;
}

bool DeviceCachePrimed() {
    return gPrimed;
}

void DeviceCacheMarkPrimed() {
    gPrimed = true;
}

}  // namespace ks::lib
