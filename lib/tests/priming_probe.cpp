// Linked against libkslib.so, so that its attach runs at load. Runs the steps named on its command line in
// one process: "scan" (one all-info sweep, as the console's scan asks it) or "info=MAC" (the device's
// identity); exits 1 at the first step that fails.
#include <cstdio>
#include <cstring>
#include <vector>

#include "kslib.h"

int main(int argc, char** argv) {
    constexpr uint32_t kRoom = 200;
    constexpr uint32_t kScanFlags = 0x11;
    for (int i = 1; i < argc; ++i) {
        unsigned mac[6];
        if (std::strcmp(argv[i], "scan") == 0) {
            std::vector<KSAllInfo> records(kRoom);
            uint32_t count = 0;
            const KSStatus status =
                KSMacGetAllInfoForAllDevices(KS_ALL_INFO_VERSION, records.data(), kRoom, &count, kScanFlags);
            std::printf("scan 0x%08X %u\n", status, count);
            if (status != KS_STATUS_ANSWERED) {
                return 1;
            }
        } else if (std::sscanf(argv[i], "info=%x:%x:%x:%x:%x:%x", &mac[0], &mac[1], &mac[2], &mac[3], &mac[4],
                               &mac[5]) == 6) {
            uint8_t bytes[6];
            for (int b = 0; b < 6; ++b) {
                bytes[b] = uint8_t(mac[b]);
            }
            uint8_t reply[64];
            uint32_t length = 0;
            const KSStatus status = KSMacGetDeviceInfo(bytes, reply, sizeof reply, &length);
            std::printf("info 0x%08X %u\n", status, length);
            if (status != KS_STATUS_SUCCESS) {
                return 1;
            }
        } else {
            std::fprintf(stderr, "unknown step %s\n", argv[i]);
            return 2;
        }
    }
    return 0;
}
