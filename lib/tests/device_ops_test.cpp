// The per-device operations against a scripted frame service: exchanges byte for byte, the device search
// and its cache, the IP-settings echo, the resets.
#include "device_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "device_cache.h"
#include "fake_devices.h"
#include "kslib.h"
#include "platform/trace.h"
#include "port.h"

namespace ks::lib {
namespace {

using testing::Bytes;
using testing::FakeDevice;
using testing::FakeDevices;
using testing::FakeFrameService;
using testing::MacBytes;

// Windows of 50 ms keep the silent cases short; the lab tests run the protocol's own times.
const bool kShortWaits = (::setenv("KSLIB_TIME_SCALE", "0.1", 1), true);

// The two adapters' MACs (nic0, nic1), the simulated device's MAC, and the all-ones broadcast
// address.
const MacBytes kNic0 = {0x02, 0x00, 0x00, 0x00, 0x00, 0x10};
const MacBytes kNic1 = {0x02, 0x00, 0x00, 0x00, 0x00, 0x11};
const MacBytes kDev = {0x00, 0x20, 0x4A, 0x15, 0x00, 0x01};
const MacBytes kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A request as the device sees it: header written out by hand, then the payload.
Bytes Request(const MacBytes& to, const MacBytes& from, uint16_t length, uint8_t command, Bytes payload,
              std::size_t size) {
    // Layout: destination MAC, source MAC, then eight header bytes, then the payload. The header's
    // last three bytes are the length, low byte first at offset 17, and the command at offset 19.
    // The frame is then zero-padded to `size`.
    Bytes frame(to.begin(), to.end());
    frame.insert(frame.end(), from.begin(), from.end());
    frame.insert(frame.end(), {0x11, 0xFE, 0xAA, 0x00, 0x01, uint8_t(length), uint8_t(length >> 8), command});
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.resize(size, 0);
    return frame;
}

// ID query: the asking adapter's MAC plus a 1 as payload, length 7, command 0x02, padded to 27
// bytes.
Bytes IdQuery(const MacBytes& to, const MacBytes& nic) {
    Bytes payload(nic.begin(), nic.end());
    payload.push_back(1);
    return Request(to, nic, 7, 0x02, payload, 27);
}

class DeviceOpsTest : public ::testing::Test {
  protected:
    // Every test starts with two adapters, no pinned adapter (-1) and an empty cache already
    // marked primed, so no priming sweep comes before the first search.
    void SetUp() override {
        ASSERT_TRUE(kShortWaits);
        service_.Export();
        service_.SetAdapters({{"nic0", kNic0}, {"nic1", kNic1}});
        service_.SetResponder(devices_.Responder());
        ASSERT_TRUE(EnumerateAdapters());
        ASSERT_EQ(KSMacSetDefaultNicIndex(-1), KS_STATUS_SUCCESS);
        DeviceCacheClear();
        // As after a priming that heard nothing: the searches below start from an empty cache.
        DeviceCacheMarkPrimed();
    }
    // The default adapter and the trace masks are library-wide, so they are reset here rather than
    // leaking into the next test.
    void TearDown() override {
        KSMacSetDefaultNicIndex(-1);
        ks::platform::SetLibraryTraceMasks({});
    }

    struct Sent {
        int adapter;
        Bytes frame;
    };
    // Frames written since the last call, optionally only one command.
    std::vector<Sent> TakeWritten(int command = -1) {
        const auto all = service_.Written();
        std::vector<Sent> out;
        for (std::size_t i = seen_; i < all.size(); ++i) {
            if (command < 0 || (all[i].frame.size() > 19 && all[i].frame[19] == command)) {
                out.push_back({all[i].adapter, all[i].frame});
            }
        }
        seen_ = all.size();
        return out;
    }

