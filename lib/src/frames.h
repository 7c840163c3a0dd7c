// Ravelink ADMIN frames (EtherType 0x11FE): builders of the frames the library sends, the boot-loader tunnel,
// the checksum, the model-row lookups by MAC and the acceptance tests for received frames.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/wire_text.h"

namespace ks::lib {

using Mac = std::array<uint8_t, 6>;

inline constexpr uint16_t kAdminEtherType = 0x11FE;
inline constexpr uint8_t kProductMark = 0xAA;
inline constexpr uint8_t kAdminClass = 1;
inline constexpr std::size_t kAdminHeaderSize = 20;
inline constexpr std::size_t kMaxFrameSize = 1514;

enum AdminCommand : uint8_t {
    kAdminBootPacket = 0x01,
    kAdminIdQuery = 0x02,
    kAdminIdReply = 0x03,
    kAdminReset = 0x05,
    kAdminIpInfoSet = 0x20,
    kAdminIpInfoGet = 0x21,
    kAdminIpInfoGetCur = 0x25,
};

inline constexpr std::size_t kIdQuerySize = 27;
inline constexpr std::size_t kResetSize = 27;
inline constexpr std::size_t kIpInfoSetSize = 32;
inline constexpr std::size_t kIpInfoRequestShortSize = 20;  // discovery sweeps
inline constexpr std::size_t kIpInfoRequestLongSize = 60;   // per-device operation
inline constexpr std::size_t kBootFrameSize = 1030;
inline constexpr std::size_t kBootWriteMax = 1000;

inline constexpr uint16_t kBootWriteMem = 8;
inline constexpr uint16_t kBootGo = 5;
inline constexpr uint16_t kBootWriteMemReply = 0x88;
inline constexpr uint8_t kBootRequestMarker = 0x7E;
inline constexpr uint8_t kBootReplyMarker = 0x7C;

// Builders zero the buffer and write the common header: destination `device` (broadcast when null), source
// the process-wide local MAC.
void BuildIdQuery(std::span<uint8_t, kIdQuerySize> frame, const uint8_t* device);
void BuildReset(std::span<uint8_t, kResetSize> frame, const uint8_t* device);
// Header only (command 0x25 or 0x21); the caller sends 20 or 60 bytes of it.
void BuildIpInfoRequest(std::span<uint8_t, kIpInfoRequestLongSize> frame, const uint8_t* device,
                        bool current);
void BuildIpInfoSet(std::span<uint8_t, kIpInfoSetSize> frame, const uint8_t* device, const uint8_t* addr,
                    const uint8_t* mask, const uint8_t* gate);
// False (buffer untouched) when n exceeds kBootWriteMax.
bool BuildBootWrite(std::span<uint8_t, kBootFrameSize> frame, const uint8_t* device, uint32_t target,
                    const uint8_t* data, std::size_t n);
void BuildGo(std::span<uint8_t, kBootFrameSize> frame, const uint8_t* device);

// One's complement of the 8-bit sum.
uint8_t Checksum(const uint8_t* bytes, std::size_t count);

// The library's columns of the model row table.
struct ModelRow {
    uint8_t bootLengthStyle;
    uint32_t loadBase;
    uint32_t startAddress;
    bool discoverable;
};
inline constexpr int kModelRowCount = 44;

// Row chosen by MAC byte 3 (above 43: row 43).
int ModelRowIndex(const uint8_t* mac);
const ModelRow& ModelRowAt(int index);
bool HasVendorPrefix(const uint8_t* mac);  // 00:06:77
bool IsDiscoverable(const uint8_t* mac);
// Firmware columns: row 21 for the 00:06:77 vendor prefix.
uint8_t BootLengthStyle(const uint8_t* mac);
uint32_t LoadBase(const uint8_t* mac);
uint32_t StartAddress(const uint8_t* mac);

// The acceptance tests in their fixed order; the first failing one is reported. A frame too short for a
// test's bytes fails that test.
enum class Acceptance { Accepted, WrongSource, WrongEtherType, WrongMark, WrongClass, WrongCommand };
Acceptance CheckAdminFrame(const uint8_t* frame, std::size_t length, const uint8_t* device, uint8_t command);

// The boot-write acknowledgment's own tests, after CheckAdminFrame with command 1: marker 0x7C, boot length
// 2, boot command 0x88, checksum over offsets 21-24 at offset 25. A frame that ends before a test's bytes
// fails it. `found` is the failing test's value as received (0 when absent); `calculated` the checksum
// expected.
enum class BootAck { Accepted, WrongMarker, WrongLength, WrongCommand, WrongChecksum };
struct BootAckCheck {
    BootAck result;
    uint16_t found;
    uint8_t calculated;
};
BootAckCheck CheckBootWriteAck(const uint8_t* frame, std::size_t length);

using platform::GetLe16;
using platform::GetLe32;
using platform::PutLe16;
using platform::PutLe32;

}  // namespace ks::lib
