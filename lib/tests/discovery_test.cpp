// The sweeps, the MAC list and the default adapter against a scripted frame service.
#include "discovery.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "device_cache.h"
#include "fake_frame_service.h"
#include "kslib.h"
#include "port.h"
#include "test_frames.h"

namespace ks::lib {
namespace {

using testing::Bytes;
using testing::FakeFrameService;
using testing::Frame;
using testing::MacBytes;

// Quiet windows of 50 ms keep the silent cases short; the lab tests run the protocol's own times.
const bool kShortWaits = (::setenv("KSLIB_TIME_SCALE", "0.1", 1), true);

// Respond addresses each reply to the MAC of the adapter that was queried: nic0 for index 0 and
// nic1 otherwise.
const MacBytes kNic0 = {0x02, 0x00, 0x00, 0x00, 0x00, 0x10};
const MacBytes kNic1 = {0x02, 0x00, 0x00, 0x00, 0x00, 0x11};

// The stored and current settings differ in address, mask and gateway, so a record shows which
// reply filled which field. answersIp false leaves both IP queries unanswered.
struct SimDevice {
    MacBytes mac;
    uint8_t variant = 0;
    std::string software = "FW 1.0";
    uint8_t security = 0;
    Bytes stored = {198, 18, 0, 10, 255, 255, 0, 0, 198, 18, 0, 1};
    Bytes current = {198, 18, 0, 11, 255, 255, 255, 0, 198, 18, 0, 2};
    bool answersIp = true;
    std::size_t cutReplyTo = 0;  // 0: whole reply
};

class DiscoveryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // kShortWaits is true once its initializer has set KSLIB_TIME_SCALE to 0.1, and checking
        // it here ties every test to that setting.
        ASSERT_TRUE(kShortWaits);
        service_.Export();
        // Indices 0 and 1 here are the keys of Serve's map.
        service_.SetAdapters({{"nic0", kNic0}, {"nic1", kNic1}});
        // The default index and the device cache outlive a test, so both are reset before the next
        // sweep.
        KSMacSetDefaultNicIndex(-1);
        DeviceCacheClear();
    }

    // The devices answering on each adapter; the service thread gets its own copy.
    void Serve(std::map<int, std::vector<SimDevice>> devices) {
        service_.SetResponder([devices = std::move(devices)](int adapter, const Frame& written) {
            return Respond(devices, adapter, written);
        });
    }

    // Byte 19 of the written frame selects the answer. Identity query 0x02 draws a reply from
    // every device on the adapter, cut to cutReplyTo bytes when set. 0x21 and 0x25 draw a reply
    // only from the device whose MAC fills the frame's first six bytes, with stored settings for
    // 0x21 and current ones for 0x25.
    static std::vector<Frame> Respond(const std::map<int, std::vector<SimDevice>>& devices, int adapter,
                                      const Frame& written) {
        std::vector<Frame> replies;
        const MacBytes requester = adapter == 0 ? kNic0 : kNic1;
        const auto found = devices.find(adapter);
        if (found == devices.end()) {
            return replies;
        }
        for (const SimDevice& device : found->second) {
            if (written[19] == 0x02) {
                Bytes reply =
                    testing::IdReply(requester, device.mac, device.variant, device.software, device.security);
                if (device.cutReplyTo) {
                    reply.resize(device.cutReplyTo);
                }
                replies.push_back(reply);
            } else if ((written[19] == 0x21 || written[19] == 0x25) && device.answersIp &&
                       std::equal(device.mac.begin(), device.mac.end(), written.begin())) {
                replies.push_back(testing::IpReply(requester, device.mac, written[19],
                                                   written[19] == 0x21 ? device.stored : device.current));
            }
        }
        return replies;
    }

    // Collects the frames written across all calls of the test whose byte 19 equals command.
    // Frames under 20 bytes have no such byte and are skipped.
    std::vector<Bytes> WrittenWithCommand(uint8_t command) {
        std::vector<Bytes> out;
        for (const auto& w : service_.Written()) {
            if (w.frame.size() >= 20 && w.frame[19] == command) {
                out.push_back(w.frame);
            }
        }
        return out;
    }

    FakeFrameService service_;
};

