// ADMIN_ID_REPLY frames (identity fields and entry list) and the frame service's binding records, as
// received.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "identity.h"
#include "port.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy: any read past the received bytes is caught.
    std::unique_ptr<uint8_t[]> frame(new uint8_t[size == 0 ? 1 : size]);
    if (size > 0) {
        std::memcpy(frame.get(), data, size);
    }
    uint8_t record[ks::lib::kAllInfoSize];
    ks::lib::StoreIdentity(record, true, frame.get(), size);
    if (record[ks::lib::kRecSoftware + ks::lib::kSoftwareSize - 1] != 0) {
        __builtin_trap();
    }
    ks::lib::StoreIdentity(record, false, frame.get(), size);
    std::u16string name, description;
    ks::lib::ParseBindingRecord(std::span<const uint8_t>(frame.get(), size), name, description);
    return 0;
}
