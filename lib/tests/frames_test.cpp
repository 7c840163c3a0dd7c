/*
 * Checks the byte layout of the administrative frames built into caller-supplied buffers, the
 * checksum carried by boot frames, the per-model lookups keyed by the MAC, and the ordered
 * acceptance tests applied to a received frame. The fixture sets the local MAC before every test,
 * because each builder writes it as the source address and the acceptance check compares the
 * destination against it. Expected frames are assembled with Header, so a change to the shared
 * 20-byte header shows up in every builder test at once.
 */
#include "frames.h"

#include <gtest/gtest.h>

#include <vector>

#include "port.h"

namespace ks::lib {
namespace {

const Mac kLocal = {0x02, 0x00, 0x5E, 0x10, 0x20, 0x30};
// kDevice's byte 3, 0x15, selects boot length style 1 in the boot write tests below.
const Mac kDevice = {0x00, 0x20, 0x4A, 0x15, 0x01, 0x02};

class FramesTest : public ::testing::Test {
  protected:
    void SetUp() override { SetLocalMac(kLocal); }
};

// Builds the 20-byte header every frame starts with: destination at 0-5, the local MAC as source
// at 6-11, fixed bytes 12-16 (the acceptance test reads 12-13 as the EtherType, 14 as the mark and
// 16 as the class), the little-endian payload length at 17-18 and the command at 19. For length 7,
// bytes 17-18 are 07 00.
std::vector<uint8_t> Header(const uint8_t* dst, uint16_t length, uint8_t command) {
    std::vector<uint8_t> h(dst, dst + 6);
    h.insert(h.end(), kLocal.begin(), kLocal.end());
    h.insert(h.end(), {0x11, 0xFE, 0xAA, 0x00, 0x01, uint8_t(length), uint8_t(length >> 8), command});
    return h;
}

TEST_F(FramesTest, IdQueryWithoutDeviceIsBroadcastAndNamesTheRequester) {
    uint8_t frame[kIdQuerySize];
    // A null device selects the all-ones broadcast destination; the 7-byte payload is the local
    // MAC followed by a 1.
    BuildIdQuery(frame, nullptr);
    const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    auto expected = Header(broadcast, 7, 0x02);
    expected.insert(expected.end(), kLocal.begin(), kLocal.end());
    expected.push_back(1);
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + sizeof frame), expected);
}

TEST_F(FramesTest, ResetCarriesTheKeyAndZeroes) {
    uint8_t frame[kResetSize];
    // Pre-filling with 0xEE shows that the builder writes the trailing zero bytes itself instead
    // of relying on the buffer's contents.
    std::fill(std::begin(frame), std::end(frame), 0xEE);
    BuildReset(frame, kDevice.data());
    auto expected = Header(kDevice.data(), 2, 0x05);
    expected.insert(expected.end(), {0x55, 0x55, 0, 0, 0, 0, 0});
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + sizeof frame), expected);
}

TEST_F(FramesTest, IpInfoRequestIsHeaderThenZeroes) {
    // Both variants share the long request size; only the command differs, 0x25 when current is
    // true and 0x21 otherwise, and the 12-byte payload stays zero.
    for (const bool current : {false, true}) {
        uint8_t frame[kIpInfoRequestLongSize];
        std::fill(std::begin(frame), std::end(frame), 0xEE);
        BuildIpInfoRequest(frame, kDevice.data(), current);
        auto expected = Header(kDevice.data(), 12, current ? 0x25 : 0x21);
        expected.resize(kIpInfoRequestLongSize, 0);
        EXPECT_EQ(std::vector<uint8_t>(frame, frame + sizeof frame), expected) << current;
    }
}

TEST_F(FramesTest, IpInfoSetCarriesAddressMaskGateway) {
    uint8_t frame[kIpInfoSetSize];
    const uint8_t addr[4] = {198, 18, 0, 10}, mask[4] = {255, 255, 0, 0}, gate[4] = {198, 18, 0, 1};
    BuildIpInfoSet(frame, kDevice.data(), addr, mask, gate);
    // The payload is the address, mask and gateway in that order, four bytes each, copied with no
    // byte swapping.
    auto expected = Header(kDevice.data(), 12, 0x20);
    expected.insert(expected.end(), {198, 18, 0, 10, 255, 255, 0, 0, 198, 18, 0, 1});
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + sizeof frame), expected);
}

