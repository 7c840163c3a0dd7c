// The queries of a cycle run at the same time; the cycle must come out as the one-by-one cycle does.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "fake_link.h"
#include "model/polling.h"

namespace ks::model {
namespace {

using testing::Record;
using testing::TcpReply;

std::string Mac(int n) {
    char text[18];
    std::snprintf(text, sizeof text, "00:C0:4E:07:%02X:%02X", n / 256, n % 256);
    return text;
}
std::string Ip(int n) {
    return "198.18." + std::to_string(1 + n / 200) + "." + std::to_string(1 + n % 200);
}

// A mixed session: TCP devices that answer (some secured over TLS, one with another MAC, one adopting a MAC
// that a later MAC-detected device also has), TCP devices that never answer, MAC devices in and out of the
// sweep, a wireless device.
class PollConcurrencyTest : public testing::ServicesTest {
  protected:
    void Build() {
        model.Clear();
        link.sweep.clear();
        link.tcp.clear();
        link.tls.clear();
        AddDevice("adopter", "", Ip(900), kDetectionTcp, kStatusNew, "Unknown");
        link.tcp[Ip(900)] = TcpReply(Ip(900), Mac(5));
        for (int n = 0; n < 45; ++n) {
            const std::string name = "tcp" + std::to_string(n);
            const uint8_t security = n % 7 == 0 ? 0x04 : 0;
            AddDevice(name, Mac(100 + n), Ip(n), kDetectionTcp, n % 3 ? kStatusOnLineTcp : kStatusOffLine,
                      "VRX-4P (DB9)", security);
            if (n % 5 == 4) {
                continue;  // silent
            }
            const std::string answerMac = n == 11 ? Mac(999) : Mac(100 + n);
            (security ? link.tls : link.tcp)[Ip(n)] =
                TcpReply(Ip(n), answerMac, security, "Ravelink 3.1" + std::to_string(n % 10));
            if (n % 4 == 0) {
                AddDevice("mac" + std::to_string(n), Mac(n), Ip(300 + n), kDetectionMac, kStatusOnLine);
                if (n % 8 == 0) {
                    link.sweep.push_back(Record(Mac(n), Ip(400 + n)));
                }
            }
        }
        AddDevice("same-mac", Mac(5), Ip(305), kDetectionMac, kStatusOffLine);
        link.sweep.push_back(Record(Mac(5), Ip(405)));
        AddDevice("zef", "00:C0:4E:20:00:01", Ip(500), kDetectionMac, kStatusOnLine, "ZEF-1P");
    }