// Row 0x15 is discoverable, row 0x02 is not; 00:06:77 is the vendor prefix.
const MacBytes kDevA = {0x00, 0x20, 0x4A, 0x15, 0x00, 0x01};
const MacBytes kDevB = {0x00, 0x20, 0x4A, 0x02, 0x00, 0x02};
const MacBytes kDevC = {0x00, 0x06, 0x77, 0x15, 0x00, 0x03};

std::vector<MacBytes> Macs(const KSAllInfo* records, uint32_t count) {
    std::vector<MacBytes> out;
    for (uint32_t i = 0; i < count; ++i) {
        MacBytes mac;
        std::memcpy(mac.data(), records[i].mac, 6);
        out.push_back(mac);
    }
    return out;
}

TEST_F(DiscoveryTest, RecordBytesFromIdentityAndBothIpAnswers) {
    Serve({{0, {SimDevice{kDevA, 0, "Ravelink 2.4", 0x0C}}}});
    KSAllInfo records[4];
    uint32_t count = 99;
    ASSERT_EQ(KSMacGetAllInfoForAllDevices(4, records, 4, &count, 0), KS_STATUS_ANSWERED);
    ASSERT_EQ(count, 1u);

    // The expected fields are read from the very reply the device sends. Status is at 26, variant
    // at 29 and the word at 30 to 33. appType is read little-endian from 36 and 37, the boot
    // version from 39 and 40, and the application version from 44 and 45.
    const Bytes reply = testing::IdReply(kNic0, kDevA, 0, "Ravelink 2.4", 0x0C);
    KSAllInfo expected;
    // The whole struct is zeroed, padding included, because the check is a memcmp of the entire
    // struct.
    std::memset(&expected, 0, sizeof expected);
    std::memcpy(expected.mac, kDevA.data(), 6);
    expected.status = reply[26];
    std::memcpy(expected.idWord30, &reply[30], 4);
    expected.idByte34 = reply[34];
    expected.idByte35 = reply[35];
    expected.appType = uint16_t(reply[36] | reply[37] << 8);
    expected.idByte38 = reply[38];
    expected.bootMajor = reply[39];
    expected.bootMinor = reply[40];
    expected.appMajor = reply[44];
    expected.appMinor = reply[45];
    expected.ipValid = 1;
    const SimDevice sim{};
    std::memcpy(expected.ipAddr, sim.stored.data(), 12);
    expected.curIpValid = 1;
    std::memcpy(expected.curIpAddr, sim.current.data(), 12);
    std::strcpy(expected.software, "Ravelink 2.4");
    expected.variant = reply[29];
    expected.security = 0x0C;
    EXPECT_EQ(0, std::memcmp(&records[0], &expected, sizeof expected));
    // records was never initialised, so these checks need the call itself to zero every entry past
    // count.
    for (int i = 1; i < 4; ++i) {
        const KSAllInfo zero{};
        EXPECT_EQ(0, std::memcmp(&records[i], &zero, sizeof zero)) << i;
    }
    // The IP phase asks with 20-byte frames, stored then current settings.
    const auto get = WrittenWithCommand(0x21);
    const auto getCur = WrittenWithCommand(0x25);
    // Exactly one stored-settings query and one current-settings query go to the single device.
    ASSERT_EQ(get.size(), 1u);
    ASSERT_EQ(getCur.size(), 1u);
    EXPECT_EQ(get[0].size(), 20u);
}

