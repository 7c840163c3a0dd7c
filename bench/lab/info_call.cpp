// The exchange of KSMacGetDeviceInfo in process, for the ksctl benchmark's floor: one scan primes the device
// cache, then each call is one identity exchange on the cached adapter. Usage: info_call MAC ROUNDS; prints
// the wall nanoseconds of each call.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kslib.h"

int main(int argc, char** argv) {
    unsigned mac[6];
    if (argc < 3 || std::sscanf(argv[1], "%x:%x:%x:%x:%x:%x", &mac[0], &mac[1], &mac[2], &mac[3], &mac[4],
                                &mac[5]) != 6) {
        std::fprintf(stderr, "usage: info_call MAC ROUNDS\n");
        return 2;
    }
    uint8_t bytes[6];
    for (int i = 0; i < 6; ++i) {
        bytes[i] = uint8_t(mac[i]);
    }
    std::vector<KSAllInfo> records(200);
    uint32_t count = 0;
    if (KSMacGetAllInfoForAllDevices(KS_ALL_INFO_VERSION, records.data(), 200, &count, 0x13) !=
        KS_STATUS_ANSWERED) {
        std::fprintf(stderr, "the priming scan found nothing\n");
        return 1;
    }
    for (int round = 0; round < std::atoi(argv[2]); ++round) {
        uint8_t reply[128];
        uint32_t length = 0;
        const auto start = std::chrono::steady_clock::now();
        const KSStatus status = KSMacGetDeviceInfo(bytes, reply, sizeof reply, &length);
        const auto wall = std::chrono::steady_clock::now() - start;
        if (status != KS_STATUS_SUCCESS) {
            std::fprintf(stderr, "the device did not answer (0x%08X)\n", status);
            return 1;
        }
        std::printf("%lld\n", static_cast<long long>(
                                  std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count()));
    }
    return 0;
}
