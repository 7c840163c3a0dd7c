// A device's boot loader and TCP administration, message by message, with time given by the test.
#include <gtest/gtest.h>

#include "simulator.h"

namespace ks::sim {
namespace {

const Mac kHost{0x02, 0, 0, 0, 0, 0x0A};
const Mac kMac{0x00, 0xC0, 0x4E, 0x25, 0x00, 0x01};
const IpSettings kStored{{198, 18, 1, 10}, {255, 255, 255, 0}, {198, 18, 1, 1}};

// Addressed to the device from the host: the fixed header bytes, the payload length's low byte at
// 17, zero at 18 and the command at 19, then the payload from 20.
std::vector<uint8_t> Request(uint8_t command, std::vector<uint8_t> payload) {
    std::vector<uint8_t> frame(kMac.begin(), kMac.end());
    frame.insert(frame.end(), kHost.begin(), kHost.end());
    frame.insert(frame.end(),
                 {0x11, 0xFE, 0xAA, 0x00, 0x01, static_cast<uint8_t>(payload.size()), 0x00, command});
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

const std::vector<uint8_t> kReset = Request(kAdminReset, {0x55, 0x55, 0, 0, 0, 0, 0});

// The payload holds marker 0x7E, L = operands + 2, the command's low byte with a zero high byte,
// the operands, then the checksum over everything after the marker; padding to 1010 bytes makes a
// 1030-byte frame.
std::vector<uint8_t> Boot(uint16_t command, std::vector<uint8_t> operands) {
    std::vector<uint8_t> payload{0x7E, static_cast<uint8_t>(operands.size() + 2),
                                 static_cast<uint8_t>((operands.size() + 2) >> 8),
                                 static_cast<uint8_t>(command), 0};
    payload.insert(payload.end(), operands.begin(), operands.end());
    payload.push_back(BootChecksum(std::span(payload).subspan(1)));
    payload.resize(1010, 0);
    auto frame = Request(kAdminBootPacket, payload);
    // Byte 17 is rewritten to the boot header length, operands plus 6; for the 5-byte write below
    // that is 15, which shows up as writeLog's headerLength.
    frame[17] = static_cast<uint8_t>(operands.size() + 6);
    return frame;
}

std::vector<uint8_t> Write(uint32_t address, std::vector<uint8_t> data) {
    std::vector<uint8_t> operands{static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                                  static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 24)};
    operands.insert(operands.end(), data.begin(), data.end());
    return Boot(kBootWriteMem, operands);
}

std::vector<uint8_t> Go(uint32_t start) {
    // The go value 12 comes first, then the start address, both little-endian.
    return Boot(kBootGo, {12, 0, 0, 0, static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8),
                          static_cast<uint8_t>(start >> 16), static_cast<uint8_t>(start >> 24)});
}

class Device : public ::testing::Test {
  protected:
    DeviceConfig Config() {
        DeviceConfig config;
        config.mac = kMac;
        config.modelRow = ModelRowOfMac(kMac);
        config.storedIp = kStored;
        config.identity.software = "Ravelink 3.07 05/12";
        return config;
    }
    // Replaces the whole simulator, so each run starts with one device built from config and new
    // received counters.
    void Use(DeviceConfig config) { simulator = Simulator({std::move(config)}); }
    SimDevice& device() { return *simulator.Find(kMac); }

    std::vector<OutgoingFrame> Send(const std::vector<uint8_t>& frame) {
        // Every frame carries the test's clock now, so waits are crossed by adding to now rather
        // than by sleeping.
        return simulator.HandleFrame(frame, now);
    }
    // The status byte of an ID reply.
    int Status() {
        // Byte 26 of the reply; in these tests 1 means the application and 0 the boot loader, and
        // -1 stands for anything other than exactly one reply.
        const auto replies = Send(Request(kAdminIdQuery, {2, 0, 0, 0, 0, 0x0A, 1}));
        return replies.size() == 1 ? replies[0].bytes[26] : -1;
    }

