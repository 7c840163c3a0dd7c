// Replies to the per-device operations and the firmware load as received: the common acceptance tests and
// the boot-write acknowledgment's own.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy: any read past the received bytes is caught.
    std::unique_ptr<uint8_t[]> frame(new uint8_t[size == 0 ? 1 : size]);
    if (size > 0) {
        std::memcpy(frame.get(), data, size);
    }
    const ks::lib::Mac device = {0x00, 0xC0, 0x4E, 0x25, 0x40, 0x02};
    for (const uint8_t command : {uint8_t(0x01), uint8_t(0x03), uint8_t(0x20), uint8_t(0x21)}) {
        ks::lib::CheckAdminFrame(frame.get(), size, device.data(), command);
    }
    const ks::lib::BootAckCheck check = ks::lib::CheckBootWriteAck(frame.get(), size);
    if (check.result == ks::lib::BootAck::Accepted && size < 26) {
        __builtin_trap();
    }
    return 0;
}
