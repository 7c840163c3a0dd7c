// The frame port against a scripted frame service.
#include "port.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_frame_service.h"
#include "ksdrv/protocol.h"
#include "platform/clock.h"
#include "test_frames.h"

namespace ks::lib {
namespace {

using testing::FakeAdapter;
using testing::FakeFrameService;
using testing::Frame;

// Every adapter in these tests reports this MAC except in OpenAdapterReadsTheLocalMac, which needs
// a distinct one to tell whose MAC LocalMac returns.
const std::array<uint8_t, 6> kLocal = {0x02, 0, 0, 0, 0, 0x01};

class PortTest : public ::testing::Test {
  protected:
    // Each test gets a fresh FakeFrameService, exported before the test body calls
    // EnumerateAdapters, OpenDriver or OpenAdapter.
    void SetUp() override { service_.Export(); }
    FakeFrameService service_;
};

// A second enumeration replaces the first table instead of adding to it, so going from three
// adapters to two leaves index 2 empty. The 300-character name comes back as its first 255
// characters, in UTF-16.
TEST_F(PortTest, EnumerationRebuildsTheTableAndCutsLongNames) {
    service_.SetAdapters({{"veth-a", kLocal}, {"veth-b", kLocal}, {"veth-c", kLocal}});
    ASSERT_TRUE(EnumerateAdapters());
    EXPECT_EQ(AdapterName(2), u"veth-c");
    service_.SetAdapters({{std::string(300, 'n'), kLocal}, {"veth-b", kLocal}});
    ASSERT_TRUE(EnumerateAdapters());
    EXPECT_EQ(AdapterName(0), std::u16string(255, u'n'));
    EXPECT_EQ(AdapterName(1), u"veth-b");
    EXPECT_TRUE(AdapterName(2).empty());
}

TEST_F(PortTest, UnreachableServiceFailsToOpen) {
    ::setenv("KSDRV_SOCKET", "/nonexistent/ksdrv.sock", 1);
    // With the socket path pointing into a directory that does not exist, OpenDriver returns
    // nullptr and EnumerateAdapters returns false.
    EXPECT_EQ(OpenDriver(), nullptr);
    EXPECT_FALSE(EnumerateAdapters());
}

TEST_F(PortTest, OpenAdapterReadsTheLocalMac) {
    service_.SetAdapters({{"veth-a", {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}}});
    ASSERT_TRUE(EnumerateAdapters());
    Handle handle = OpenAdapter(0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(LocalMac(), (Mac{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
    // An adapter the service does not know.
    service_.SetAdapters({{"veth-z", kLocal}});
    // Nothing re-enumerated, so the table still holds veth-a at index 0; opening it asks the
    // service for a name it no longer lists, and the result is nullptr.
    EXPECT_EQ(OpenAdapter(0), nullptr);
}

// Replies that arrive in a burst come back in posting order, from the cursor on, across the ring's wrap.
TEST_F(PortTest, RingReturnsFramesInPostingOrder) {
    service_.SetAdapters({{"veth-a", kLocal}});
    constexpr int kBurst = 130;  // 100 fill the ring; the rest wait for re-posted slots
    // The responder ignores the adapter and the written frame and answers with 130 frames of 60
    // bytes. Each carries its index in byte 20, so the reader can check the order frame by frame.
    service_.SetResponder([](int, const Frame&) {
        std::vector<Frame> frames;
        for (int i = 0; i < kBurst; ++i) {
            Frame frame(60, 0);
            frame[12] = 0x11;
            frame[13] = 0xFE;
            frame[20] = uint8_t(i);
            frames.push_back(frame);
        }
        return frames;
    });
    ASSERT_TRUE(EnumerateAdapters());
    // Two rounds, each with a fresh handle, so the wrap is checked from whatever cursor the new
    // ring reports after posting, not from a start the test picks.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Handle handle = OpenAdapter(0);
        ASSERT_NE(handle, nullptr);
        PostReceiveRing(*handle);
        const int startCursor = RingCursor(*handle);
        const uint8_t request[20] = {};
        SendFrame(*handle, request, sizeof request);
        const uint64_t deadline = ks::platform::TickMs() + 10000;
        for (int i = 0; i < kBurst; ++i) {
            uint8_t frame[kMaxFrameSize];
            std::size_t length = 0;
            // ReceiveNext returns false while nothing is waiting. AwaitFrames is called with the
            // same deadline between attempts, and after 10 seconds the loop stops, leaving the
            // length assertion to fail.
            while (!ReceiveNext(*handle, frame, sizeof frame, length) && ks::platform::TickMs() < deadline) {
                AwaitFrames(*handle, deadline);
            }
            ASSERT_EQ(length, 60u);
            ASSERT_EQ(frame[20], uint8_t(i));
        }
        // Each received frame moves the cursor by one, modulo kRingSlots: with 100 slots and a
        // start at 0, 130 frames leave it at 30.
        EXPECT_EQ(RingCursor(*handle), (startCursor + kBurst) % kRingSlots);
    }
}

TEST_F(PortTest, ReceiveNextCutsToTheCallersCapacity) {
    service_.SetAdapters({{"veth-a", kLocal}});
    // One full 1514-byte frame of 0x7A bytes, much longer than the 41-byte buffer below.
    service_.SetResponder([](int, const Frame&) { return std::vector<Frame>{Frame(1514, 0x7A)}; });
    ASSERT_TRUE(EnumerateAdapters());
    Handle handle = OpenAdapter(0);
    ASSERT_NE(handle, nullptr);
    PostReceiveRing(*handle);
    const uint8_t request[20] = {};
    SendFrame(*handle, request, sizeof request);
    uint8_t small[41];
    std::size_t length = 0;
    const uint64_t deadline = ks::platform::TickMs() + 10000;
    while (!ReceiveNext(*handle, small, sizeof small, length) && ks::platform::TickMs() < deadline) {
        AwaitFrames(*handle, deadline);
    }
    // The reported length is what was copied, capped at the buffer's 41 bytes, not the frame's
    // 1514.
    EXPECT_EQ(length, sizeof small);
}

TEST_F(PortTest, NothingWaitingReturnsFalseAndKeepsTheCursor) {
    service_.SetAdapters({{"veth-a", kLocal}});
    ASSERT_TRUE(EnumerateAdapters());
    Handle handle = OpenAdapter(0);
    ASSERT_NE(handle, nullptr);
    PostReceiveRing(*handle);
    const int cursor = RingCursor(*handle);
    uint8_t frame[kMaxFrameSize];
    std::size_t length = 0;
    // Nothing was sent and no responder is set, so the ring holds no frame; ReceiveNext answers
    // false and must not move the cursor.
    EXPECT_FALSE(ReceiveNext(*handle, frame, sizeof frame, length));
    EXPECT_EQ(RingCursor(*handle), cursor);
}

// The header is five 32-bit words, read little-endian as the 20 at byte 4 shows: index, name
// offset, name length, description offset and description length. Each 4-byte string is one UTF-16
// character and a terminator.
TEST(BindingRecordTest, OffsetsOutsideTheRecordAreRefused) {
    // index, name at 20 (4 bytes: "a\0"), description at 24 (4 bytes: "b\0").
    std::vector<uint8_t> record = {0, 0, 0, 0, 20, 0, 0,   0, 4, 0, 0,   0, 24, 0,
                                   0, 0, 4, 0, 0,  0, 'a', 0, 0, 0, 'b', 0, 0,  0};
    std::u16string name, description;
    ASSERT_TRUE(ParseBindingRecord(record, name, description));
    EXPECT_EQ(name, u"a");
    EXPECT_EQ(description, u"b");
    auto bad = record;
    // The description at 24 with length 6 ends at 30, two bytes past the 28-byte record.
    bad[16] = 6;  // description length past the end
    EXPECT_FALSE(ParseBindingRecord(bad, name, description));
    bad = record;
    // Read little-endian, the name offset becomes 0xFF000014, far outside the record.
    bad[7] = 0xFF;  // name offset far away
    EXPECT_FALSE(ParseBindingRecord(bad, name, description));
    // Nineteen bytes is one short of the 20-byte header, so not even the fields can be read.
    EXPECT_FALSE(ParseBindingRecord(std::span(record).first(19), name, description));
}

}  // namespace
}  // namespace ks::lib