    Simulator simulator{{Config()}};
    uint64_t now = 1000000;
};

TEST_F(Device, ResetEntersTheLoaderWhichStartsTheApplicationWhenItsWaitEnds) {
    EXPECT_EQ(Status(), 1);
    Send(kReset);
    EXPECT_EQ(Status(), 0);
    // The loader starts the application 5000 ticks after the reset: at 4999 it still answers, at
    // 5000 the application does.
    now += 4999;
    EXPECT_EQ(Status(), 0);
    now += 1;
    EXPECT_EQ(Status(), 1);
}

TEST_F(Device, WhatRunsAfterAReset) {
    struct Case {
        AfterReset after;
        int status;
        bool takesWrites;
    };
    // BootLoaderReportingApplication reports status 1 like the application but still takes boot
    // writes; a write the application gets is only counted as ignored.
    for (const Case& c : {Case{AfterReset::BootLoader, 0, true}, Case{AfterReset::Application, 1, false},
                          Case{AfterReset::BootLoaderReportingApplication, 1, true}}) {
        DeviceConfig config = Config();
        config.faults.afterReset = c.after;
        Use(config);
        Send(kReset);
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(Send(Write(0, {1})).size(), c.takesWrites ? 1u : 0u);
        EXPECT_EQ(device().received().boot.ignored, c.takesWrites ? 0u : 1u);
        EXPECT_EQ(device().received().resets, 1u);
    }
}

TEST_F(Device, LoaderAcknowledgesWritesKeepsTheImageAndGoStartsTheApplication) {
    EXPECT_TRUE(Send(Write(0, {1, 2, 3})).empty());  // the application does not take boot packets
    Send(kReset);
    const auto acks = Send(Write(0x08000100, std::vector<uint8_t>(1000, 0xA5)));
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].bytes, BuildBootAck(kMac, kHost, BootAckFault::None));
    // This write starts where the first ended, so the image keeps both as one region of 1005 bytes
    // at 0x08000100.
    ASSERT_EQ(Send(Write(0x08000100 + 1000, {1, 2, 3, 4, 5})).size(), 1u);
    // A loader that took writes waits for BOOT_GO however long it takes.
    now += 60000;
    EXPECT_EQ(Status(), 0);
    // BOOT_GO gets no reply; the next ID query already finds the application.
    EXPECT_TRUE(Send(Go(0x01000800)).empty());
    EXPECT_EQ(Status(), 1);

    const auto& boot = device().received().boot;
    EXPECT_EQ(boot.writes, 2u);
    EXPECT_EQ(boot.acksSent, 2u);
    ASSERT_EQ(boot.writeLog.size(), 2u);
    EXPECT_EQ(boot.writeLog[1].address, 0x08000100u + 1000);
    EXPECT_EQ(boot.writeLog[1].length, 5);
    EXPECT_EQ(boot.writeLog[1].headerLength, 15);
    EXPECT_EQ(boot.gos, 1u);
    ASSERT_TRUE(boot.lastGo);
    EXPECT_EQ(boot.lastGo->value, 12u);
    EXPECT_EQ(boot.lastGo->start, 0x01000800u);
    ASSERT_EQ(boot.image.regions().size(), 1u);
    std::vector<uint8_t> expected(1000, 0xA5);
    expected.insert(expected.end(), {1, 2, 3, 4, 5});
    EXPECT_EQ(boot.image.regions().at(0x08000100), expected);
}

TEST_F(Device, ABrokenWriteIsNeitherStoredNorAcknowledged) {
    Send(kReset);
    auto frame = Write(0, {1, 2, 3});
    // 20 header bytes, five boot bytes before the operands and seven operands put the checksum at
    // 32.
    frame[32] ^= 0xFF;  // its checksum
    EXPECT_TRUE(Send(frame).empty());
    EXPECT_EQ(device().received().boot.rejected, 1u);
    EXPECT_EQ(device().received().boot.image.size(), 0u);
}

TEST_F(Device, ADeviceWithoutApplicationStaysInItsLoaderUntilGo) {
    DeviceConfig config = Config();
    config.identity.status = 0;
    Use(config);
    // With status 0 the 5000-tick wait does not end the loader, even 600000 ticks later.
    now += 600000;
    EXPECT_EQ(Status(), 0);
    Send(Go(0));
    EXPECT_EQ(Status(), 1);
}

