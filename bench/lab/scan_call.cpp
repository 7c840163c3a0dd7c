// Times KSMacGetAllInfoForAllDevices in-process (no attach: the library's internals are linked statically), for
// the lab scan benchmarks. Usage: scan_call ROUNDS EXPECTED [FLAGS]; prints "<flags> <wall ns> <cpu ns>" per
// call. Without FLAGS each round scans with 0x11 and then 0x13; EXPECTED 0 takes any count.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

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
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const uint32_t expected = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 0;
    std::vector<uint32_t> scans = {0x11u, 0x13u};
    if (argc > 3) {
        scans = {static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 16))};
    }
    std::vector<KSAllInfo> records(200);
    for (int round = 0; round < rounds; ++round) {
        for (uint32_t flags : scans) {
            uint32_t count = 0;
            const double cpu = CpuNs();
            const auto start = std::chrono::steady_clock::now();
            const KSStatus status = KSMacGetAllInfoForAllDevices(4, records.data(), 200, &count, flags);
            const auto wall = std::chrono::steady_clock::now() - start;
            if (status != KS_STATUS_ANSWERED || (expected && count != expected)) {
                std::fprintf(stderr, "scan returned 0x%08X with %u devices\n", status, count);
                return 1;
            }
            std::printf("0x%02X %lld %.0f\n", flags,
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count()),
                        CpuNs() - cpu);
        }
    }
    return 0;
}
