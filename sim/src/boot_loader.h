// The boot loader's side of the tunnel inside ADMIN_BOOT_PACKET frames: reading BOOT_WRITE_MEM and BOOT_GO,
// building the BOOT_WRITE_MEM_REPLY acknowledgment (and the spoiled ones the fault knobs ask for).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "admin_frame.h"

namespace ks::sim {

inline constexpr uint8_t kBootRequestMarker = 0x7E;
inline constexpr uint8_t kBootReplyMarker = 0x7C;
inline constexpr size_t kMaxBootWrite = 1000;

enum BootCommand : uint16_t {
    kBootGo = 5,
    kBootWriteMem = 8,
    kBootWriteMemReply = 0x88,
};

// The one's complement of the 8-bit sum.
uint8_t BootChecksum(std::span<const uint8_t> bytes);

struct BootRequest {
    uint16_t command = 0;
    uint16_t headerLength = 0;      // the admin header's length field, as sent
    uint32_t address = 0;           // write: target address; go: start address
    uint32_t goValue = 0;           // go: the word before the start address
    std::span<const uint8_t> data;  // write: the bytes to store
};

// Reads a boot-loader request from a whole admin frame. Empty, with the reason, when the marker, the boot
// length, the command's operands or the checksum are wrong, or the frame ends before the checksum.
std::optional<BootRequest> ParseBootRequest(std::span<const uint8_t> frame, std::string* why);

// What a spoiled acknowledgment gets wrong.
enum class BootAckFault { None, Checksum, Marker, Length, Command };

// BOOT_WRITE_MEM_REPLY: 26 bytes, boot length 2, command 0x88, checksum at 25 over 21-24.
std::vector<uint8_t> BuildBootAck(const Mac& device, const Mac& requester, BootAckFault fault);

}  // namespace ks::sim