TEST_F(Device, GoThatNeverReturns) {
    DeviceConfig config = Config();
    config.faults.stayInBootLoaderAfterGo = true;
    Use(config);
    Send(kReset);
    Send(Go(0));
    now += 600000;
    EXPECT_EQ(Status(), 0);
    EXPECT_EQ(device().received().boot.gos, 1u);
    Send(kReset);  // only a reset gets it out
    // The usual 5000-tick wait after the reset then starts the application.
    now += 5000;
    EXPECT_EQ(Status(), 1);
}

TEST_F(Device, AcknowledgmentKnobsCountDown) {
    DeviceConfig config = Config();
    config.faults.dropBootAcks = 1;
    config.faults.corruptBootAcks = 2;
    config.faults.corruptBootAck = BootAckFault::Marker;
    Use(config);
    Send(kReset);
    // The drop count of 1 swallows the first ack; the second write uses one of the two corrupt
    // counts.
    EXPECT_TRUE(Send(Write(0, {1})).empty());
    const auto spoiled = Send(Write(0, {1}));
    ASSERT_EQ(spoiled.size(), 1u);
    EXPECT_EQ(spoiled[0].bytes, BuildBootAck(kMac, kHost, BootAckFault::Marker));

    config.faults.goodAckAfterCorrupt = true;
    // Reconfiguring with no change named keeps what is left of the counts, so the remaining
    // corrupt count spoils this ack and goodAckAfterCorrupt adds a good one after it.
    simulator.Reconfigure(device(), config, {}, nullptr);
    const auto both = Send(Write(0, {1}));
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].bytes, BuildBootAck(kMac, kHost, BootAckFault::Marker));
    EXPECT_EQ(both[1].bytes, BuildBootAck(kMac, kHost, BootAckFault::None));
    EXPECT_EQ(Send(Write(0, {1})).size(), 1u);  // both counts used up

    // Naming a count in a change arms it again.
    simulator.Reconfigure(device(), config, {.droppedAcks = true}, nullptr);
    EXPECT_TRUE(Send(Write(0, {1})).empty());
    const auto& boot = device().received().boot;
    // The first and fifth writes lost their acks, the second and third got spoiled ones, and the
    // third and fourth got good ones; acksSent counts only the good.
    EXPECT_EQ(boot.writes, 5u);
    EXPECT_EQ(boot.acksDropped, 2u);
    EXPECT_EQ(boot.acksCorrupted, 2u);
    EXPECT_EQ(boot.acksSent, 2u);
}

TEST_F(Device, WrongIpEcho) {
    const IpSettings wanted{{198, 18, 1, 50}, {255, 255, 0, 0}, {198, 18, 1, 254}};
    std::vector<uint8_t> payload(wanted.address.begin(), wanted.address.end());
    payload.insert(payload.end(), wanted.mask.begin(), wanted.mask.end());
    payload.insert(payload.end(), wanted.gateway.begin(), wanted.gateway.end());
    for (bool rightAfter : {false, true}) {
        DeviceConfig config = Config();
        config.faults.wrongIpEcho = IpEchoFault::Gateway;
        config.faults.rightIpEchoAfterWrong = rightAfter;
        Use(config);
        // Gateway spoils only the gateway in the first echo; rightIpEchoAfterWrong adds a second,
        // correct echo.
        const auto echoes = Send(Request(kAdminIpInfoSet, payload));
        ASSERT_EQ(echoes.size(), rightAfter ? 2u : 1u);
        const auto wrong = ReadIpSettings(echoes[0].bytes);
        EXPECT_EQ(wrong->address, wanted.address);
        EXPECT_EQ(wrong->mask, wanted.mask);
        EXPECT_NE(wrong->gateway, wanted.gateway);
        if (rightAfter) {
            EXPECT_EQ(ReadIpSettings(echoes[1].bytes), wanted);
        }
        EXPECT_EQ(device().config().storedIp, wanted);  // stored as sent, whatever the echo says
    }
}

TcpMessage Message(uint8_t command, uint8_t sequence, uint32_t value, std::vector<uint8_t> data = {}) {
    // The length field is 8 plus the data size; for kTcpLoad the value is the byte offset of the
    // data.
    return TcpMessage{command, sequence, static_cast<uint16_t>(8 + data.size()), value, std::move(data)};
}