// The checksum is 0xFF minus the 8-bit sum: 1+2+3=6 gives 0xF9; 0xFF+0x02 wraps to 0x01 and gives
// 0xFE; an empty range gives 0xFF.
TEST_F(FramesTest, Checksum) {
    const uint8_t bytes[] = {0x01, 0x02, 0x03};
    EXPECT_EQ(Checksum(bytes, 3), 0xF9);
    const uint8_t wraps[] = {0xFF, 0x02};
    EXPECT_EQ(Checksum(wraps, 2), 0xFE);
    EXPECT_EQ(Checksum(nullptr, 0), 0xFF);
}

TEST_F(FramesTest, BootWriteOfThousandBytes) {
    std::vector<uint8_t> data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = uint8_t(i * 7);
    }
    // The two styles differ only in the length at 17-18: 1010 for style 1 and 1026 for style 0,
    // for the same 1000 data bytes.
    for (const uint8_t row : {uint8_t(0x15), uint8_t(0x02)}) {  // style 1 and style 0
        Mac device = kDevice;
        device[3] = row;
        uint8_t frame[kBootFrameSize];
        ASSERT_TRUE(BuildBootWrite(frame, device.data(), 0x00100400, data.data(), data.size()));
        // Style 1's 1010 counts bytes 20 through the checksum at 1029.
        EXPECT_EQ(GetLe16(frame + 17), row == 0x02 ? 1026 : 1010);
        EXPECT_EQ(frame[19], 0x01);
        EXPECT_EQ(frame[20], 0x7E);
        // Bytes 21-22 hold 1006, the 1000 data bytes plus the two bytes at 23-24 and the address
        // at 25-28; the checksum covers the 1008 bytes from 21 to 1028.
        EXPECT_EQ(GetLe16(frame + 21), 1006);
        EXPECT_EQ(GetLe16(frame + 23), 8);
        EXPECT_EQ(GetLe32(frame + 25), 0x00100400u);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), frame + 29));
        EXPECT_EQ(frame[1029], Checksum(frame + 21, 1008));
    }
}

TEST_F(FramesTest, BootWriteOfOneByteLeavesTheRestZero) {
    uint8_t frame[kBootFrameSize];
    std::fill(std::begin(frame), std::end(frame), 0xEE);
    const uint8_t data = 0x5A;
    ASSERT_TRUE(BuildBootWrite(frame, kDevice.data(), 0x11223344, &data, 1));
    // With one data byte, length 11 counts bytes 20-30, the inner length 7 is that byte plus the
    // six bytes at 23-28, and the checksum over 21-29 lands at 30, right after the data.
    EXPECT_EQ(GetLe16(frame + 17), 11);
    EXPECT_EQ(GetLe16(frame + 21), 7);
    EXPECT_EQ(frame[29], 0x5A);
    EXPECT_EQ(frame[30], Checksum(frame + 21, 9));
    // The frame keeps its full size, so every byte after the checksum must be overwritten with
    // zero despite the 0xEE fill.
    for (std::size_t i = 31; i < kBootFrameSize; ++i) {
        ASSERT_EQ(frame[i], 0) << i;
    }
    // 1001 bytes is one more than the 1000-byte block written above, and the builder returns
    // false.
    EXPECT_FALSE(BuildBootWrite(frame, kDevice.data(), 0, nullptr, 1001));
}

TEST_F(FramesTest, GoUsesTheRowStartAddress) {
    Mac device = kDevice;
    // Row 37 supplies the start address 0x01000800. GO uses the boot frame layout: length 14
    // covers bytes 20-33, the inner length 10 covers 23-32, the value 12 sits at 25 and the start
    // address at 29, the checksum over 21-32 is at 33, and byte 34 stays zero.
    device[3] = 37;
    uint8_t frame[kBootFrameSize];
    BuildGo(frame, device.data());
    EXPECT_EQ(GetLe16(frame + 17), 14);
    EXPECT_EQ(frame[20], 0x7E);
    EXPECT_EQ(GetLe16(frame + 21), 10);
    EXPECT_EQ(GetLe16(frame + 23), 5);
    EXPECT_EQ(GetLe32(frame + 25), 12u);
    EXPECT_EQ(GetLe32(frame + 29), 0x01000800u);
    EXPECT_EQ(frame[33], Checksum(frame + 21, 12));
    EXPECT_EQ(frame[34], 0);
}

