/*
 * Builds ADMIN frames into caller buffers and checks received ones. Every builder starts with
 * WriteHeader, which zeroes the buffer and writes the destination and local source MACs, the
 * big-endian EtherType, the product mark, the class, a little-endian body length at 17 and the
 * command at 19. Boot-loader requests are tunnelled in a boot packet from offset 20 with their own
 * length, command and trailing Checksum. The model table is computed at compile time, and the MAC
 * lookups read its columns: firmware columns use row 21 for the vendor prefix, while
 * discoverability always uses the row given by byte 3.
 */
#include "frames.h"

#include <cstring>

#include "port.h"

namespace ks::lib {
namespace {

constexpr Mac kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Row 21 keeps the table's default values: length style 1, load base 0 and start address 0.
constexpr int kVendorFirmwareRow = 21;

// Zeroing the whole buffer first leaves bytes 15 and 18, and any body bytes a builder does not
// write, at 0. The EtherType goes out high byte first (0x11, 0xFE), while the length is
// little-endian.
void WriteHeader(uint8_t* frame, std::size_t size, const uint8_t* device, uint16_t length, uint8_t command) {
    std::memset(frame, 0, size);
    std::memcpy(frame, device ? device : kBroadcast.data(), 6);
    std::memcpy(frame + 6, LocalMac().data(), 6);
    frame[12] = uint8_t(kAdminEtherType >> 8);
    frame[13] = uint8_t(kAdminEtherType);
    frame[14] = kProductMark;
    frame[16] = kAdminClass;
    PutLe16(frame + 17, length);
    frame[19] = command;
}

// Every row starts as {1, 0, 0, discoverable}. Rows 0-6 are then made style 0 and not
// discoverable, and row 6, 16-17 and 37/39 get their own load bases and start addresses. The order
// matters, because row 6 is set again after the 0-6 loop.
constexpr std::array<ModelRow, kModelRowCount> MakeRows() {
    std::array<ModelRow, kModelRowCount> rows{};
    for (int i = 0; i < kModelRowCount; ++i) {
        rows[i] = ModelRow{1, 0, 0, true};
    }
    for (int i = 0; i <= 6; ++i) {
        rows[i] = ModelRow{0, 0, 0, false};
    }
    rows[6] = ModelRow{0, 0x00010000, 0x00001000, false};
    rows[16] = rows[17] = ModelRow{1, 0x00100000, 0x00000010, false};
    rows[37] = rows[39] = ModelRow{1, 0x08000100, 0x01000800, true};
    return rows;
}

constexpr std::array<ModelRow, kModelRowCount> kRows = MakeRows();

// For example, a MAC without the vendor prefix whose byte 3 is 0x10 uses row 16: length style 1,
// base 0x00100000, start 0x00000010.
const ModelRow& FirmwareRow(const uint8_t* mac) {
    return kRows[HasVendorPrefix(mac) ? kVendorFirmwareRow : ModelRowIndex(mac)];
}

}  // namespace

void BuildIdQuery(std::span<uint8_t, kIdQuerySize> frame, const uint8_t* device) {
    // Body length 7 covers bytes 20-26: the local MAC repeated, then byte 26 set to 1.
    WriteHeader(frame.data(), frame.size(), device, 7, kAdminIdQuery);
    std::memcpy(frame.data() + 20, LocalMac().data(), 6);
    frame[26] = 1;
}

void BuildReset(std::span<uint8_t, kResetSize> frame, const uint8_t* device) {
    WriteHeader(frame.data(), frame.size(), device, 2, kAdminReset);
    frame[20] = 0x55;
    frame[21] = 0x55;
}

void BuildIpInfoRequest(std::span<uint8_t, kIpInfoRequestLongSize> frame, const uint8_t* device,
                        bool current) {
    // The length says 12 even though the body is left zero, and callers send 20 or 60 bytes of it.
    WriteHeader(frame.data(), frame.size(), device, 12, current ? kAdminIpInfoGetCur : kAdminIpInfoGet);
}

void BuildIpInfoSet(std::span<uint8_t, kIpInfoSetSize> frame, const uint8_t* device, const uint8_t* addr,
                    const uint8_t* mask, const uint8_t* gate) {
    WriteHeader(frame.data(), frame.size(), device, 12, kAdminIpInfoSet);
    std::memcpy(frame.data() + 20, addr, 4);
    std::memcpy(frame.data() + 24, mask, 4);
    std::memcpy(frame.data() + 28, gate, 4);
}

bool BuildBootWrite(std::span<uint8_t, kBootFrameSize> frame, const uint8_t* device, uint32_t target,
                    const uint8_t* data, std::size_t n) {
    if (n > kBootWriteMax) {
        return false;
    }
    // Header length counts the tunnel: marker 1 + length 2 + bootLength (n + 6) + checksum 1 = n +
    // 10. Style 0 adds 16 more.
    const uint16_t headerLength = uint16_t(BootLengthStyle(device) == 0 ? n + 26 : n + 10);
    WriteHeader(frame.data(), frame.size(), device, headerLength, kAdminBootPacket);
    uint8_t* p = frame.data();
    // bootLength covers the 2-byte command, the 4-byte target and n data bytes.
    const uint16_t bootLength = uint16_t(n + 6);
    p[20] = kBootRequestMarker;
    PutLe16(p + 21, bootLength);
    PutLe16(p + 23, kBootWriteMem);
    PutLe32(p + 25, target);
    if (n > 0) {
        std::memcpy(p + 29, data, n);
    }
    // The checksum sits right after the data, at 29 + n, and covers offsets 21 through 28 + n.
    // With n = 1000 it lands at 1029, the last byte of the 1030-byte frame.
    p[23 + bootLength] = Checksum(p + 21, 2 + bootLength);
    return true;
}

void BuildGo(std::span<uint8_t, kBootFrameSize> frame, const uint8_t* device) {
    WriteHeader(frame.data(), frame.size(), device, 14, kAdminBootPacket);
    uint8_t* p = frame.data();
    // 10 = 2-byte command + 4-byte value 12 + 4-byte start address; the checksum lands at 33 and
    // covers 21-32, and header length 14 spans 20-33.
    const uint16_t bootLength = 10;
    p[20] = kBootRequestMarker;
    PutLe16(p + 21, bootLength);
    PutLe16(p + 23, kBootGo);
    PutLe32(p + 25, 12);
    PutLe32(p + 29, StartAddress(device));
    p[23 + bootLength] = Checksum(p + 21, 2 + bootLength);
}

// The sum wraps modulo 256. For example, the acknowledgment bytes 02 00 88 00 sum to 0x8A, so the
// result is 0x75.
uint8_t Checksum(const uint8_t* bytes, std::size_t count) {
    uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum = uint8_t(sum + bytes[i]);
    }
    return uint8_t(0xFF - sum);
}