TEST_F(Device, TcpQueryAnswersWithTheCurrentSettings) {
    DeviceConfig config = Config();
    config.currentIp = {{198, 18, 1, 77}, {255, 255, 0, 0}, {198, 18, 0, 1}};
    config.identity.variant = 2;
    config.identity.security = 4;
    config.tcpResetBeforeLoad = 1;
    Use(config);
    TcpSession session;
    const auto outcome = device().HandleTcp(Message(kTcpQuery, 1, 0), session, now);
    ASSERT_TRUE(outcome.reply);
    // Built from the configured current settings, software text and MAC, with 1, 2 and 4 matching
    // tcpResetBeforeLoad, variant and security as set above.
    TcpQueryFields fields{config.currentIp, "Ravelink 3.07 05/12", kMac, 1, 2, 4};
    EXPECT_EQ(*outcome.reply, BuildTcpQueryReply(fields));
    EXPECT_FALSE(outcome.close);

    config.faults.tcpReplySize = 300;
    simulator.Reconfigure(device(), config, {}, nullptr);
    // tcpReplySize forces the reply to 300 bytes; queries counts both.
    EXPECT_EQ(device().HandleTcp(Message(kTcpQuery, 1, 0), session, now).reply->size(), 300u);
    EXPECT_EQ(device().received().tcp.queries, 2u);
}

TEST_F(Device, TcpResetRestartsTheDeviceAndEndsTheConnection) {
    TcpSession session;
    const auto outcome = device().HandleTcp(Message(kTcpReset, 1, 0), session, now);
    EXPECT_FALSE(outcome.reply);
    EXPECT_TRUE(outcome.close);
    EXPECT_EQ(device().received().tcp.resets, 1u);
    // A TCP reset makes the stored settings current again and leaves the device in its boot
    // loader.
    EXPECT_EQ(device().config().currentIp, kStored);
    EXPECT_EQ(Status(), 0);
}

TEST_F(Device, TcpLoadAssemblesTheImageAndChecksSequenceAndOffsets) {
    // 300 blocks wrap the sequence byte; the last holds 17 bytes.
    TcpSession session;
    std::vector<uint8_t> expected;
    // Sequences wrap after 255 (block 256 sends 0) while the offset is 1400 × block; the image is
    // 299 × 1400 + 17 = 418617 bytes.
    for (uint32_t block = 0; block < 300; ++block) {
        std::vector<uint8_t> data(block == 299 ? 17 : 1400, static_cast<uint8_t>(block));
        expected.insert(expected.end(), data.begin(), data.end());
        device().HandleTcp(Message(kTcpLoad, static_cast<uint8_t>(block), 1400 * block, data), session, now);
    }
    // GOTO's sequence 300 wraps to 44, which is what gotoSequence records.
    device().HandleTcp(Message(kTcpGoto, static_cast<uint8_t>(300), 0), session, now);
    // A reference to the device's live counters, so the checks below see what later sessions
    // change.
    const auto& tcp = device().received().tcp;
    EXPECT_EQ(tcp.loadMessages, 300u);
    EXPECT_EQ(tcp.sequenceErrors, 0u);
    EXPECT_EQ(tcp.offsetErrors, 0u);
    EXPECT_EQ(tcp.gotoSequence, 44);
    ASSERT_EQ(tcp.image.regions().size(), 1u);
    EXPECT_EQ(tcp.image.regions().at(0), expected);

    // A new connection starts a new image; one that only says GOTO loads nothing. Wrong numbers are counted.
    TcpSession second;
    // A new session with only GOTO empties the image and records sequence 0.
    device().HandleTcp(Message(kTcpGoto, 0, 0), second, now);
    EXPECT_EQ(tcp.image.size(), 0u);
    EXPECT_EQ(tcp.gotoSequence, 0);
    TcpSession third;
    // Of the two sequence numbers 1, one is counted as an error, and offset 5 after two stored
    // bytes is the offset error; both pieces are still stored, apart, as two regions.
    device().HandleTcp(Message(kTcpLoad, 1, 0, {1, 2}), third, now);
    device().HandleTcp(Message(kTcpLoad, 1, 5, {3}), third, now);
    EXPECT_EQ(tcp.sequenceErrors, 1u);
    EXPECT_EQ(tcp.offsetErrors, 1u);
    // No GOTO came on this connection, so gotoSequence is empty again.
    EXPECT_FALSE(tcp.gotoSequence);
    EXPECT_EQ(tcp.image.regions().size(), 2u);
}

}  // namespace
}  // namespace ks::sim
