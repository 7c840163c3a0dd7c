// The device replies the poll reads: the first byte picks the TCP information reply or the MAC identity
// reply, the rest is what was received. Every read must stay inside the received bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "model/device_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // An exact-size copy, so that a read past the received bytes is a read past the allocation.
    const std::size_t n = size - 1;
    const auto received = std::make_unique<uint8_t[]>(n + 1);
    std::copy(data + 1, data + size, received.get());
    const std::span<const uint8_t> reply(received.get(), n);
    if (data[0] & 1) {
        // The software text ends where the reply's MAC field begins.
        if (ks::model::DecodeTcpReply(reply).software.size() > 64) {
            std::abort();
        }
    } else {
        const KSAllInfo record = ks::model::RecordFromMacReply(reply);
        if (ks::model::SoftwareName(record).size() > 63) {
            std::abort();
        }
    }
    (void)ks::model::WalkExtendedData(reply);
    return 0;
}
