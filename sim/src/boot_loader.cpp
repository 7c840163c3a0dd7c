/*
 * Decodes the boot loader request carried after the admin header and builds its acknowledgment.
 * Byte 20 holds a marker and bytes 21-22 a little-endian boot length counting the command and its
 * operands. The command follows at 23-24, then the operands, then one checksum byte over the
 * length field through the last operand. ParseBootRequest checks these in that order and reports
 * the first failure through why. BuildBootAck lays out the same shape, spoiling the field that its
 * fault names.
 */
#include "boot_loader.h"

namespace ks::sim {

namespace {

// Little-endian: the byte at `at` is the low byte.
uint16_t Read16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

uint32_t Read32(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// why must not be null.
std::optional<BootRequest> Refuse(std::string* why, std::string text) {
    *why = std::move(text);
    return std::nullopt;
}

}  // namespace

uint8_t BootChecksum(std::span<const uint8_t> bytes) {
    uint8_t sum = 0;
    for (uint8_t byte : bytes)
        sum = static_cast<uint8_t>(sum + byte);
    // Example: for bytes 02 00 88 00 the sum is 0x8A and the checksum is 0x75.
    return static_cast<uint8_t>(0xFF - sum);
}

std::optional<BootRequest> ParseBootRequest(std::span<const uint8_t> frame, std::string* why) {
    if (frame.size() < 25)
        return Refuse(why, "frame ends before the boot command");
    if (frame[20] != kBootRequestMarker)
        return Refuse(why, "boot marker is not 0x7E");
    const size_t length = Read16(frame, 21);
    // The length must cover at least the command, and the frame must reach the checksum byte at 23
    // + length. A go with length 10 needs 34 bytes.
    if (length < 2 || 23 + length + 1 > frame.size())
        return Refuse(why, "boot length " + std::to_string(length) + " does not fit the frame");
    // Covers the two length bytes plus `length` bytes of command and operands.
    const uint8_t checksum = BootChecksum(frame.subspan(21, 2 + length));
    if (frame[23 + length] != checksum)
        return Refuse(why, "checksum error");

    BootRequest request;
    request.command = Read16(frame, 23);
    request.headerLength = Read16(frame, 17);
    switch (request.command) {
        case kBootWriteMem:
            // A write is the command (2 bytes), the address (4) and the data, so the data is
            // length - 6 bytes and at most kMaxBootWrite.
            if (length < 6 || length - 6 > kMaxBootWrite)
                return Refuse(why, "write of " + std::to_string(static_cast<int>(length) - 6) + " bytes");
            request.address = Read32(frame, 25);
            request.data = frame.subspan(29, length - 6);
            return request;
        case kBootGo:
            // A go is the command plus two 32-bit words: exactly 10 bytes.
            if (length != 10)
                return Refuse(why, "go with boot length " + std::to_string(length));
            request.goValue = Read32(frame, 25);
            request.address = Read32(frame, 29);
            return request;
        default:
            return Refuse(why, "unknown boot command " + std::to_string(request.command));
    }
}

std::vector<uint8_t> BuildBootAck(const Mac& device, const Mac& requester, BootAckFault fault) {
    std::vector<uint8_t> frame(26, 0);
    std::copy(requester.begin(), requester.end(), frame.begin());
    std::copy(device.begin(), device.end(), frame.begin() + 6);
    frame[12] = kAdminEtherType >> 8;
    frame[13] = kAdminEtherType & 0xFF;
    frame[14] = kProductMark;
    frame[16] = kAdminClass;
    frame[17] = 6;  // marker, boot length, command, checksum
    frame[19] = kAdminBootPacket;
    frame[20] = fault == BootAckFault::Marker ? kBootRequestMarker : kBootReplyMarker;
    frame[21] = fault == BootAckFault::Length ? 3 : 2;
    frame[23] = fault == BootAckFault::Command ? kBootWriteMem : kBootWriteMemReply;
    // Computed after the Marker, Length and Command faults are applied, so those spoiled acks
    // still carry a matching checksum. Only the Checksum fault then adds one to it.
    frame[25] = BootChecksum(std::span(frame).subspan(21, 4));
    if (fault == BootAckFault::Checksum)
        frame[25] = static_cast<uint8_t>(frame[25] + 1);
    return frame;
}

}  // namespace ks::sim
