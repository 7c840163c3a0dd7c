// Adapters swept side by side against the same sweep one adapter after the other, on a table of layouts
// served by the fake frame service: the records (bytes, order, count, status), the MAC list and the device
// cache must come out the same.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device_cache.h"
#include "discovery.h"
#include "fake_frame_service.h"
#include "kslib.h"
#include "platform/clock.h"
#include "port.h"
#include "test_frames.h"

namespace ks::lib {
namespace {

using testing::Bytes;
using testing::FakeFrameService;
using testing::Frame;
using testing::MacBytes;
using testing::TimedFrame;

// Quiet windows of 300 ms: room for the late replies below to fall clearly inside or outside one.
const bool kScaledWaits = (::setenv("KSLIB_TIME_SCALE", "0.6", 1), true);
constexpr int kWindowMs = 300;
constexpr int kInsideMs = 60;
constexpr int kOutsideMs = 3 * kWindowMs;
constexpr int kAdapters = 3;

MacBytes NicMac(int adapter) {
    return {0x02, 0x00, 0x00, 0x00, 0x00, uint8_t(0x10 + adapter)};
}

MacBytes Dev(uint8_t n) {
    return {0x00, 0xC0, 0x4E, 0x07, 0x40, n};
}

// One device's answers on one adapter.
struct Answer {
    int adapter;
    MacBytes mac;
    int delayMs = 0;
    int copies = 1;  // a second copy: the device answering another program's broadcast as well
};

struct Layout {
    const char* name;
    std::vector<Answer> answers;
    uint32_t maxCount = 16;
};

std::vector<TimedFrame> Respond(const std::vector<Answer>& answers, int adapter, const Frame& written) {
    std::vector<TimedFrame> replies;
    for (const Answer& a : answers) {
        if (a.adapter != adapter) {
            continue;
        }
        const MacBytes requester = NicMac(adapter);
        if (written[19] == kAdminIdQuery) {
            // Each device's software names its adapter, so a record shows where it was taken.
            const std::string software = "FW on " + std::to_string(adapter);
            for (int copy = 0; copy < a.copies; ++copy) {
                replies.push_back({testing::IdReply(requester, a.mac, 0, software), a.delayMs + copy * 20});
            }
        } else if ((written[19] == kAdminIpInfoGet || written[19] == kAdminIpInfoGetCur) &&
                   std::equal(a.mac.begin(), a.mac.end(), written.begin())) {
            const Bytes twelve = {198, 18, uint8_t(adapter), a.mac[5],   255, 255, 255, 0,
                                  198, 18, uint8_t(adapter), written[19]};
            replies.push_back({testing::IpReply(requester, a.mac, written[19], twelve), 0});
        }
    }
    return replies;
}

struct Outcome {
    KSStatus status = 0;
    uint32_t count = 0;
    std::vector<KSAllInfo> records;
    std::vector<Bytes> listed;  // the device sweep's replies, in order
    std::vector<std::optional<int32_t>> cached;
};

class SweepOrderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kScaledWaits);
        service_.Export();
        std::vector<testing::FakeAdapter> adapters;
        for (int a = 0; a < kAdapters; ++a) {
            adapters.push_back({"nic" + std::to_string(a), NicMac(a)});
        }
        service_.SetAdapters(adapters);
        KSMacSetDefaultNicIndex(-1);
    }

    Outcome Run(const Layout& layout, AdapterOrder order) {
        service_.SetTimedResponder([answers = layout.answers](int adapter, const Frame& written) {
            return Respond(answers, adapter, written);
        });
        Outcome out;
        out.records.resize(layout.maxCount);
        DeviceCacheClear();
        out.status = SweepAllAdapters(reinterpret_cast<uint8_t*>(out.records.data()), sizeof(KSAllInfo), true,
                                      layout.maxCount, &out.count, 0, order);
        for (const Answer& a : layout.answers) {
            out.cached.push_back(DeviceCacheLookup(a.mac.data()));
        }
        // The device sweep alone, from an empty cache.
        DeviceCacheClear();
        constexpr int kSlots = 8;
        static uint8_t frames[kSlots][kMaxFrameSize];
        std::size_t lengths[kSlots] = {};
        FrameStore store{frames, lengths, kSlots, 0};
        EXPECT_TRUE(DeviceSweep(&store, order) || layout.answers.empty());
        for (int i = 0; i < store.stored; ++i) {
            out.listed.emplace_back(frames[i], frames[i] + lengths[i]);
        }
        // Cut short by the limit, the all-info sweep leaves the cache alone.
        for (std::size_t i = 0; out.count < layout.maxCount && i < layout.answers.size(); ++i) {
            EXPECT_EQ(DeviceCacheLookup(layout.answers[i].mac.data()), out.cached[i])
                << "device sweep and all-info sweep cache device " << i << " apart";
        }
        return out;
    }

    FakeFrameService service_;
};