    struct Outcome {
        std::vector<std::string> events;
        std::vector<UIEntry> entries;
    };
    Outcome Take() {
        Outcome o;
        for (const auto& e : observer.events) {
            o.events.push_back(e.text);
        }
        o.entries = model.LiveEntries();
        observer.events.clear();
        return o;
    }
};

void ExpectSame(const std::vector<UIEntry>& a, const std::vector<UIEntry>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(a[i].name.str());
        EXPECT_EQ(a[i].status, b[i].status);
        EXPECT_EQ(a[i].macAddress, b[i].macAddress);
        EXPECT_EQ(a[i].model, b[i].model);
        EXPECT_EQ(a[i].software, b[i].software);
        EXPECT_EQ(a[i].ipAddress, b[i].ipAddress);
        EXPECT_EQ(a[i].security, b[i].security);
    }
}

TEST_F(PollConcurrencyTest, ConcurrentPollAllEqualsTheOneByOneCycle) {
    Poller poller(*services);
    link.queryDelay = std::chrono::milliseconds(20);

    // One by one, as the design runs it: each step asks its device alone.
    Build();
    for (int i = 0; i < model.Count(); ++i) {
        const UIEntry& e = model.Entry(i);
        if (!e.IsDevice()) {
            continue;
        }
        const KSAllInfo* match = nullptr;
        for (const KSAllInfo& r : link.sweep) {
            if (e.detection == kDetectionMac && FormatMac(r.mac) == e.macAddress.view()) {
                match = &r;
                break;
            }
        }
        if (match) {
            poller.ApplyDiscoveryRecord(*match);
        } else {
            poller.TcpPollDevice(i);
        }
    }
    const Outcome sequential = Take();
    ASSERT_EQ(link.maxInFlight.load(), 1);

    Build();
    EXPECT_TRUE(poller.PollAll(link.sweep.data(), static_cast<uint32_t>(link.sweep.size())));
    const Outcome concurrent = Take();
    EXPECT_GT(link.maxInFlight.load(), 1);
    EXPECT_LE(link.maxInFlight.load(), kMaxParallelQueries);
    EXPECT_EQ(concurrent.events, sequential.events);
    ExpectSame(concurrent.entries, sequential.entries);
    // The adopter took MAC 5 first, so the record of MAC 5 found a TCP device and changed nothing.
    EXPECT_EQ(Dev("same-mac").status, kStatusOffLine);
    EXPECT_EQ(Dev("adopter").macAddress, Mac(5));
}

TEST_F(PollConcurrencyTest, EditDuringTheQueriesWaitsForTheNextCycle) {
    AddDevice("t", Mac(1), Ip(1), kDetectionTcp, kStatusOffLine);
    link.tcp[Ip(1)] = TcpReply(Ip(1), Mac(1));
    link.queryDelay = std::chrono::milliseconds(200);
    Poller poller(*services);
    std::thread cycle([&] { poller.PollAll(nullptr, 0); });
    // The GUI thread moves the device to another address while its old one is being asked.
    for (int i = 0; i < 400 && link.inFlight.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    {
        auto lock = model.Hold();
        model.Entry(model.IndexOfName("t")).ipAddress = Ip(2);
    }
    cycle.join();
    EXPECT_EQ(Dev("t").status, kStatusOffLine);
    EXPECT_TRUE(observer.events.empty());
}

TEST_F(PollConcurrencyTest, BusyFlagKeepsTicksApartAcrossThreads) {
    Poller poller(*services);
    std::atomic<int> started{0};
    std::vector<std::thread> ticks;
    for (int t = 0; t < 8; ++t) {
        ticks.emplace_back([&] {
            if (poller.TryStartTick()) {
                ++started;
            }
        });
    }
    for (auto& t : ticks) {
        t.join();
    }
    EXPECT_EQ(started.load(), 1);
    poller.PollCycle();
    EXPECT_FALSE(busy.IsSet());
}

// The options and log settings dialogs assign the whole settings record on the GUI thread while a worker runs
// the cycle: the cycle keeps the settings its tick started with, and the next tick takes the new ones.
TEST_F(PollConcurrencyTest, SettingsChangedDuringACycleApplyFromTheNextTick) {
    AddDevice("t", Mac(1), Ip(1), kDetectionTcp, kStatusOffLine);
    link.tcp[Ip(1)] = TcpReply(Ip(1), Mac(1));
    link.queryDelay = std::chrono::milliseconds(100);
    settings.saveSessionOnPolling = 1;
    Poller poller(*services);
    ASSERT_TRUE(poller.TryStartTick());
    std::thread worker([&] { poller.PollCycle(); });
    for (int i = 0; i < 400 && link.inFlight.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ConsoleSettings quiet = settings;
    quiet.enableLogging = 0;
    quiet.saveSessionOnPolling = 0;
    settings = quiet;
    worker.join();
    EXPECT_TRUE(std::filesystem::exists(Data() / "KSPDefSes.kss"));
    EXPECT_EQ(observer.Logged().size(), 1u);

    // The next cycle runs with logging off.
    std::filesystem::remove(Data() / "KSPDefSes.kss");
    link.tcp.clear();
    observer.events.clear();
    ASSERT_TRUE(poller.TryStartTick());
    std::thread next([&] { poller.PollCycle(); });
    next.join();
    EXPECT_FALSE(std::filesystem::exists(Data() / "KSPDefSes.kss"));
    ASSERT_FALSE(observer.events.empty());
    EXPECT_TRUE(observer.Logged().empty());
}

}  // namespace
}  // namespace ks::model