    FakeDevices devices_{{kNic0, kNic1}};
    FakeFrameService service_;
    std::size_t seen_ = 0;
};

TEST_F(DeviceOpsTest, DeviceInfoIsTheReplyPayloadCutToTheBuffer) {
    devices_.Add(FakeDevice{.mac = kDev, .adapter = 1});
    Bytes reply = testing::IdReply(kNic1, kDev);
    reply[26] = 1;
    // Sizes 0, 10 and 1514 show that the copy is min(size, reply length - 20), the payload after
    // the 20-byte header. The 0xEE guard just past the copy shows that nothing more is written.
    for (const uint32_t size : {0u, 10u, 1514u}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> buffer(size + 1, 0xEE);
        uint32_t length = 99;
        ASSERT_EQ(KSMacGetDeviceInfo(kDev.data(), buffer.data(), size, &length), KS_STATUS_SUCCESS);
        const uint32_t expected = std::min<uint32_t>(size, uint32_t(reply.size() - 20));
        ASSERT_EQ(length, expected);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + expected, reply.begin() + 20));
        EXPECT_EQ(buffer[expected], 0xEE);
    }
    EXPECT_EQ(DeviceCacheLookup(kDev.data()), 1);
    // First call: the scan's unicast query on nic0 (three attempts), then one on nic1; later calls go
    // straight to the cached adapter.
    const auto written = TakeWritten();
    // Index 3 is the first call's query on nic1. Indexes 4 and 5 are the second and third calls,
    // one frame each on the cached adapter.
    ASSERT_EQ(written.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(written[i].adapter, 0);
        EXPECT_EQ(written[i].frame, IdQuery(kDev, kNic0));
    }
    for (int i = 3; i < 6; ++i) {
        EXPECT_EQ(written[i].adapter, 1);
        EXPECT_EQ(written[i].frame, IdQuery(kDev, kNic1));
    }
}

