// The frame service's socket protocol, version 1 (driver/PROTOCOL.md). One SOCK_SEQPACKET connection to the
// service is one handle; each datagram is one message: a 20-byte header, then the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ks::drv {

inline constexpr uint32_t kMagic = 0x5644534B;  // bytes "KSDV"
inline constexpr uint16_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 20;
// Largest payload either side sends: a jumbo frame or a control buffer fits well below it.
inline constexpr std::size_t kMaxPayload = 65536;
inline constexpr std::size_t kMaxMessage = kHeaderSize + kMaxPayload;

enum class MessageType : uint16_t {
    Control = 0x0001,      // arg0 control code, arg1 output capacity, payload input
    Read = 0x0002,         // arg1 read length; no payload
    Write = 0x0003,        // payload one whole Ethernet frame
    Cancel = 0x0004,       // arg0 id of a pending read or status request; no reply of its own
    ControlDone = 0x0081,  // arg0 status, arg1 bytes returned, payload output
    ReadDone = 0x0082,     // arg0 status, arg1 frame length, payload frame
    WriteDone = 0x0083,    // arg0 status, arg1 bytes written
    Refused = 0x00FF,      // arg0 status; the service closes the connection after it
};

struct Message {
    MessageType type = MessageType::Control;
    uint32_t id = 0;  // chosen by the client, echoed by the completion
    uint32_t arg0 = 0;
    uint32_t arg1 = 0;
    std::span<const uint8_t> payload;
};

enum class ParseError {
    None,
    TooShort,  // fewer than kHeaderSize bytes
    BadMagic,
    BadVersion,
    BadType,
    BadPayload,  // payload not allowed for the type, or too large
};

// Reads one datagram. On success `out.payload` points into `bytes`.
ParseError ParseMessage(std::span<const uint8_t> bytes, Message& out);

// Header plus payload, ready to send as one datagram.
std::vector<uint8_t> EncodeMessage(MessageType type, uint32_t id, uint32_t arg0, uint32_t arg1,
                                   std::span<const uint8_t> payload = {});

// Control codes (device type 0x12, METHOD_BUFFERED, read and write access).
inline constexpr uint32_t kIoctlOpenDevice = 0x12C800;
inline constexpr uint32_t kIoctlQueryOidValue = 0x12C804;
inline constexpr uint32_t kIoctlQueryBinding = 0x12C80C;
inline constexpr uint32_t kIoctlBindWait = 0x12C810;
inline constexpr uint32_t kIoctlSetOidValue = 0x12C814;
inline constexpr uint32_t kIoctlIndicateStatus = 0x12C818;

// Object identifiers the service answers.
inline constexpr uint32_t kOidGenMaximumFrameSize = 0x00010106;
inline constexpr uint32_t kOidGenCurrentPacketFilter = 0x0001010E;
inline constexpr uint32_t kOidGenMediaConnectStatus = 0x00010114;
inline constexpr uint32_t kOid8023CurrentAddress = 0x01010102;

// Adapter status indications completed on IOCTL_NDISIO_INDICATE_STATUS.
inline constexpr uint32_t kNdisStatusMediaConnect = 0x4001000B;
inline constexpr uint32_t kNdisStatusMediaDisconnect = 0x4001000C;

// NT status values carried in arg0 of completions.
namespace status {
inline constexpr uint32_t kSuccess = 0x00000000;
inline constexpr uint32_t kBufferOverflow = 0x80000005;
inline constexpr uint32_t kNoMoreEntries = 0x8000001A;
inline constexpr uint32_t kUnsuccessful = 0xC0000001;
inline constexpr uint32_t kNotImplemented = 0xC0000002;
inline constexpr uint32_t kInvalidHandle = 0xC0000008;
inline constexpr uint32_t kInvalidParameter = 0xC000000D;
inline constexpr uint32_t kBufferTooSmall = 0xC0000023;
inline constexpr uint32_t kObjectNameNotFound = 0xC0000034;
inline constexpr uint32_t kRevisionMismatch = 0xC0000059;
inline constexpr uint32_t kInsufficientResources = 0xC000009A;
inline constexpr uint32_t kDeviceNotReady = 0xC00000A3;
inline constexpr uint32_t kNotSupported = 0xC00000BB;
inline constexpr uint32_t kCancelled = 0xC0000120;
inline constexpr uint32_t kInvalidBufferSize = 0xC0000206;
inline constexpr uint32_t kDeviceNotConnected = 0xC000009D;
inline constexpr uint32_t kDeviceBusy = 0x80000011;
}  // namespace status

// The status's name ("STATUS_DEVICE_BUSY"), or "STATUS_UNKNOWN" for values this protocol never sends.
const char* StatusName(uint32_t status);

// Statuses of the error and warning classes end a request without its result.
inline bool IsFailure(uint32_t status) {
    return (status & 0x80000000u) != 0;
}

// Binding record answered to IOCTL_NDISIO_QUERY_BINDING: five 32-bit little-endian words (index, name offset,
// name length, description offset, description length), then the UTF-16LE strings with their terminators.
inline constexpr std::size_t kBindingRecordHeader = 20;

}  // namespace ks::drv
