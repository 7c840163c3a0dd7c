// Boot-loader packets reach a simulated device from whatever is on its segment.
#include <cstddef>
#include <cstdint>

#include "simulator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ks::sim::Mac kDevice{0x00, 0xC0, 0x4E, 0x25, 0x00, 0x01};
    std::string why;
    const std::span<const uint8_t> frame(data, size);
    if (const auto request = ks::sim::ParseBootRequest(frame, &why)) {
        // Whatever is accepted lies inside the frame.
        if (request->data.size() > ks::sim::kMaxBootWrite ||
            (!request->data.empty() &&
             (request->data.data() < data || request->data.data() + request->data.size() > data + size))) {
            __builtin_trap();
        }
    }
    // The same bytes through a device whose loader runs, as a frame addressed to it.
    ks::sim::DeviceConfig config;
    config.mac = kDevice;
    config.identity.status = 0;
    ks::sim::Simulator simulator({config});
    std::vector<uint8_t> addressed(frame.begin(), frame.end());
    if (addressed.size() >= 20) {
        std::copy(kDevice.begin(), kDevice.end(), addressed.begin());
        addressed[12] = 0x11;
        addressed[13] = 0xFE;
        addressed[14] = 0xAA;
        addressed[16] = 1;
        addressed[19] = 1;
    }
    simulator.HandleFrame(addressed, 0);
    return 0;
}