std::vector<uint8_t> LastBytes(const std::vector<KSAllInfo>& records, uint32_t count) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < count; ++i) {
        out.push_back(records[i].mac[5]);
    }
    return out;
}

TEST_F(SweepOrderTest, SideBySideGivesTheOneByOneOutcome) {
    const Layout layouts[] = {
        {"all on one adapter", {{1, Dev(1)}, {1, Dev(2)}, {1, Dev(3)}}},
        {"spread", {{2, Dev(1)}, {0, Dev(2)}, {1, Dev(3)}, {0, Dev(4)}}},
        {"one device on two adapters", {{0, Dev(1)}, {2, Dev(1)}, {1, Dev(2)}}},
        {"late reply inside the window", {{0, Dev(1)}, {1, Dev(2), kInsideMs}, {1, Dev(3)}}},
        {"late reply outside the window", {{0, Dev(1)}, {0, Dev(2), kOutsideMs}, {2, Dev(3)}}},
        {"limit reached on the second adapter",
         {{0, Dev(1)}, {0, Dev(2)}, {1, Dev(3)}, {1, Dev(4)}, {1, Dev(5)}, {2, Dev(6)}},
         4},
        {"a device answering twice", {{0, Dev(1), 0, 2}, {1, Dev(2), kInsideMs, 2}}},
        {"nobody", {}},
    };
    // What the one-after-the-other sweep is known to give, so that both orders cannot agree on a fault.
    const std::map<std::string, std::vector<uint8_t>> expected = {
        {"all on one adapter", {1, 2, 3}},         {"spread", {2, 4, 3, 1}},
        {"one device on two adapters", {1, 2, 1}}, {"late reply inside the window", {1, 3, 2}},
        {"late reply outside the window", {1, 3}}, {"limit reached on the second adapter", {1, 2, 3, 4}},
        {"a device answering twice", {1, 2}},      {"nobody", {}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const Outcome one = Run(layout, AdapterOrder::OneByOne);
        const Outcome side = Run(layout, AdapterOrder::SideBySide);
        EXPECT_EQ(LastBytes(one.records, one.count), expected.at(layout.name));
        EXPECT_EQ(side.status, one.status);
        EXPECT_EQ(side.count, one.count);
        EXPECT_EQ(0,
                  std::memcmp(side.records.data(), one.records.data(), layout.maxCount * sizeof(KSAllInfo)));
        EXPECT_EQ(side.listed, one.listed);
        EXPECT_EQ(side.cached, one.cached);
        for (uint32_t i = 0; i < one.count; ++i) {
            EXPECT_EQ(one.records[i].ipValid, 1) << i;
            EXPECT_EQ(one.records[i].curIpValid, 1) << i;
        }
    }
}

TEST_F(SweepOrderTest, ADeviceOnTwoAdaptersIsCachedOnTheLaterOne) {
    const Layout layout{"", {{0, Dev(1)}, {2, Dev(1)}}};
    const Outcome side = Run(layout, AdapterOrder::SideBySide);
    ASSERT_EQ(side.count, 2u);
    EXPECT_STREQ(side.records[0].software, "FW on 0");
    EXPECT_STREQ(side.records[1].software, "FW on 2");
    EXPECT_EQ(side.cached[0], 2);
}

// The quiet windows of the adapters overlap: eight silent adapters cost about one window, not eight.
TEST_F(SweepOrderTest, SilentAdaptersAreListenedToAtOnce) {
    std::vector<testing::FakeAdapter> adapters;
    for (int a = 0; a < 8; ++a) {
        adapters.push_back({"nic" + std::to_string(a), NicMac(a)});
    }
    service_.SetAdapters(adapters);
    KSAllInfo records[1];
    uint32_t count = 0;
    const uint64_t start = ks::platform::TickMs();
    EXPECT_EQ(KSMacGetAllInfoForAllDevices(4, records, 1, &count, 0x02), KS_STATUS_UNSUCCESSFUL);
    EXPECT_LT(ks::platform::TickMs() - start, uint64_t(4 * kWindowMs));
    EXPECT_EQ(service_.handlesOpened(), 1 + 8);  // the enumeration, then one handle per adapter
}

}  // namespace
}  // namespace ks::lib