TEST_F(DiscoveryTest, FlagsSelectReplies) {
    // A and B answer on nic0 with variants 0 and 1, and C answers on nic1 with variant 1.
    Serve({{0, {SimDevice{kDevA, 0}, SimDevice{kDevB, 1}}}, {1, {SimDevice{kDevC, 1}}}});
    struct Case {
        uint32_t flags;
        std::vector<MacBytes> macs;
    };
    // Combined flags keep the devices common to each flag's list. 0x01 keeps {A, C} and 0x04 keeps
    // {B, C}, so 0x01 | 0x04 keeps only C.
    const Case cases[] = {
        {0x00, {kDevA, kDevB, kDevC}}, {0x01, {kDevA, kDevC}}, {0x20, {kDevC}},
        {0x04, {kDevB, kDevC}},        {0x08, {kDevA}},        {0x01 | 0x04, {kDevC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        KSAllInfo records[8];
        uint32_t count = 0;
        // 0x02 skips the IP queries. EXPECT rather than ASSERT lets the later cases still run
        // after one fails.
        EXPECT_EQ(KSMacGetAllInfoForAllDevices(4, records, 8, &count, c.flags | 0x02), KS_STATUS_ANSWERED);
        EXPECT_EQ(Macs(records, count), c.macs);
    }
}

TEST_F(DiscoveryTest, CurrentOnlyFlagAndSkippedIpPhase) {
    Serve({{0, {SimDevice{kDevA}}}});
    KSAllInfo records[2];
    uint32_t count = 0;
    // 0x11 writes no 0x21 frame and one 0x25 frame.
    ASSERT_EQ(KSMacGetAllInfoForAllDevices(4, records, 2, &count, 0x11), KS_STATUS_ANSWERED);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(records[0].ipValid, 0);
    EXPECT_EQ(records[0].curIpValid, 1);
    EXPECT_TRUE(WrittenWithCommand(0x21).empty());
    EXPECT_EQ(WrittenWithCommand(0x25).size(), 1u);

    // Under 0x02 both valid flags clear. The 0x25 tally, which spans both calls, stays at one.
    ASSERT_EQ(KSMacGetAllInfoForAllDevices(4, records, 2, &count, 0x02), KS_STATUS_ANSWERED);
    EXPECT_EQ(records[0].ipValid, 0);
    EXPECT_EQ(records[0].curIpValid, 0);
    EXPECT_EQ(WrittenWithCommand(0x25).size(), 1u);
}

TEST_F(DiscoveryTest, DeviceThatDoesNotAnswerIpKeepsItsFieldsZero) {
    SimDevice mute{kDevA};
    mute.answersIp = false;
    Serve({{0, {mute}}});
    KSAllInfo records[1];
    uint32_t count = 0;
    // The device still counts as answering, with both valid flags and the address bytes zero.
    ASSERT_EQ(KSMacGetAllInfoForAllDevices(4, records, 1, &count, 0), KS_STATUS_ANSWERED);
    EXPECT_EQ(records[0].ipValid, 0);
    EXPECT_EQ(records[0].curIpValid, 0);
    const uint8_t zero[12] = {};
    EXPECT_EQ(0, std::memcmp(records[0].ipAddr, zero, 12));
}

TEST_F(DiscoveryTest, AllDroppedByVariantStillAnswered) {
    Serve({{0, {SimDevice{kDevA, 1}}}});
    KSAllInfo records[2];
    uint32_t count = 7;
    // Filtering out every answering device still reports ANSWERED, with count set from 7 to 0.
    EXPECT_EQ(KSMacGetAllInfoForAllDevices(4, records, 2, &count, 0x01 | 0x08), KS_STATUS_ANSWERED);
    EXPECT_EQ(count, 0u);
}

TEST_F(DiscoveryTest, ReplyOfFortyBytesCountsButIsNotStored) {
    SimDevice shortReply{kDevA};
    // Forty bytes are enough for ANSWERED but not for a record, so count falls to 0. The 44-byte
    // reply in the next test is stored.
    shortReply.cutReplyTo = 40;
    Serve({{0, {shortReply}}});
    KSAllInfo records[2];
    uint32_t count = 7;
    EXPECT_EQ(KSMacGetAllInfoForAllDevices(4, records, 2, &count, 0), KS_STATUS_ANSWERED);
    EXPECT_EQ(count, 0u);
}

// A short reply after a long one must not pick up the long one's bytes still sitting in the receive buffer.
TEST_F(DiscoveryTest, TruncatedReplyReadsNothingBeyondItsBytes) {
    // The long reply is read first, so 200 bytes of 'L' text precede the short reply.
    SimDevice longOne{kDevA, 0, std::string(200, 'L'), 0x0C};
    SimDevice cut{kDevC, 0, "CUT", 0x04};
    cut.cutReplyTo = 44;  // ends inside the extension word: no entry list, no application minor
    Serve({{0, {longOne, cut}}});
    KSAllInfo records[2];
    uint32_t count = 0;
    ASSERT_EQ(KSMacGetAllInfoForAllDevices(4, records, 2, &count, 0x02), KS_STATUS_ANSWERED);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(std::string(records[0].software), std::string(200, 'L'));
    EXPECT_STREQ(records[1].software, "");
    // The 44-byte cut removes the entry list, so the device's 0x04 never reaches the record.
    EXPECT_EQ(records[1].security, 0);
    EXPECT_EQ(records[1].appMajor, 0);
    EXPECT_EQ(records[1].appMinor, 0);
}

TEST_F(DiscoveryTest, EntryListWithOversizedLengthKeepsWhatWasComplete) {
    // The responder answers identity queries on every adapter. In each reply the terminator is
    // replaced by an entry whose length byte, 250, claims far more than the two bytes that follow.
    service_.SetResponder([](int, const Frame& written) {
        std::vector<Frame> replies;
        if (written[19] == 0x02) {
            Bytes reply = testing::IdReply(kNic0, kDevA, 0, "OK", 0x04);
            reply.resize(reply.size() - 1);  // drop the terminator entry
            reply.insert(reply.end(), {1, 250, 'X', 'Y'});
            replies.push_back(reply);
        }
        return replies;
    });
    KSAllInfo records[1];
    uint32_t count = 0;
    ASSERT_EQ(KSMacGetAllInfoForAllDevices(4, records, 1, &count, 0x02), KS_STATUS_ANSWERED);
    ASSERT_EQ(count, 1u);
    // The complete entries before the bad one still give software "OK" and security 0x04.
    EXPECT_STREQ(records[0].software, "OK");
    EXPECT_EQ(records[0].security, 0x04);
}

TEST_F(DiscoveryTest, MaxCountReachedOnTheFirstAdapterStillQueriesTheNext) {
    Serve({{0, {SimDevice{kDevA}, SimDevice{kDevB}}}, {1, {SimDevice{kDevC}}}});
    KSAllInfo records[1];
    uint32_t count = 0;
    // One record's room against three devices stops count at 1, yet nic1 still receives its
    // identity query.
    ASSERT_EQ(KSMacGetAllInfoForAllDevices(4, records, 1, &count, 0x02), KS_STATUS_ANSWERED);
    EXPECT_EQ(count, 1u);
    int queriesOnNic1 = 0;
    for (const auto& w : service_.Written()) {
        queriesOnNic1 += (w.adapter == 1 && w.frame[19] == 0x02) ? 1 : 0;
    }
    EXPECT_EQ(queriesOnNic1, 1);
}

TEST_F(DiscoveryTest, WithoutRecordsRepliesAreOnlyCounted) {
    Serve({{1, {SimDevice{kDevC}}}});
    uint32_t count = 5;
    // With no buffer and zero capacity, replies are only counted: count goes from 5 to 0 and the
    // status is still ANSWERED.
    EXPECT_EQ(KSMacGetAllInfoForAllDevices(4, nullptr, 0, &count, 0), KS_STATUS_ANSWERED);
    EXPECT_EQ(count, 0u);
}

TEST_F(DiscoveryTest, NothingAnswering) {
    KSAllInfo records[2];
    // The 0xEE fill shows that the failing call still zeroes every entry it was given.
    std::memset(records, 0xEE, sizeof records);
    uint32_t count = 5;
    EXPECT_EQ(KSMacGetAllInfoForAllDevices(4, records, 2, &count, 0x11), KS_STATUS_UNSUCCESSFUL);
    EXPECT_EQ(count, 0u);
    const KSAllInfo zero{};
    EXPECT_EQ(0, std::memcmp(&records[0], &zero, sizeof zero));
    EXPECT_EQ(0, std::memcmp(&records[1], &zero, sizeof zero));
    service_.SetAdapters({});
    EXPECT_EQ(KSMacGetAllInfoForAllDevices(4, records, 2, &count, 0x11), KS_STATUS_UNSUCCESSFUL);
}

TEST_F(DiscoveryTest, UnreachableServiceStatuses) {
    ::setenv("KSDRV_SOCKET", "/nonexistent/ksdrv.sock", 1);
    KSAllInfo records[1];
    KSDeviceAndIpInfo small[1];
    uint32_t count = 5;
    // An absent socket gives DRIVER_UNREACHABLE and a zero count for the full records, but only
    // UNSUCCESSFUL for the 33-byte ones.
    EXPECT_EQ(KSMacGetAllInfoForAllDevices(4, records, 1, &count, 0x11), KS_STATUS_DRIVER_UNREACHABLE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(KSMacGetDeviceAndIpInfoForAllDevices(small, 1, &count, 0), KS_STATUS_UNSUCCESSFUL);
}

TEST_F(DiscoveryTest, DeviceAndIpRecordsAskOnlyStoredSettings) {
    Serve({{0, {SimDevice{kDevA}}}});
    KSDeviceAndIpInfo records[2];
    std::memset(records, 0xEE, sizeof records);
    uint32_t count = 0;
    // Under 0x10 these records still copy the stored address and no 0x25 query is written. The
    // unused second entry is zeroed over its 0xEE fill.
    ASSERT_EQ(KSMacGetDeviceAndIpInfoForAllDevices(records, 2, &count, 0x10), KS_STATUS_ANSWERED);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(records[0].ipValid, 1);
    EXPECT_EQ(0, std::memcmp(records[0].ipAddr, SimDevice{}.stored.data(), 12));
    EXPECT_TRUE(WrittenWithCommand(0x25).empty());
    const KSDeviceAndIpInfo zero{};
    EXPECT_EQ(0, std::memcmp(&records[1], &zero, sizeof zero));
}

TEST_F(DiscoveryTest, MacListAndItsErrors) {
    uint8_t macs[6 * 4];
    uint32_t count = 9;
    // Null buffer, zero capacity and null count are each refused, and the first call also clears
    // count from 9 to 0. With nothing served, the sweep itself is UNSUCCESSFUL.
    EXPECT_EQ(KSMacGetDeviceMacList(nullptr, 4, &count), KS_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(KSMacGetDeviceMacList(macs, 0, &count), KS_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(KSMacGetDeviceMacList(macs, 4, nullptr), KS_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(KSMacGetDeviceMacList(macs, 4, &count), KS_STATUS_UNSUCCESSFUL);

    Serve({{0, {SimDevice{kDevA}, SimDevice{kDevB}}}, {1, {SimDevice{kDevC}}}});
    // The list holds three devices of six bytes each, in adapter order and then in answer order.
    ASSERT_EQ(KSMacGetDeviceMacList(macs, 4, &count), KS_STATUS_SUCCESS);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(0, std::memcmp(macs, kDevA.data(), 6));
    EXPECT_EQ(0, std::memcmp(macs + 6, kDevB.data(), 6));
    EXPECT_EQ(0, std::memcmp(macs + 12, kDevC.data(), 6));
    // The sweep recorded where each device answered.
    EXPECT_EQ(DeviceCacheLookup(kDevB.data()), 0);
    EXPECT_EQ(DeviceCacheLookup(kDevC.data()), 1);

    // Room for 2 of the 3 found gives NO_MEMORY with count 2.
    EXPECT_EQ(KSMacGetDeviceMacList(macs, 2, &count), KS_STATUS_NO_MEMORY);
    EXPECT_EQ(count, 2u);
}

TEST_F(DiscoveryTest, DefaultNicIndex) {
    EXPECT_EQ(KSMacSetDefaultNicIndex(100), KS_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(KSMacSetDefaultNicIndex(-2), KS_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(KSMacSetDefaultNicIndex(-1), KS_STATUS_SUCCESS);
    EXPECT_EQ(DefaultNicIndex(), -1);
    // Index 1 is accepted once the adapters are enumerated. Index 2 gives DRIVER_UNREACHABLE with
    // two adapters and leaves 1 in place.
    ASSERT_TRUE(EnumerateAdapters());
    EXPECT_EQ(KSMacSetDefaultNicIndex(1), KS_STATUS_SUCCESS);
    EXPECT_EQ(DefaultNicIndex(), 1);
    EXPECT_EQ(KSMacSetDefaultNicIndex(2), KS_STATUS_DRIVER_UNREACHABLE);
    EXPECT_EQ(DefaultNicIndex(), 1);
    EXPECT_EQ(KSMacSetDefaultNicIndex(-1), KS_STATUS_SUCCESS);
    EXPECT_EQ(KSMacGetCurrentAllInfoStructureVersion(), 4u);
}

}  // namespace
}  // namespace ks::lib
