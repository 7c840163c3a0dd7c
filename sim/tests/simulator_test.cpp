/*
 * Exercises the admin-frame simulator through whole frames built here, with no network involved.
 * Each test builds a fleet of device configs, passes request bytes to HandleFrame, and checks both
 * the replies it returns and the per-device counters kept in received(). Requests are laid out as
 * destination MAC, the host's source MAC, an eight-byte header carrying the payload size at offset
 * 17 and the command at offset 19, then the payload. Fault knobs, reconfiguration and fleet
 * membership are checked the same way, because they only show up in later HandleFrame results.
 */
#include "simulator.h"

#include <gtest/gtest.h>

namespace ks::sim {
namespace {

// Every request carries this as its source MAC, so replies are expected to be addressed back to it
// and lastRequester to equal it.
const Mac kHost{0x02, 0, 0, 0, 0, 0x0A};
const Mac kFirst{0x00, 0x06, 0x77, 0x15, 0x00, 0x01};
const Mac kSecond{0x00, 0x06, 0x77, 0x20, 0x00, 0x02};
const IpSettings kStored{{198, 18, 1, 10}, {255, 255, 255, 0}, {198, 18, 1, 1}};
const IpSettings kCurrent{{169, 254, 0, 5}, {255, 255, 0, 0}, {0, 0, 0, 0}};

// The stored and current IP settings differ on purpose, so a test can tell which of them a reply
// or a reset used.
DeviceConfig Device(const Mac& mac) {
    DeviceConfig config;
    config.mac = mac;
    config.modelRow = ModelRowOfMac(mac);
    config.storedIp = kStored;
    config.currentIp = kCurrent;
    return config;
}

// Offsets follow from the appends: MAC bytes at 0-11, the header at 12-19 with payload size at 17
// and command at 19, payload from 20.
std::vector<uint8_t> Request(const Mac& destination, uint8_t command, std::vector<uint8_t> payload = {}) {
    std::vector<uint8_t> frame(destination.begin(), destination.end());
    frame.insert(frame.end(), kHost.begin(), kHost.end());
    frame.insert(frame.end(),
                 {0x11, 0xFE, 0xAA, 0x00, 0x01, static_cast<uint8_t>(payload.size()), 0x00, command});
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

std::vector<uint8_t> IdQuery(const Mac& destination) {
    return Request(destination, kAdminIdQuery, {2, 0, 0, 0, 0, 0x0A, 1});
}

// The payload is 12 bytes (address, mask, gateway), so a full set frame is 32 bytes long.
std::vector<uint8_t> IpSet(const Mac& destination, const IpSettings& settings) {
    std::vector<uint8_t> payload(settings.address.begin(), settings.address.end());
    payload.insert(payload.end(), settings.mask.begin(), settings.mask.end());
    payload.insert(payload.end(), settings.gateway.begin(), settings.gateway.end());
    return Request(destination, kAdminIpInfoSet, payload);
}

// Bytes 6-11 of a reply are its source MAC, which tells which device answered.
Mac SourceOf(const OutgoingFrame& frame) {
    Mac mac{};
    std::copy_n(frame.bytes.begin() + 6, 6, mac.begin());
    return mac;
}

TEST(Simulator, BroadcastQueryIsAnsweredByEveryDeviceInFleetOrder) {
    // The fleet is given in reverse MAC order, so reply order proving kSecond first shows replies
    // follow fleet order, not MAC order.
    Simulator simulator({Device(kSecond), Device(kFirst)});
    const auto replies = simulator.HandleFrame(IdQuery(kBroadcastMac));
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(SourceOf(replies[0]), kSecond);
    EXPECT_EQ(SourceOf(replies[1]), kFirst);
    // A reply's first six bytes are its destination, which must be the requester that sent the
    // query.
    EXPECT_EQ(std::vector<uint8_t>(replies[0].bytes.begin(), replies[0].bytes.begin() + 6),
              std::vector<uint8_t>(kHost.begin(), kHost.end()));
    EXPECT_EQ(simulator.Find(kFirst)->received().idQueries, 1u);
    EXPECT_EQ(simulator.Find(kFirst)->received().lastRequester, kHost);
}

TEST(Simulator, FramesForAnotherMacAreIgnored) {
    Simulator simulator({Device(kFirst), Device(kSecond)});
    const auto directed = simulator.HandleFrame(IdQuery(kSecond));
    ASSERT_EQ(directed.size(), 1u);
    EXPECT_EQ(SourceOf(directed[0]), kSecond);
    // The MAC differs from kFirst only in its last byte and matches no device, so nobody answers.
    EXPECT_TRUE(simulator.HandleFrame(IdQuery({0x00, 0x06, 0x77, 0x15, 0x00, 0x99})).empty());
    EXPECT_EQ(simulator.Find(kFirst)->received().idQueries, 0u);
    // A frame addressed to another device is not counted as ignored by this one; ignored only
    // counts frames the device itself received.
    EXPECT_EQ(simulator.Find(kFirst)->received().ignored, 0u);
}

TEST(Simulator, FramesThatAreNotAdminFramesAreIgnored) {
    Simulator simulator({Device(kFirst)});
    auto frame = IdQuery(kBroadcastMac);
    // Offset 16 holds 1 in every request built here; setting it to 2 makes the frame no longer an
    // admin frame.
    frame[16] = 2;
    EXPECT_TRUE(simulator.HandleFrame(frame).empty());
    const auto query = IdQuery(kBroadcastMac);
    // Nineteen bytes stop just before the command byte at offset 19, so the frame is too short to
    // handle.
    EXPECT_TRUE(simulator.HandleFrame(std::span(query).first(19)).empty());
}

TEST(Simulator, IpInfoGetAndGetCurAnswerStoredAndCurrentSettings) {
    Simulator simulator({Device(kFirst)});
    // The get is answered even though its 12-byte payload is all zeros.
    const auto stored = simulator.HandleFrame(Request(kFirst, kAdminIpInfoGet, std::vector<uint8_t>(12)));
    const auto current = simulator.HandleFrame(Request(kFirst, kAdminIpInfoGetCur));
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(stored[0].bytes[19], kAdminIpInfoGet);
    EXPECT_EQ(ReadIpSettings(stored[0].bytes), kStored);
    EXPECT_EQ(current[0].bytes[19], kAdminIpInfoGetCur);
    EXPECT_EQ(ReadIpSettings(current[0].bytes), kCurrent);
    // Settings are asked of one device at a time, never by broadcast.
    EXPECT_TRUE(simulator.HandleFrame(Request(kBroadcastMac, kAdminIpInfoGet)).empty());
    const auto& received = simulator.Find(kFirst)->received();
    EXPECT_EQ(received.ipInfoGets, 1u);
    EXPECT_EQ(received.ipInfoGetCurs, 1u);
    // The broadcast get reached the device and was refused, so it shows up here as the one ignored
    // frame.
    EXPECT_EQ(received.ignored, 1u);
}

TEST(Simulator, IpInfoSetStoresEchoesAndIsRecorded) {
    Simulator simulator({Device(kFirst)});
    const IpSettings wanted{{198, 18, 2, 20}, {255, 255, 0, 0}, {198, 18, 2, 1}};
    const auto replies = simulator.HandleFrame(IpSet(kFirst, wanted));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].bytes[19], kAdminIpInfoSet);
    EXPECT_EQ(ReadIpSettings(replies[0].bytes), wanted);
    const SimDevice& device = *simulator.Find(kFirst);
    EXPECT_EQ(device.config().storedIp, wanted);
    // A set changes only the stored settings; current ones stay as they were until a reset.
    EXPECT_EQ(device.config().currentIp, kCurrent);
    EXPECT_EQ(device.received().ipSettingsSet, std::vector<IpSettings>{wanted});