int ModelRowIndex(const uint8_t* mac) {
    // For example, byte 3 = 0x50 (80) is capped to row 43.
    return mac[3] >= kModelRowCount ? kModelRowCount - 1 : mac[3];
}
// The index is used unchecked and must be in 0 to kModelRowCount - 1.
const ModelRow& ModelRowAt(int index) {
    return kRows[index];
}
bool HasVendorPrefix(const uint8_t* mac) {
    return mac[0] == 0x00 && mac[1] == 0x06 && mac[2] == 0x77;
}
// Ignores the vendor prefix: even a 00:06:77 MAC is judged by its byte-3 row.
bool IsDiscoverable(const uint8_t* mac) {
    return kRows[ModelRowIndex(mac)].discoverable;
}
uint8_t BootLengthStyle(const uint8_t* mac) {
    return FirmwareRow(mac).bootLengthStyle;
}
uint32_t LoadBase(const uint8_t* mac) {
    return FirmwareRow(mac).loadBase;
}
uint32_t StartAddress(const uint8_t* mac) {
    return FirmwareRow(mac).startAddress;
}

Acceptance CheckAdminFrame(const uint8_t* frame, std::size_t length, const uint8_t* device, uint8_t command) {
    // With a null `device` any source passes, and this is the only test that is skipped.
    if (device && (length < 12 || std::memcmp(frame + 6, device, 6) != 0)) {
        return Acceptance::WrongSource;
    }
    if (length < 14 || frame[12] != uint8_t(kAdminEtherType >> 8) || frame[13] != uint8_t(kAdminEtherType)) {
        return Acceptance::WrongEtherType;
    }
    if (length < 15 || frame[14] != kProductMark) {
        return Acceptance::WrongMark;
    }
    if (length < 17 || frame[16] != kAdminClass) {
        return Acceptance::WrongClass;
    }
    if (length < 20 || frame[19] != command) {
        return Acceptance::WrongCommand;
    }
    return Acceptance::Accepted;
}

BootAckCheck CheckBootWriteAck(const uint8_t* frame, std::size_t length) {
    if (length < 21 || frame[20] != kBootReplyMarker) {
        return {BootAck::WrongMarker, uint16_t(length < 21 ? 0 : frame[20]), 0};
    }
    if (length < 23 || GetLe16(frame + 21) != 2) {
        return {BootAck::WrongLength, uint16_t(length < 23 ? 0 : GetLe16(frame + 21)), 0};
    }
    if (length < 25 || GetLe16(frame + 23) != kBootWriteMemReply) {
        return {BootAck::WrongCommand, uint16_t(length < 25 ? 0 : GetLe16(frame + 23)), 0};
    }
    // Computed before the length check so it is returned even when byte 25 is missing. For a
    // correct reply it is 0x75.
    const uint8_t calculated = Checksum(frame + 21, 4);
    if (length < 26 || frame[25] != calculated) {
        return {BootAck::WrongChecksum, uint16_t(length < 26 ? 0 : frame[25]), calculated};
    }
    return {BootAck::Accepted, 0, calculated};
}

}  // namespace ks::lib
