// The library's MAC calls share process-wide tables, so the link runs them one at a time from every thread;
// its TCP queries open sockets of their own and must still overlap, or a poll cycle asks its devices in turn.
#include "model/device_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace ks::model {
namespace {

using namespace std::chrono_literals;

// What the stand-in library saw. The C table cannot carry an object, so its functions reach this one.
struct LibraryState {
    std::atomic<int> macInside{0};
    std::atomic<int> macMostInside{0};
    std::atomic<int> ipInside{0};
    std::atomic<int> ipMostInside{0};
    // The library's own tables: plain memory, touched by every MAC call, as the real one does.
    long table = 0;
};
LibraryState g_library;

void NoteMost(std::atomic<int>& most, int now) {
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
}

KSStatus MacCall() {
    NoteMost(g_library.macMostInside, ++g_library.macInside);
    ++g_library.table;
    std::this_thread::sleep_for(1ms);
    ++g_library.table;
    --g_library.macInside;
    return KS_STATUS_SUCCESS;
}

KSStatus FakeAllInfo(uint32_t, KSAllInfo*, uint32_t, uint32_t* count, uint32_t) {
    *count = 0;
    return MacCall();
}
KSStatus FakeMacInfo(const uint8_t*, uint8_t*, uint32_t, uint32_t*) {
    return MacCall();
}
KSStatus FakeMacIpInfo(const uint8_t*, KSIpInfo*, KSIpInfo*) {
    return MacCall();
}
KSStatus FakeMacReset(const uint8_t*) {
    return MacCall();
}
// A query waits (boundedly) for a second one to be under way, as slow devices make them wait.
KSStatus FakeIpInfo(const uint8_t*, uint8_t*, uint32_t, uint32_t*) {
    NoteMost(g_library.ipMostInside, ++g_library.ipInside);
    for (int i = 0; i < 500 && g_library.ipMostInside.load() < 2; ++i) {
        std::this_thread::sleep_for(1ms);
    }
    --g_library.ipInside;
    return KS_STATUS_SUCCESS;
}

TEST(LibraryDeviceLink, MacCallsRunOneAtATimeWhileTcpQueriesOverlap) {
    KsLibFunctions functions;
    functions.GetAllInfoForAllDevices = FakeAllInfo;
    functions.MacGetDeviceInfo = FakeMacInfo;
    functions.MacGetDeviceIpInfo = FakeMacIpInfo;
    functions.MacResetDevice = FakeMacReset;
    functions.IpGetDeviceInfo = FakeIpInfo;
    LibraryDeviceLink link(functions);

    constexpr int kThreads = 8;
    constexpr int kCallsEach = 20;
    const uint8_t mac[6] = {0x00, 0xC0, 0x4E, 0x07, 0x00, 0x01};
    const uint8_t ip[4] = {198, 18, 0, 1};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCallsEach; ++i) {
                uint8_t buffer[128];
                uint32_t count = 0;
                KSIpInfo stored{}, current{};
                switch ((t + i) % 5) {
                    case 0:
                        link.GetAllInfoForAllDevices(KS_ALL_INFO_VERSION, nullptr, 0, &count, 0);
                        break;
                    case 1:
                        link.MacGetDeviceInfo(mac, buffer, sizeof buffer, &count);
                        break;
                    case 2:
                        link.MacGetDeviceIpInfo(mac, &stored, &current);
                        break;
                    case 3:
                        link.MacResetDevice(mac);
                        break;
                    default:
                        link.IpGetDeviceInfo(ip, buffer, sizeof buffer, nullptr);
                        break;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(g_library.macMostInside.load(), 1);
    EXPECT_EQ(g_library.table, 2L * kThreads * kCallsEach * 4 / 5);
    EXPECT_GE(g_library.ipMostInside.load(), 2);
}

}  // namespace
}  // namespace ks::model
