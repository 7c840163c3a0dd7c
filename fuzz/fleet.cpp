// Fleet files are read by ksdevsim and lab/up from wherever the user points them.
#include "fleet.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ks::sim::Fleet fleet;
    std::string error;
    if (ks::sim::ParseFleet(std::string_view(reinterpret_cast<const char*>(data), size), &fleet, &error)) {
        for (const auto& segment : fleet.segments) {
            for (const auto& device : segment.devices) {
                // Whatever parses must also build a reply that fits a frame, and survive its way back.
                const auto frame = ks::sim::BuildIdReply(device.mac, ks::sim::kBroadcastMac, device.identity,
                                                         device.faults.badEntryList);
                if (frame.size() > ks::sim::kMaxFrameSize)
                    __builtin_trap();
                ks::sim::DeviceConfig again;
                if (!ks::sim::ParseDevice(ks::sim::DeviceToJson(device), "device", &again, &error) ||
                    !(again == device)) {
                    __builtin_trap();
                }
            }
        }
    }
    return 0;
}
