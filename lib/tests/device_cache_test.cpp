/*
 * Tests the fixed-size table that maps a device MAC address to an adapter index. The tests cover
 * the hash over the last three bytes, an update of a known entry, probing onward past colliding
 * and forgotten entries, and a full table that drops a new device. The table is shared state, so
 * each test empties it before and after.
 */
#include "device_cache.h"

#include <gtest/gtest.h>

#include <array>

namespace ks::lib {
namespace {

using Mac = std::array<uint8_t, 6>;

class DeviceCacheTest : public ::testing::Test {
  protected:
    void SetUp() override { DeviceCacheClear(); }
    void TearDown() override { DeviceCacheClear(); }
};

TEST_F(DeviceCacheTest, HashIsSumOfLastThreeBytesModulo200) {
    EXPECT_EQ(DeviceCacheHash(Mac{0, 0, 0, 1, 2, 3}.data()), 6);
    // 200 + 100 + 100 = 400, and 400 mod 200 = 0; the first three bytes play no part.
    EXPECT_EQ(DeviceCacheHash(Mac{9, 9, 9, 200, 100, 100}.data()), 0);
    EXPECT_EQ(DeviceCacheHash(Mac{0, 0, 0, 255, 255, 255}.data()), 765 % 200);
}

TEST_F(DeviceCacheTest, RecordUpdatesTheAdapterOfAKnownDevice) {
    const Mac mac = {0, 0x20, 0x4A, 1, 2, 3};
    EXPECT_FALSE(DeviceCacheLookup(mac.data()));
    DeviceCacheRecord(mac.data(), 2);
    DeviceCacheRecord(mac.data(), 0);
    EXPECT_EQ(DeviceCacheLookup(mac.data()), 0);
}

TEST_F(DeviceCacheTest, CollidingDeviceFindsItsEntryFurtherOnEvenAfterAForget) {
    const Mac first = {0, 0x20, 0x4A, 1, 2, 3};
    // 3 + 2 + 1 equals 1 + 2 + 3, so all three MACs start at the same slot.
    const Mac second = {0, 0x20, 0x4A, 3, 2, 1};  // same hash
    const Mac third = {0, 0x20, 0x4A, 2, 2, 2};   // same hash
    DeviceCacheRecord(first.data(), 1);
    DeviceCacheRecord(second.data(), 2);
    DeviceCacheRecord(third.data(), 3);
    DeviceCacheForget(first.data());
    // A free entry does not end the probe.
    EXPECT_EQ(DeviceCacheLookup(second.data()), 2);
    EXPECT_EQ(DeviceCacheLookup(third.data()), 3);
    EXPECT_FALSE(DeviceCacheLookup(first.data()));
}

TEST_F(DeviceCacheTest, ProbeWrapsAndAFullCacheRecordsNothing) {
    for (int i = 0; i < kDeviceCacheEntries; ++i) {
        // Many of these MACs share a hash, so filling all kDeviceCacheEntries entries forces
        // probes that run past the table's end and wrap.
        const Mac mac = {1, 0, 0, 199, uint8_t(i >> 8), uint8_t(i)};
        DeviceCacheRecord(mac.data(), i % 100);
    }
    for (int i = 0; i < kDeviceCacheEntries; ++i) {
        const Mac mac = {1, 0, 0, 199, uint8_t(i >> 8), uint8_t(i)};
        ASSERT_EQ(DeviceCacheLookup(mac.data()), i % 100) << i;
    }
    const Mac extra = {2, 0, 0, 0, 0, 0};
    // With every entry taken, the new device replaces nothing and is simply not stored.
    DeviceCacheRecord(extra.data(), 7);
    EXPECT_FALSE(DeviceCacheLookup(extra.data()));
}

}  // namespace
}  // namespace ks::lib
