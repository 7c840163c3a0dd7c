/*
 * Checks the message codec on its own: the exact bytes EncodeMessage lays down, that ParseMessage
 * gives back every field for each message type, which malformed inputs ParseMessage turns away and
 * with which error, and how status codes are named and classed.
 */
#include "ksdrv/protocol.h"

#include <gtest/gtest.h>

#include <vector>

namespace ks::drv {
namespace {

TEST(ProtocolTest, EncodedHeaderBytes) {
    const std::vector<uint8_t> payload = {0xDE, 0xAD};
    const auto bytes = EncodeMessage(MessageType::Control, 0x01020304, kIoctlQueryBinding, 1024, payload);
    // Header: magic KSDV, version at byte 4, type at byte 6, then id, arg0 and arg1 as
    // little-endian 32-bit values (0x01020304 as 04 03 02 01, 1024 as 00 04 00 00). There is no
    // length field; the payload simply follows the 20 header bytes.
    const std::vector<uint8_t> expected = {'K',  'S',  'D',  'V',  0x01, 0x00, 0x01, 0x00, 0x04, 0x03, 0x02,
                                           0x01, 0x0C, 0xC8, 0x12, 0x00, 0x00, 0x04, 0x00, 0x00, 0xDE, 0xAD};
    EXPECT_EQ(bytes, expected);
}

TEST(ProtocolTest, RoundTripOfEveryType) {
    const std::vector<uint8_t> frame(60, 0x11);
    struct Case {
        MessageType type;
        std::vector<uint8_t> payload;
    };
    const Case cases[] = {
        {MessageType::Control, {1, 2, 3}}, {MessageType::Read, {}},         {MessageType::Write, frame},
        {MessageType::Cancel, {}},         {MessageType::ControlDone, {9}}, {MessageType::ReadDone, frame},
        {MessageType::WriteDone, {}},      {MessageType::Refused, {}},
    };
    for (const Case& c : cases) {
        // The same id and arguments for every type; only the type and the payload vary.
        const auto bytes = EncodeMessage(c.type, 7, 0xC0000120, 60, c.payload);
        Message message;
        ASSERT_EQ(ParseMessage(bytes, message), ParseError::None);
        EXPECT_EQ(message.type, c.type);
        EXPECT_EQ(message.id, 7u);
        EXPECT_EQ(message.arg0, 0xC0000120u);
        EXPECT_EQ(message.arg1, 60u);
        EXPECT_EQ(std::vector<uint8_t>(message.payload.begin(), message.payload.end()), c.payload);
    }
}

TEST(ProtocolTest, MalformedMessagesAreRefused) {
    auto good = EncodeMessage(MessageType::Read, 1, 0, 1514);
    Message message;
    // 19 bytes is one short of the 20-byte header; an empty input fails the same way.
    EXPECT_EQ(ParseMessage(std::span(good).first(19), message), ParseError::TooShort);
    EXPECT_EQ(ParseMessage({}, message), ParseError::TooShort);
    auto bad = good;
    bad[0] = 'X';
    EXPECT_EQ(ParseMessage(bad, message), ParseError::BadMagic);
    bad = good;
    bad[4] = 2;
    EXPECT_EQ(ParseMessage(bad, message), ParseError::BadVersion);
    bad = good;
    bad[6] = 0x05;
    EXPECT_EQ(ParseMessage(bad, message), ParseError::BadType);
    bad = good;
    bad.push_back(0);  // a read carries no payload
    EXPECT_EQ(ParseMessage(bad, message), ParseError::BadPayload);
    // One byte over kMaxPayload after an otherwise valid Write header.
    std::vector<uint8_t> huge(kHeaderSize + kMaxPayload + 1, 0);
    std::copy(good.begin(), good.begin() + kHeaderSize, huge.begin());
    huge[6] = uint8_t(MessageType::Write);
    EXPECT_EQ(ParseMessage(huge, message), ParseError::BadPayload);
}

TEST(ProtocolTest, StatusNamesAndClasses) {
    EXPECT_STREQ(StatusName(status::kDeviceBusy), "STATUS_DEVICE_BUSY");
    EXPECT_STREQ(StatusName(status::kCancelled), "STATUS_CANCELLED");
    // A code StatusName does not know falls back to STATUS_UNKNOWN rather than failing.
    EXPECT_STREQ(StatusName(0x12345678), "STATUS_UNKNOWN");
    EXPECT_TRUE(IsFailure(status::kNoMoreEntries));
    EXPECT_TRUE(IsFailure(status::kBufferOverflow));
    EXPECT_TRUE(IsFailure(status::kInvalidHandle));
    EXPECT_FALSE(IsFailure(status::kSuccess));
}

}  // namespace
}  // namespace ks::drv
