/*
 * Checks the TCP admin message framing and the query reply layout using plain byte vectors.
 * TcpMessageReader is fed bytes through Append and drained with Next, which yields a message, asks
 * for more bytes, or reports an error. BuildTcpQueryReply is checked byte by byte against an
 * expected image with every field placed at its offset, then against its truncation, padding and
 * security-byte cases.
 */
#include "tcp_admin.h"

#include <gtest/gtest.h>

namespace ks::sim {
namespace {

TEST(TcpMessageReader, CutsAStreamIntoMessagesWhereverItWasSplit) {
    // LOAD (sequence 1, 3 data bytes, offset 1400), then a query, delivered a byte at a time.
    const std::vector<uint8_t> stream{1, 1, 11, 0, 0x78, 0x05, 0, 0, 9, 8, 7, 5, 1, 8, 0, 0, 0, 0, 0};
    TcpMessageReader reader;
    std::vector<TcpMessage> messages;
    std::string error;
    // Feeding one byte at a time forces Next to return NeedMore until each message's full length
    // has arrived, and the inner loop drains every message completed by that byte.
    for (uint8_t byte : stream) {
        reader.Append(std::span(&byte, 1));
        TcpMessage message;
        while (reader.Next(&message, &error) == TcpMessageReader::Result::Message)
            messages.push_back(message);
    }
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].command, kTcpLoad);
    EXPECT_EQ(messages[0].sequence, 1);
    // The length counts the whole message: 8 header bytes plus 3 data bytes is 11, stored low byte
    // first.
    EXPECT_EQ(messages[0].length, 11);
    // 0x78, 0x05 read low byte first is 0x0578, which is 1400.
    EXPECT_EQ(messages[0].value, 1400u);
    EXPECT_EQ(messages[0].data, (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_EQ(messages[1].command, kTcpQuery);
    // A length of 8 is the header alone, so the query carries no data.
    EXPECT_EQ(messages[1].length, 8);
    EXPECT_TRUE(messages[1].data.empty());
}

TEST(TcpMessageReader, RefusesLengthsOutsideHeaderToLargestLoad) {
    // 7 is shorter than the 8-byte header; 0x0580 (1408) is the largest length, 8 header bytes
    // plus 1400 data bytes; 0x0581 (1409) and 0xFFFF are past it. An accepted header only reports
    // NeedMore, because no data follows it.
    for (const auto& [low, high, good] : {std::tuple{7, 0, false}, std::tuple{0x80, 0x05, true},
                                          std::tuple{0x81, 0x05, false}, std::tuple{0xFF, 0xFF, false}}) {
        TcpMessageReader reader;
        const std::vector<uint8_t> header{1, 0, static_cast<uint8_t>(low), static_cast<uint8_t>(high), 0, 0,
                                          0, 0};
        reader.Append(header);
        TcpMessage message;
        std::string error;
        const auto result = reader.Next(&message, &error);
        EXPECT_EQ(result, good ? TcpMessageReader::Result::NeedMore : TcpMessageReader::Result::Error)
            << low << " " << high;
    }
}

TEST(TcpQueryReply, EveryFieldAtItsOffset) {
    TcpQueryFields fields;
    fields.current = {{198, 18, 1, 10}, {255, 255, 255, 0}, {198, 18, 1, 1}};
    fields.software = "Ravelink 3.07 05/12";
    fields.mac = {0x00, 0xC0, 0x4E, 0x07, 0x10, 0x01};
    fields.resetBeforeLoad = 0x0102;
    fields.variant = 3;
    fields.security = 0x04;
    // With a security byte the reply is 115 bytes, and any byte not placed below stays zero.
    std::vector<uint8_t> expected(115, 0);
    const std::vector<std::pair<size_t, std::vector<uint8_t>>> placed{
        {0, {198, 18, 1, 10}},
        {4, {198, 18, 1, 1}},
        {12, {255, 255, 255, 0}},
        {24, {'R', 'a', 'v', 'e', 'l', 'i', 'n', 'k', ' ', '3', '.', '0', '7', ' ', '0', '5', '/', '1', '2'}},
        {88, {0x00, 0xC0, 0x4E, 0x07, 0x10, 0x01}},
        {100, {0x02, 0x01}},
        {111, {3, 2, 1, 0x04}},
    };
    for (const auto& [at, bytes] : placed)
        std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<ptrdiff_t>(at));
    EXPECT_EQ(BuildTcpQueryReply(fields), expected);

    // Without a security byte the list ends at once; a long text keeps its terminator inside its field.
    fields.security.reset();
    fields.software = std::string(100, 'x');
    const auto reply = BuildTcpQueryReply(fields);
    // Without a security byte, the byte at 112 ends the list at once.
    EXPECT_EQ(reply[112], 0);
    EXPECT_EQ(reply[24 + 62], 'x');
    // The software text field runs from 24 to 87; a 100-character text keeps 63 characters plus a
    // zero terminator at 24 + 63.
    EXPECT_EQ(reply[24 + 63], 0);
    // A requested size longer than the reply pads it to that size, and a shorter one cuts the same
    // bytes off at that length.
    EXPECT_EQ(BuildTcpQueryReply(fields, 300).size(), 300u);
    EXPECT_EQ(BuildTcpQueryReply(fields, 20), std::vector<uint8_t>(reply.begin(), reply.begin() + 20));
}

}  // namespace
}  // namespace ks::sim
