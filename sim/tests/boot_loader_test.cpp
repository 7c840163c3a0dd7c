/*
 * Checks the boot-loader frame code: its checksum, reading write and go requests, the reason text
 * given for each refused request, and the acknowledgment byte for byte along with each way it can
 * be spoiled. BootFrame and WriteFrame lay out requests independently of the parser, so the tests
 * pin down where each field sits.
 */
#include "boot_loader.h"

#include <gtest/gtest.h>

namespace ks::sim {
namespace {

const Mac kDevice{0x00, 0xC0, 0x4E, 0x25, 0x00, 0x01};
const Mac kHost{0x02, 0, 0, 0, 0, 0x0A};

// A boot request as the library lays it out: a 1030-byte frame, boot length L at 21, the checksum after the
// operands, zeros after it.
std::vector<uint8_t> BootFrame(uint16_t command, std::vector<uint8_t> operands, uint16_t headerLength) {
    // Frames are zero-filled and at least 1030 bytes; the marker 0x7E sits at 20, L (operand count
    // plus 2, little-endian) at 21-22, the command at 23-24 and the operands from 25, so the
    // checksum lands at 23 + L.
    std::vector<uint8_t> frame(std::max<size_t>(1030, 26 + operands.size()), 0);
    std::copy(kDevice.begin(), kDevice.end(), frame.begin());
    std::copy(kHost.begin(), kHost.end(), frame.begin() + 6);
    frame[12] = 0x11;
    frame[13] = 0xFE;
    frame[14] = 0xAA;
    frame[16] = 1;
    frame[17] = static_cast<uint8_t>(headerLength);
    frame[18] = static_cast<uint8_t>(headerLength >> 8);
    frame[19] = 1;
    frame[20] = 0x7E;
    const size_t length = operands.size() + 2;
    frame[21] = static_cast<uint8_t>(length);
    frame[22] = static_cast<uint8_t>(length >> 8);
    frame[23] = static_cast<uint8_t>(command);
    frame[24] = static_cast<uint8_t>(command >> 8);
    std::copy(operands.begin(), operands.end(), frame.begin() + 25);
    // The checksum covers bytes 21 through 22 + L: the length field, the command and the operands.
    frame[23 + length] = BootChecksum(std::span(frame).subspan(21, 2 + length));
    return frame;
}

std::vector<uint8_t> WriteFrame(uint32_t address, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> operands{static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                                  static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 24)};
    operands.insert(operands.end(), data.begin(), data.end());
    // The header length is the data size plus 10, that is the operand count plus 6.
    return BootFrame(kBootWriteMem, operands, static_cast<uint16_t>(data.size() + 10));
}

TEST(BootLoader, Checksum) {
    const uint8_t bytes[] = {1, 2, 3};
    // Both values fit 0xFF minus the byte sum modulo 256: 0xFF − (1 + 2 + 3) = 0xF9, and an empty
    // span leaves 0xFF.
    EXPECT_EQ(BootChecksum(bytes), 0xF9);
    EXPECT_EQ(BootChecksum({}), 0xFF);
}

TEST(BootLoader, ReadsAFullWrite) {
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    const auto frame = WriteFrame(0x08000100 + 2000, data);
    // 1000 data bytes make 1004 operands, so L = 1006 and the checksum sits at 23 + 1006 = 1029,
    // the last byte of the frame.
    ASSERT_EQ(frame[21] | (frame[22] << 8), 1006);  // L = n + 6; checksum at 1029
    std::string why;
    const auto request = ParseBootRequest(frame, &why);
    ASSERT_TRUE(request) << why;
    EXPECT_EQ(request->command, kBootWriteMem);
    EXPECT_EQ(request->address, 0x08000100u + 2000);
    EXPECT_EQ(request->headerLength, 1010);
    EXPECT_EQ(std::vector<uint8_t>(request->data.begin(), request->data.end()), data);
}

TEST(BootLoader, ReadsGo) {
    // Both operand words are little-endian: 12, 0, 0, 0 reads as 12 and 0x00, 0x08, 0x00, 0x01 as
    // 0x01000800.
    const auto frame = BootFrame(kBootGo, {12, 0, 0, 0, 0x00, 0x08, 0x00, 0x01}, 14);
    std::string why;
    const auto request = ParseBootRequest(frame, &why);
    ASSERT_TRUE(request) << why;
    EXPECT_EQ(request->command, kBootGo);
    EXPECT_EQ(request->goValue, 12u);
    EXPECT_EQ(request->address, 0x01000800u);
}

TEST(BootLoader, RefusesBrokenRequests) {
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        const char* why;
    };
    auto spoil = [](std::vector<uint8_t> frame, size_t at, uint8_t value) {
        frame[at] = value;
        return frame;
    };
    // Seven operands give L = 9, so this frame's checksum is at 32.
    const auto write = WriteFrame(0, {1, 2, 3});
    std::vector<uint8_t> tooMuch(1001, 0);
    auto cut = write;
    cut.resize(32);  // checksum at 32
    // Each case must be refused with a reason containing the given text: L = 0x03FF puts the
    // checksum past the 1030-byte frame, 24 bytes end inside the command field, 1001 data bytes is
    // one more than ReadsAFullWrite takes, and a go with four operands (L = 6) is refused where
    // ReadsGo's eight are read.
    const Case cases[] = {
        {"marker", spoil(write, 20, 0x7C), "marker"},
        {"checksum", spoil(write, 32, static_cast<uint8_t>(write[32] + 1)), "checksum"},
        {"length past the frame", spoil(spoil(write, 21, 0xFF), 22, 0x03), "does not fit"},
        {"ends before its checksum", cut, "does not fit"},
        {"header only", std::vector<uint8_t>(write.begin(), write.begin() + 24), "ends before"},
        {"1001-byte write",
         BootFrame(
             kBootWriteMem,
             [&] {
                 std::vector<uint8_t> operands(4, 0);
                 operands.insert(operands.end(), tooMuch.begin(), tooMuch.end());
                 return operands;
             }(),
             1011),
         "write of 1001"},
        {"go with boot length 6", BootFrame(kBootGo, {12, 0, 0, 0}, 10), "go with boot length 6"},
        {"unknown command", BootFrame(7, {0, 0, 0, 0}, 10), "unknown boot command 7"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(ParseBootRequest(c.frame, &why)) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    }
}

TEST(BootLoader, AcknowledgmentByteForByte) {
    // From the device to the host, header length 6, marker 0x7C at 20, L = 2, command 0x0088 and
    // checksum 0x75 = 0xFF − (2 + 0x88).
    const std::vector<uint8_t> expected{0x02, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0xC0, 0x4E,
                                        0x25, 0x00, 0x01, 0x11, 0xFE, 0xAA, 0x00, 0x01, 0x06,
                                        0x00, 0x01, 0x7C, 0x02, 0x00, 0x88, 0x00, 0x75};
    EXPECT_EQ(BuildBootAck(kDevice, kHost, BootAckFault::None), expected);

    // Each spoiled acknowledgment gets exactly one thing wrong: its checksum still fits its other bytes.
    struct Case {
        BootAckFault fault;
        size_t at;
        uint8_t value;
    };
    for (const Case& c : {Case{BootAckFault::Marker, 20, 0x7E}, Case{BootAckFault::Length, 21, 3},
                          Case{BootAckFault::Command, 23, 0x08}}) {
        const auto ack = BuildBootAck(kDevice, kHost, c.fault);
        EXPECT_EQ(ack[c.at], c.value);
        EXPECT_EQ(ack[25], BootChecksum(std::span(ack).subspan(21, 4)));
    }
    const auto badSum = BuildBootAck(kDevice, kHost, BootAckFault::Checksum);
    EXPECT_EQ(std::vector<uint8_t>(badSum.begin(), badSum.begin() + 25),
              std::vector<uint8_t>(expected.begin(), expected.begin() + 25));
    EXPECT_NE(badSum[25], expected[25]);
}

}  // namespace
}  // namespace ks::sim
