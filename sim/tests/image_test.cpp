/*
 * Tests SparseImage, which stores writes at 32-bit addresses as regions keyed by start address.
 * Touching or overlapping writes join into one region, and later bytes win. Writes that run past
 * 2^32, or beyond kMaxBytes in total, are refused. Also checks the Sha256Hex and HexOf helpers.
 */
#include "image.h"

#include <gtest/gtest.h>

namespace ks::sim {
namespace {

// Counts up from `first`, wrapping at 256, so the value at a position shows which write produced
// it and at what index.
std::vector<uint8_t> Bytes(size_t count, uint8_t first) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

TEST(SparseImage, JoinsTouchingAndOverlappingWritesLaterBytesWin) {
    SparseImage image;
    ASSERT_TRUE(image.Write(1000, Bytes(1000, 0)));
    ASSERT_TRUE(image.Write(0, Bytes(1000, 100)));  // touches the first from below
    ASSERT_TRUE(image.Write(5000, Bytes(10, 50)));  // a gap: a region of its own
    ASSERT_EQ(image.regions().size(), 2u);
    const auto& low = image.regions().at(0);
    ASSERT_EQ(low.size(), 2000u);
    EXPECT_EQ(low[999], static_cast<uint8_t>(100 + 999));
    EXPECT_EQ(low[1000], 0);

    // Bridging the gap joins all three; the overlapped bytes are the new ones.
    ASSERT_TRUE(image.Write(1990, Bytes(3020, 7)));
    ASSERT_EQ(image.regions().size(), 1u);
    const auto& all = image.regions().at(0);
    ASSERT_EQ(all.size(), 5010u);
    // Address 1989 lies in the first write, Bytes(1000, 0), at index 989, and is kept because the
    // bridging write starts at 1990.
    EXPECT_EQ(all[1989], static_cast<uint8_t>(989));
    EXPECT_EQ(all[1990], 7);
    // Address 5009 is index 3019 of the bridging write, which covers 1990 to 5009, so the region
    // spans 0 through 5009: 5010 bytes.
    EXPECT_EQ(all[5009], static_cast<uint8_t>(7 + 3019));
    EXPECT_EQ(image.size(), 5010u);
}

TEST(SparseImage, SequentialBlocksStayOneRegion) {
    SparseImage image;
    std::vector<uint8_t> expected;
    for (uint32_t block = 0; block < 300; ++block) {
        // 299 blocks of 1000 bytes and a last block of 17 give one region of 299017 bytes.
        const auto bytes = Bytes(block == 299 ? 17 : 1000, static_cast<uint8_t>(block));
        ASSERT_TRUE(image.Write(0x00100000 + 1000 * block, bytes));
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    ASSERT_EQ(image.regions().size(), 1u);
    EXPECT_EQ(image.regions().begin()->first, 0x00100000u);
    EXPECT_EQ(image.regions().begin()->second, expected);
}

TEST(SparseImage, RefusesThe33rdBitAndHugeImages) {
    SparseImage image;
    // 0xFFFFFFF0 + 17 ends one byte past 2^32, while 16 bytes end exactly at 2^32.
    EXPECT_FALSE(image.Write(0xFFFFFFF0, Bytes(17, 0)));
    EXPECT_TRUE(image.Write(0xFFFFFFF0, Bytes(16, 0)));
    // This brings the total to exactly kMaxBytes. The next one-byte write is refused, and the
    // region count of 2 shows that it left nothing behind.
    EXPECT_TRUE(image.Write(0, std::vector<uint8_t>(SparseImage::kMaxBytes - 16)));
    EXPECT_FALSE(image.Write(0x80000000, Bytes(1, 0)));
    EXPECT_EQ(image.size(), SparseImage::kMaxBytes);
    EXPECT_EQ(image.regions().size(), 2u);
}

TEST(SparseImage, Digests) {
    const std::string abc = "abc";
    EXPECT_EQ(Sha256Hex(std::span(reinterpret_cast<const uint8_t*>(abc.data()), abc.size())),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const uint8_t bytes[] = {0x00, 0xAB, 0x7F};
    // HexOf writes two lowercase digits per byte and keeps leading zeros.
    EXPECT_EQ(HexOf(bytes), "00ab7f");
}

}  // namespace
}  // namespace ks::sim