// The cache is primed by the first search that needs it (two broadcast sweeps), once; a scan that heard
// every adapter out primes it instead; a pinned adapter needs no cache at all.
TEST_F(DeviceOpsTest, FirstSearchPrimesTheCacheOnceUnlessAScanDid) {
    devices_.Add(FakeDevice{.mac = kDev, .adapter = 1});
    // Counts the frames sent on `adapter` whose first six bytes, the destination, equal `to`.
    auto count = [](const std::vector<Sent>& sent, const MacBytes& to, int adapter) {
        return std::count_if(sent.begin(), sent.end(), [&](const Sent& s) {
            return s.adapter == adapter && std::equal(to.begin(), to.end(), s.frame.begin());
        });
    };
    uint8_t buffer[16];
    uint32_t length = 0;
    struct Case {
        const char* name;
        bool scanFirst;
        bool pinned;
        long sweepsPerAdapter;  // broadcast ID queries per adapter
    };
    // With the search first, priming costs two broadcasts per adapter. The scan's own single
    // broadcast per adapter primes the cache instead. A pinned adapter sends no broadcast.
    const Case cases[] = {{"search first", false, false, 2},
                          {"scan first", true, false, 1},
                          {"pinned adapter", false, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceCacheClear();  // as the attach leaves it
        TakeWritten();
        if (c.scanFirst) {
            KSAllInfo records[4];
            uint32_t found = 0;
            ASSERT_EQ(KSMacGetAllInfoForAllDevices(4, records, 4, &found, 0x02), KS_STATUS_ANSWERED);
        }
        ASSERT_EQ(KSMacSetDefaultNicIndex(c.pinned ? 1 : -1), KS_STATUS_SUCCESS);
        for (int call = 0; call < 2; ++call) {
            ASSERT_EQ(KSMacGetDeviceInfo(kDev.data(), buffer, sizeof buffer, &length), KS_STATUS_SUCCESS);
        }
        const auto sent = TakeWritten(0x02);
        for (int adapter = 0; adapter < 2; ++adapter) {
            EXPECT_EQ(count(sent, kBroadcast, adapter), c.sweepsPerAdapter) << adapter;
        }
        // Both calls went straight to the adapter where the device answers.
        EXPECT_EQ(count(sent, kDev, 0), 0);
        EXPECT_EQ(count(sent, kDev, 1), 2);
    }
}

// Pinning nic0 sends a single query there. The device sits on nic1, so silence gives NOT_FOUND
// with no fallback search. Pinning nic1 succeeds, and length equals the 16-byte buffer because the
// payload is longer.
TEST_F(DeviceOpsTest, DefaultAdapterIsAskedAloneAndSilenceIsNotFound) {
    devices_.Add(FakeDevice{.mac = kDev, .adapter = 1});
    uint8_t buffer[16];
    uint32_t length = 0;
    ASSERT_EQ(KSMacSetDefaultNicIndex(0), KS_STATUS_SUCCESS);
    EXPECT_EQ(KSMacGetDeviceInfo(kDev.data(), buffer, sizeof buffer, &length), KS_STATUS_NOT_FOUND);
    const auto written = TakeWritten();
    ASSERT_EQ(written.size(), 1u);  // one exchange, no search, no sweep
    EXPECT_EQ(written[0].adapter, 0);
    ASSERT_EQ(KSMacSetDefaultNicIndex(1), KS_STATUS_SUCCESS);
    EXPECT_EQ(KSMacGetDeviceInfo(kDev.data(), buffer, sizeof buffer, &length), KS_STATUS_SUCCESS);
    EXPECT_EQ(length, sizeof buffer);
}

// Null and broadcast MACs fail before any frame is written. Device info reports NOT_FOUND, the IP
// calls UNSUCCESSFUL. Null buffer, length or settings pointers give INVALID_PARAMETER.
TEST_F(DeviceOpsTest, MissingOrBroadcastMacIsNeverSearched) {
    uint8_t buffer[16];
    uint32_t length = 0;
    EXPECT_EQ(KSMacGetDeviceInfo(nullptr, buffer, sizeof buffer, &length), KS_STATUS_NOT_FOUND);
    EXPECT_EQ(KSMacGetDeviceInfo(kBroadcast.data(), buffer, sizeof buffer, &length), KS_STATUS_NOT_FOUND);
    KSIpInfo info;
    EXPECT_EQ(KSMacGetDeviceIpInfo(nullptr, &info, nullptr), KS_STATUS_UNSUCCESSFUL);
    EXPECT_EQ(KSMacSetDeviceIpInfo(nullptr, &info), KS_STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(TakeWritten().empty());
    EXPECT_EQ(KSMacGetDeviceInfo(kDev.data(), nullptr, 4, &length), KS_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(KSMacGetDeviceInfo(kDev.data(), buffer, 4, nullptr), KS_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(KSMacSetDeviceIpInfo(kDev.data(), nullptr), KS_STATUS_INVALID_PARAMETER);
}

TEST_F(DeviceOpsTest, MovedDeviceIsFoundByTheScanAndTheCacheFollows) {
    devices_.Add(FakeDevice{.mac = kDev, .adapter = 1});
    // The cache points at nic0 while the device answers on nic1, so the cached attempts fail first
    // and the scan's success rewrites the entry to 1.
    DeviceCacheRecord(kDev.data(), 0);
    uint8_t buffer[32];
    uint32_t length = 0;
    ASSERT_EQ(KSMacGetDeviceInfo(kDev.data(), buffer, sizeof buffer, &length), KS_STATUS_SUCCESS);
    EXPECT_EQ(DeviceCacheLookup(kDev.data()), 1);
    // Three attempts on the cached adapter, three more in the scan, then the one on nic1.
    std::vector<int> adapters;
    for (const auto& sent : TakeWritten(0x02)) {
        adapters.push_back(sent.adapter);
    }
    EXPECT_EQ(adapters, (std::vector<int>{0, 0, 0, 0, 0, 0, 1}));
}

TEST_F(DeviceOpsTest, CollidingHashStillFindsTheDevicesOwnEntry) {
    // 0x01 + 0x00 + 0x15 equals 0x15 + 0x00 + 0x01, so both MACs hash to the same slot.
    const MacBytes other = {0x00, 0x20, 0x4A, 0x01, 0x00, 0x15};  // same hash as kDev
    ASSERT_EQ(DeviceCacheHash(other.data()), DeviceCacheHash(kDev.data()));
    devices_.Add(FakeDevice{.mac = kDev, .adapter = 1});
    DeviceCacheRecord(other.data(), 0);
    DeviceCacheRecord(kDev.data(), 1);
    uint8_t buffer[32];
    uint32_t length = 0;
    ASSERT_EQ(KSMacGetDeviceInfo(kDev.data(), buffer, sizeof buffer, &length), KS_STATUS_SUCCESS);
    const auto written = TakeWritten();
    // A single frame on adapter 1 shows that the lookup compared MACs and skipped the colliding
    // entry for adapter 0.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].adapter, 1);
}

TEST_F(DeviceOpsTest, SearchThatFailsScansThreeTimesSweepsTwiceAfterEachAndForgetsTheStaleEntry) {
    DeviceCacheRecord(kDev.data(), 1);
    uint8_t buffer[32];
    uint32_t length = 0;
    // No device answers at all. The cached adapter is tried 3 times, then come three rounds, each
    // a scan (3 unicasts on each of 2 adapters) followed by two sweeps of one broadcast per
    // adapter. The stale entry is then gone.
    EXPECT_EQ(KSMacGetDeviceInfo(kDev.data(), buffer, sizeof buffer, &length), KS_STATUS_NOT_FOUND);
    EXPECT_FALSE(DeviceCacheLookup(kDev.data()));
    int unicast = 0, sweeps = 0;
    std::vector<std::string> order;
    for (const auto& sent : TakeWritten(0x02)) {
        const bool broadcast = std::equal(kBroadcast.begin(), kBroadcast.end(), sent.frame.begin());
        (broadcast ? sweeps : unicast) += 1;
        order.push_back(broadcast ? "S" : "U");
    }
    // Cached adapter: 3; each scan: 3 per adapter; each sweep: one broadcast per adapter.
    EXPECT_EQ(unicast, 3 + 3 * 2 * 3);
    EXPECT_EQ(sweeps, 3 * 2 * 2);
    std::string joined;
    for (const auto& o : order) {
        joined += o;
    }
    EXPECT_EQ(joined, "UUU" + std::string("UUUUUUSSSS") + "UUUUUUSSSS" + "UUUUUUSSSS");
}

TEST_F(DeviceOpsTest, IpInfoReadsStoredThenCurrentWithLongRequests) {
    devices_.Add(FakeDevice{.mac = kDev, .adapter = 0});
    DeviceCacheRecord(kDev.data(), 0);
    KSIpInfo stored, current;
    // Stored settings come from command 0x21 and current ones from 0x25. Each request has length
    // 12 and no payload and is padded to 60 bytes. Only the first 12 bytes of each KSIpInfo are
    // compared.
    ASSERT_EQ(KSMacGetDeviceIpInfo(kDev.data(), &stored, &current), KS_STATUS_SUCCESS);
    // A default FakeDevice holds the same stored and current bytes as the added device.
    const FakeDevice sim;
    EXPECT_EQ(0, std::memcmp(&stored, sim.stored.data(), 12));
    EXPECT_EQ(0, std::memcmp(&current, sim.current.data(), 12));
    std::vector<Bytes> requests;
    for (const auto& sent : TakeWritten()) {
        // The search's ID queries are dropped, leaving only the two IP requests.
        if (sent.frame[19] != 0x02) {
            requests.push_back(sent.frame);
        }
    }
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], Request(kDev, kNic0, 12, 0x21, {}, 60));
    EXPECT_EQ(requests[1], Request(kDev, kNic0, 12, 0x25, {}, 60));

    // Neither pointer: nothing is sent.
    EXPECT_EQ(KSMacGetDeviceIpInfo(kDev.data(), nullptr, nullptr), KS_STATUS_SUCCESS);
    EXPECT_TRUE(TakeWritten().empty());

    // No answer to the current settings: the stored ones stay filled.
    devices_.With(kDev, [](FakeDevice& d) { d.answersIpGetCur = false; });
    // stored is zeroed, yet after the failed current read it holds the device's bytes again: the
    // stored read comes first, and a later failure does not clear it.
    std::memset(&stored, 0, sizeof stored);
    EXPECT_EQ(KSMacGetDeviceIpInfo(kDev.data(), &stored, &current), KS_STATUS_UNSUCCESSFUL);
    EXPECT_EQ(0, std::memcmp(&stored, sim.stored.data(), 12));
}

TEST_F(DeviceOpsTest, IpInfoReplyShorterThanItsFieldsIsNotTaken) {
    const MacBytes dev = kDev;
    service_.SetResponder([dev](int, const testing::Frame& written) {
        std::vector<testing::Frame> replies;
        if (written[19] == 0x02) {
            replies.push_back(testing::IdReply(kNic0, dev));
        } else if (written[19] == 0x21) {
            Bytes cut = testing::IpReply(kNic0, dev, 0x21, Bytes(12, 7));
            // Cut to 31 bytes, the first reply is too short for its fields and is passed over. The
            // second reply, all nines, fills the settings, so gate[3] is 9.
            cut.resize(31);
            replies.push_back(cut);
            replies.push_back(testing::IpReply(kNic0, dev, 0x21, Bytes(12, 9)));
        }
        return replies;
    });
    KSIpInfo stored;
    ASSERT_EQ(KSMacGetDeviceIpInfo(dev.data(), &stored, nullptr), KS_STATUS_SUCCESS);
    EXPECT_EQ(stored.gate[3], 9);
}

// The device's answer to a set: an admin header for command 0x20 followed by the twelve settings
// bytes.
Bytes Echo(const MacBytes& dev, Bytes twelve) {
    Bytes frame = testing::AdminHeader(kNic0, dev, 0x20);
    frame.insert(frame.end(), twelve.begin(), twelve.end());
    return frame;
}

// In each case a bad reply and then the correct echo arrive in the same window. The set succeeds
// with exactly one 32-byte 0x20 frame carrying the twelve bytes. The trace names what the bad
// reply got wrong and prints the settings sent.
TEST_F(DeviceOpsTest, SetIpInfoSendsTheSettingsAndRequiresTheirEcho) {
    const KSIpInfo settings = {{198, 18, 3, 4}, {255, 255, 255, 0}, {198, 18, 3, 1}};
    const Bytes twelve = {198, 18, 3, 4, 255, 255, 255, 0, 198, 18, 3, 1};
    Bytes wrongAddr = twelve, wrongMask = twelve, wrongGate = twelve;
    wrongAddr[3] = 5;
    wrongMask[7] = 128;
    wrongGate[11] = 2;
    Bytes shortEcho = Echo(kDev, twelve);
    shortEcho.resize(31);
    struct Case {
        const char* name;
        std::vector<Bytes> firstEchoes;
        const char* trace;
    };
    const Case cases[] = {
        {"wrong address", {Echo(kDev, wrongAddr)}, "IpAddr not the same!  Rx IpAddr 5031"},
        {"wrong mask", {Echo(kDev, wrongMask)}, "IpMask not the same!  Rx IpMask 80FFFF"},
        {"wrong gateway", {Echo(kDev, wrongGate)}, "IpGate not the same!  Rx IpGate 2031"},
        {"cut short", {shortEcho}, "IpGate not the same!  Rx IpGate 0,"},
        {"other command", {testing::IpReply(kNic0, kDev, 0x21, twelve)}, "Not an ADMIN_IPINFO_SET Packet"},
    };
    devices_.Add(FakeDevice{.mac = kDev, .adapter = 0});
    DeviceCacheRecord(kDev.data(), 0);
    // Turning on kTraceIpSet makes the library write its comparison messages and the settings dump
    // to stderr, which each case captures.
    ks::platform::SetLibraryTraceMasks({kTraceIpSet, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bad echo and a correct one in the same window: the correct one is taken.
        devices_.With(kDev, [&](FakeDevice& d) {
            // The first script entry is the list of replies to the first set: the case's bad
            // reply, then the correct echo.
            d.echoScript = {c.firstEchoes};
            d.echoScript[0].push_back(Echo(kDev, twelve));
        });
        TakeWritten();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(KSMacSetDeviceIpInfo(kDev.data(), &settings), KS_STATUS_SUCCESS);
        const std::string trace = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(trace.find(c.trace), std::string::npos) << trace;
        EXPECT_NE(
            trace.find("IP Address = 198.18.3.4\nNet Mask   = 255.255.255.0\nGateway    = 198.18.3.1\n"),
            std::string::npos)
            << trace;
        const auto sets = TakeWritten(0x20);
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0].frame, Request(kDev, kNic0, 12, 0x20, twelve, 32));
    }
}

TEST_F(DeviceOpsTest, SetIpInfoRetriesThreeTimesWithASearchAfterEachFailure) {
    const KSIpInfo settings = {{198, 18, 3, 4}, {255, 255, 255, 0}, {198, 18, 3, 1}};
    const Bytes wrongGate = {198, 18, 3, 4, 255, 255, 255, 0, 198, 18, 3, 9};
    devices_.Add(FakeDevice{.mac = kDev, .adapter = 1});
    // Three wrong echoes fail all three attempts. The first search costs four ID queries (three on
    // nic0, one on nic1), and each later search costs one through the cache.
    devices_.With(kDev, [&](FakeDevice& d) { d.echoScript.assign(3, {Echo(kDev, wrongGate)}); });
    EXPECT_EQ(KSMacSetDeviceIpInfo(kDev.data(), &settings), KS_STATUS_UNSUCCESSFUL);
    std::string order;
    for (const auto& sent : TakeWritten()) {
        order += sent.frame[19] == 0x20 ? "S" : "q";
    }
    // Search (nic0: 3, nic1: 1), then set, search (cache hit) three times.
    EXPECT_EQ(order, "qqqqSqSqSq");

    // The fourth set is echoed correctly: a second call succeeds at once.
    EXPECT_EQ(KSMacSetDeviceIpInfo(kDev.data(), &settings), KS_STATUS_SUCCESS);
    devices_.With(kDev, [](FakeDevice& d) {
        EXPECT_EQ(d.lastSet, (Bytes{198, 18, 3, 4, 255, 255, 255, 0, 198, 18, 3, 1}));
    });
}

TEST_F(DeviceOpsTest, ResetStatusesAndWhereTheFramesGo) {
    devices_.Add(FakeDevice{.mac = kDev, .adapter = 1});
    const Bytes resetPayload = {0x55, 0x55};
    struct Case {
        const char* name;
        const uint8_t* mac;
        KSStatus status;
        std::vector<std::pair<int, Bytes>> resets;
    };
    const MacBytes unknown = {0x00, 0x20, 0x4A, 0x15, 0x00, 0x77};
    // Broadcast and null MACs send one broadcast reset per adapter and succeed. A known device
    // gets one unicast on its own adapter. An unknown MAC is reset on each adapter and reported as
    // failed.
    const Case cases[] = {
        {"broadcast",
         kBroadcast.data(),
         KS_STATUS_SUCCESS,
         {{0, Request(kBroadcast, kNic0, 2, 0x05, resetPayload, 27)},
          {1, Request(kBroadcast, kNic1, 2, 0x05, resetPayload, 27)}}},
        {"missing",
         nullptr,
         KS_STATUS_SUCCESS,
         {{0, Request(kBroadcast, kNic0, 2, 0x05, resetPayload, 27)},
          {1, Request(kBroadcast, kNic1, 2, 0x05, resetPayload, 27)}}},
        {"known device",
         kDev.data(),
         KS_STATUS_SUCCESS,
         {{1, Request(kDev, kNic1, 2, 0x05, resetPayload, 27)}}},
        {"nobody answers",
         unknown.data(),
         KS_STATUS_UNSUCCESSFUL,
         {{0, Request(unknown, kNic0, 2, 0x05, resetPayload, 27)},
          {1, Request(unknown, kNic1, 2, 0x05, resetPayload, 27)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TakeWritten();
        EXPECT_EQ(KSMacResetDevice(c.mac), c.status);
        std::vector<std::pair<int, Bytes>> resets;
        for (const auto& sent : TakeWritten(0x05)) {
            resets.emplace_back(sent.adapter, sent.frame);
        }
        EXPECT_EQ(resets, c.resets);
    }
    // A default adapter takes the reset alone, without a search.
    ASSERT_EQ(KSMacSetDefaultNicIndex(0), KS_STATUS_SUCCESS);
    TakeWritten();
    EXPECT_EQ(KSMacResetDevice(kDev.data()), KS_STATUS_SUCCESS);
    const auto written = TakeWritten();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].adapter, 0);
    EXPECT_EQ(written[0].frame[19], 0x05);
}

TEST_F(DeviceOpsTest, UnreachableServiceFailsEveryOperation) {
    ::setenv("KSDRV_SOCKET", "/nonexistent/ksdrv.sock", 1);
    // Each operation then fails without reaching the service: NOT_FOUND for device info,
    // UNSUCCESSFUL for the rest, the broadcast reset included.
    ASSERT_EQ(KSMacSetDefaultNicIndex(0), KS_STATUS_SUCCESS);  // the table from the last enumeration
    uint8_t buffer[8];
    uint32_t length = 0;
    KSIpInfo info{};
    EXPECT_EQ(KSMacGetDeviceInfo(kDev.data(), buffer, sizeof buffer, &length), KS_STATUS_NOT_FOUND);
    EXPECT_EQ(KSMacGetDeviceIpInfo(kDev.data(), &info, nullptr), KS_STATUS_UNSUCCESSFUL);
    EXPECT_EQ(KSMacSetDeviceIpInfo(kDev.data(), &info), KS_STATUS_UNSUCCESSFUL);
    EXPECT_EQ(KSMacResetDevice(kBroadcast.data()), KS_STATUS_UNSUCCESSFUL);
}

TEST_F(DeviceOpsTest, ResetWithoutAnyAdapterIsNotReportedAsSent) {
    // With an empty adapter table no frame can go out, so even the broadcast reset reports
    // UNSUCCESSFUL.
    service_.SetAdapters({});
    ASSERT_TRUE(EnumerateAdapters());
    EXPECT_EQ(KSMacResetDevice(nullptr), KS_STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(TakeWritten().empty());
}

}  // namespace
}  // namespace ks::lib
