// Datagrams on the frame service's socket, from either side.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "ksdrv/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size == 0 ? 1 : size]);
    if (size > 0) {
        std::memcpy(copy.get(), data, size);
    }
    ks::drv::Message message;
    if (ks::drv::ParseMessage({copy.get(), size}, message) == ks::drv::ParseError::None) {
        // A parsed message re-encodes to the same bytes.
        const auto again =
            ks::drv::EncodeMessage(message.type, message.id, message.arg0, message.arg1, message.payload);
        if (again.size() != size || std::memcmp(again.data(), copy.get(), size) != 0) {
            __builtin_trap();
        }
    }
    return 0;
}