// Each case fixes every lookup for one MAC; byte 3 is the trace label because it is the byte that
// varies within each prefix.
TEST_F(FramesTest, ModelRowLookups) {
    struct Case {
        Mac mac;
        int row;
        bool discoverable;
        uint8_t style;
        uint32_t base;
        uint32_t start;
    };
    const Case cases[] = {
        {{0x00, 0x20, 0x4A, 200, 0, 0}, 43, true, 1, 0, 0},
        {{0x00, 0x20, 0x4A, 0x06, 0, 0}, 6, false, 0, 0x00010000, 0x00001000},
        {{0x00, 0x20, 0x4A, 0x07, 0, 0}, 7, true, 1, 0, 0},
        {{0x00, 0x20, 0x4A, 0x10, 0, 0}, 16, false, 1, 0x00100000, 0x10},
        {{0x00, 0x20, 0x4A, 39, 0, 0}, 39, true, 1, 0x08000100, 0x01000800},
        // The vendor prefix takes its firmware columns from row 21, its discoverable column by byte 3.
        {{0x00, 0x06, 0x77, 0x15, 0x01, 0x02}, 21, true, 1, 0, 0},
        {{0x00, 0x06, 0x77, 0x06, 0x01, 0x02}, 6, false, 1, 0, 0},
        {{0x00, 0x06, 0x77, 0x00, 0, 0}, 0, false, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mac[3]));
        EXPECT_EQ(ModelRowIndex(c.mac.data()), c.row);
        EXPECT_EQ(IsDiscoverable(c.mac.data()), c.discoverable);
        EXPECT_EQ(BootLengthStyle(c.mac.data()), c.style);
        EXPECT_EQ(LoadBase(c.mac.data()), c.base);
        EXPECT_EQ(StartAddress(c.mac.data()), c.start);
    }
    // Only the exact three-byte prefix counts; changing its last byte to 0x78 fails.
    EXPECT_TRUE(HasVendorPrefix(Mac{0x00, 0x06, 0x77, 0, 0, 0}.data()));
    EXPECT_FALSE(HasVendorPrefix(Mac{0x00, 0x06, 0x78, 0, 0, 0}.data()));
}

TEST_F(FramesTest, AcceptanceStopsAtTheFirstFailingTest) {
    // The good frame is addressed to the local MAC and, after the copy below, comes from kDevice,
    // so destination and source both match.
    std::vector<uint8_t> good = Header(kLocal.data(), 0, 0x21);
    std::copy(kDevice.begin(), kDevice.end(), good.begin() + 6);
    EXPECT_EQ(CheckAdminFrame(good.data(), good.size(), kDevice.data(), 0x21), Acceptance::Accepted);
    // A null expected device skips the source match, so the same frame still passes.
    EXPECT_EQ(CheckAdminFrame(good.data(), good.size(), nullptr, 0x21), Acceptance::Accepted);
    EXPECT_EQ(CheckAdminFrame(good.data(), good.size(), kDevice.data(), 0x25), Acceptance::WrongCommand);

    // Each call corrupts one byte of a copy and expects the first test that reads it: 11 is the
    // source's last byte, 12 the EtherType, 14 the mark and 16 the class.
    auto broken = [&](std::size_t at, uint8_t value) {
        auto frame = good;
        frame[at] = value;
        return CheckAdminFrame(frame.data(), frame.size(), kDevice.data(), 0x21);
    };
    EXPECT_EQ(broken(11, 0x00), Acceptance::WrongSource);
    EXPECT_EQ(broken(12, 0x08), Acceptance::WrongEtherType);
    EXPECT_EQ(broken(14, 0xAB), Acceptance::WrongMark);
    EXPECT_EQ(broken(16, 0x02), Acceptance::WrongClass);
    // Both source and EtherType wrong: the source test reports first.
    auto both = good;
    both[6] = 0x77;
    both[13] = 0x00;
    EXPECT_EQ(CheckAdminFrame(both.data(), both.size(), kDevice.data(), 0x21), Acceptance::WrongSource);
    // Short frames fail the test whose bytes are missing.
    EXPECT_EQ(CheckAdminFrame(good.data(), 19, kDevice.data(), 0x21), Acceptance::WrongCommand);
    // Cutting at 19 drops only the command byte, at 13 the EtherType's second byte, and at 11 the
    // source's last byte.
    EXPECT_EQ(CheckAdminFrame(good.data(), 13, kDevice.data(), 0x21), Acceptance::WrongEtherType);
    EXPECT_EQ(CheckAdminFrame(good.data(), 11, kDevice.data(), 0x21), Acceptance::WrongSource);
}

}  // namespace
}  // namespace ks::lib