    // A set frame too short to hold the settings changes nothing.
    auto shortFrame = IpSet(kFirst, kStored);
    // 32 bytes down to 31 leaves the last gateway byte missing.
    shortFrame.resize(31);
    EXPECT_TRUE(simulator.HandleFrame(shortFrame).empty());
    EXPECT_EQ(device.config().storedIp, wanted);
}

TEST(Simulator, ResetIsRecordedAndAppliesStoredSettings) {
    Simulator simulator({Device(kFirst), Device(kSecond)});
    EXPECT_TRUE(
        simulator.HandleFrame(Request(kBroadcastMac, kAdminReset, {0x55, 0x55, 0, 0, 0, 0, 0})).empty());
    // Only the second payload byte differs from the broadcast reset, and kSecond counts this frame
    // as ignored, not as a second reset.
    EXPECT_TRUE(simulator.HandleFrame(Request(kSecond, kAdminReset, {0x55, 0x00, 0, 0, 0, 0, 0})).empty());
    for (const Mac& mac : {kFirst, kSecond}) {
        const SimDevice& device = *simulator.Find(mac);
        EXPECT_EQ(device.received().resets, 1u);
        // After the reset, current settings equal what was stored, for both devices.
        EXPECT_EQ(device.config().currentIp, kStored);
    }
    EXPECT_EQ(simulator.Find(kSecond)->received().ignored, 1u);
}

TEST(Simulator, FaultKnobs) {
    DeviceConfig silent = Device(kFirst);
    silent.faults.silent = true;
    DeviceConfig slow = Device(kSecond);
    slow.faults.replyDelayMs = 250;
    slow.faults.truncateReply = 40;
    // With two replies dropped, the first two broadcast queries get no answer from either device,
    // and the third gets only kSecond's.
    slow.faults.dropFirstReplies = 2;
    Simulator simulator({silent, slow});

    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(simulator.HandleFrame(IdQuery(kBroadcastMac)).empty());
    const auto replies = simulator.HandleFrame(IdQuery(kBroadcastMac));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(SourceOf(replies[0]), kSecond);
    EXPECT_EQ(replies[0].delayMs, 250u);
    EXPECT_EQ(replies[0].bytes.size(), 40u);
    EXPECT_EQ(replies[0].bytes[17], 0x1C);  // the length field still tells the whole reply

    const SimDevice& quiet = *simulator.Find(kFirst);
    // A silent device still counts each query it receives, but never sends a reply.
    EXPECT_EQ(quiet.received().idQueries, 3u);
    EXPECT_EQ(quiet.received().repliesSent, 0u);
    const SimDevice& dropping = *simulator.Find(kSecond);
    EXPECT_EQ(dropping.received().repliesDropped, 2u);
    // Dropped replies are not counted as sent: two dropped and one sent across three queries.
    EXPECT_EQ(dropping.received().repliesSent, 1u);
}

TEST(Simulator, DropCountRestartsOnlyWhenAsked) {
    DeviceConfig config = Device(kFirst);
    config.faults.dropFirstReplies = 1;
    Simulator simulator({config});
    EXPECT_TRUE(simulator.HandleFrame(IdQuery(kFirst)).empty());
    EXPECT_EQ(simulator.HandleFrame(IdQuery(kFirst)).size(), 1u);

    SimDevice& device = *simulator.Find(kFirst);
    std::string error;
    // Reconfiguring with default options keeps the drop count already spent, so the next query is
    // still answered.
    ASSERT_TRUE(simulator.Reconfigure(device, device.config(), {}, &error));
    EXPECT_EQ(simulator.HandleFrame(IdQuery(kFirst)).size(), 1u);
    // Setting replies in the options restarts the count, so the next reply is dropped again.
    ASSERT_TRUE(simulator.Reconfigure(device, device.config(), {.replies = true}, &error));
    EXPECT_TRUE(simulator.HandleFrame(IdQuery(kFirst)).empty());
}

TEST(Simulator, AddRefusesDuplicates) {
    DeviceConfig first = Device(kFirst);
    first.labAddress = Ipv4{198, 18, 1, 10};
    Simulator simulator({first});
    std::string error;
    EXPECT_FALSE(simulator.Add(Device(kFirst), &error));
    // The error names the clashing MAC in colon-separated hex form.
    EXPECT_NE(error.find("00:06:77:15:00:01"), std::string::npos);
    DeviceConfig second = Device(kSecond);
    second.labAddress = first.labAddress;
    // A second device may not share another's lab address even when its MAC is new.
    EXPECT_FALSE(simulator.Add(second, &error));
    second.labAddress = Ipv4{198, 18, 1, 11};
    EXPECT_TRUE(simulator.Add(second, &error));
    EXPECT_TRUE(simulator.Remove(kFirst));
    // Removing a MAC that is no longer present reports false.
    EXPECT_FALSE(simulator.Remove(kFirst));
    EXPECT_EQ(simulator.devices().size(), 1u);
}

}  // namespace
}  // namespace ks::sim
