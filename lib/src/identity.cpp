#include "identity.h"

#include <cstring>

namespace ks::lib {
namespace {

uint8_t At(const uint8_t* frame, std::size_t length, std::size_t offset) {
    return offset < length ? frame[offset] : 0;
}

}  // namespace

void StoreIdentity(uint8_t* record, bool allInfo, const uint8_t* frame, std::size_t length) {
    auto copy = [&](std::size_t to, std::size_t from, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            record[to + i] = At(frame, length, from + i);
        }
    };
    copy(0, 20, 6);   // mac
    copy(6, 26, 1);   // status
    copy(7, 30, 4);   // idWord30
    copy(11, 34, 1);  // idByte34
    copy(12, 35, 1);  // idByte35
    copy(13, 36, 2);  // appType
    copy(15, 38, 1);  // idByte38
    copy(16, 39, 2);  // boot loader major, minor
    copy(18, 44, 2);  // application major, minor
    record[kRecIpValid] = 0;
    if (!allInfo) {
        return;
    }
    record[kRecCurIpValid] = 0;
    copy(kRecVariant, 29, 1);
    char* software = reinterpret_cast<char*>(record + kRecSoftware);
    uint8_t security = 0;
    std::memset(software, 0, kSoftwareSize);
    WalkEntryList(frame, length, software, security);
    record[kRecSecurity] = security;
}

void WalkEntryList(const uint8_t* frame, std::size_t length, char* software, uint8_t& security) {
    if (length <= 41) {
        return;
    }
    std::size_t pos = 42 + 4 * std::size_t(frame[41]);
    while (pos + 1 < length && frame[pos] != 0) {
        const uint8_t type = frame[pos];
        std::size_t entryLength = frame[pos + 1];
        const std::size_t value = pos + 2;
        if (entryLength > length - value) {
            break;  // runs off the end of the reply: nothing more is complete
        }
        if (type == 1) {
            const std::size_t copied = entryLength < kSoftwareSize - 1 ? entryLength : kSoftwareSize - 1;
            // Byte 255 is never written: the zeroed field stays terminated.
            std::memcpy(software, frame + value, copied);
            // A length byte that disagrees with the string steps by the string as measured.
            const std::size_t measured = std::strlen(software);
            if (measured + 1 != entryLength) {
                entryLength = measured + 1;
            }
        } else if (type == 2 && entryLength > 0) {
            security = frame[value];
        }
        pos = value + entryLength;
    }
}

}  // namespace ks::lib
