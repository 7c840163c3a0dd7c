// The TCP query reply as the firmware load reads it: only the bytes received, never past them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "tcp_admin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy: any read past the received bytes is caught.
    std::unique_ptr<uint8_t[]> reply(new uint8_t[size == 0 ? 1 : size]);
    if (size > 0) {
        std::memcpy(reply.get(), data, size);
    }
    const uint16_t word = ks::lib::ResetBeforeLoad(std::span<const uint8_t>(reply.get(), size));
    if (size < ks::lib::kResetBeforeLoadOffset + 2 && word != 0) {
        __builtin_trap();
    }
    return 0;
}
