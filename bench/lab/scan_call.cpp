// Times the all-info sweep in-process (no attach: the library's internals are linked statically), for the lab
// scan benchmark: the adapters side by side, as KSMacGetAllInfoForAllDevices sweeps them, and one after the
// other, as the first design did. Usage: scan_call ROUNDS EXPECTED [console] (EXPECTED 0: any count); prints
// "<order> <flags> <wall ns> <cpu ns> <records>" per call, the orders alternating so that both see the same
// machine; with "console" only the call the console's scan makes (side by side, flags 0x11).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "discovery.h"
#include "kslib.h"

namespace {

double CpuNs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e9 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e3;
}

}  // namespace

int main(int argc, char** argv) {
    using ks::lib::AdapterOrder;
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const uint32_t expected = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 0;
    const bool consoleOnly = argc > 3 && std::string(argv[3]) == "console";
    constexpr uint32_t kRoom = 200;
    std::vector<KSAllInfo> records(kRoom);
    const struct {
        AdapterOrder order;
        const char* name;
    } orders[] = {{AdapterOrder::SideBySide, "side"}, {AdapterOrder::OneByOne, "one"}};
    for (int round = 0; round < rounds; ++round) {
        for (const auto& order : orders) {
            for (uint32_t flags : {0x11u, 0x13u}) {
                if (consoleOnly && (order.order != AdapterOrder::SideBySide || flags != 0x11u)) {
                    continue;
                }
                uint32_t count = 0;
                const double cpu = CpuNs();
                const auto start = std::chrono::steady_clock::now();
                const KSStatus status =
                    ks::lib::SweepAllAdapters(reinterpret_cast<uint8_t*>(records.data()), sizeof(KSAllInfo),
                                              true, kRoom, &count, flags, order.order);
                const auto wall = std::chrono::steady_clock::now() - start;
                if (status != KS_STATUS_ANSWERED || (expected && count != expected)) {
                    std::fprintf(stderr, "scan returned 0x%08X with %u devices\n", status, count);
                    return 1;
                }
                std::printf("%s 0x%02X %lld %.0f %u\n", order.name, flags,
                            static_cast<long long>(
                                std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count()),
                            CpuNs() - cpu, count);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
