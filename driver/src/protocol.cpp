/*
 * Converts between frame-service datagrams and Message values, and names the status codes carried
 * in arg0. The header is 20 little-endian bytes: the magic at offset 0, the version at 4, the type
 * at 6, then id, arg0 and arg1 at 8, 12 and 16. The payload is whatever follows. ParseMessage
 * checks these fields in header order and reports the first problem. EncodeMessage writes the same
 * layout for the other direction.
 */
#include "ksdrv/protocol.h"

#include <cstring>

#include "platform/wire_text.h"

namespace ks::drv {
namespace {

using platform::GetLe16;
using platform::GetLe32;
using platform::PutLe16;
using platform::PutLe32;

// Casts first, so a value that matches none of the cases falls out of the switch and is reported
// as unknown.
bool KnownType(uint16_t type) {
    switch (static_cast<MessageType>(type)) {
        case MessageType::Control:
        case MessageType::Read:
        case MessageType::Write:
        case MessageType::Cancel:
        case MessageType::ControlDone:
        case MessageType::ReadDone:
        case MessageType::WriteDone:
        case MessageType::Refused:
            return true;
    }
    return false;
}

// Read, Cancel, WriteDone and Refused carry everything in their header, so only these four types
// may have a payload.
bool PayloadAllowed(MessageType type) {
    return type == MessageType::Control || type == MessageType::Write || type == MessageType::ControlDone ||
           type == MessageType::ReadDone;
}

}  // namespace

ParseError ParseMessage(std::span<const uint8_t> bytes, Message& out) {
    if (bytes.size() < kHeaderSize) {
        return ParseError::TooShort;
    }
    const uint8_t* p = bytes.data();
    if (GetLe32(p) != kMagic) {
        return ParseError::BadMagic;
    }
    if (GetLe16(p + 4) != kVersion) {
        return ParseError::BadVersion;
    }
    const uint16_t type = GetLe16(p + 6);
    if (!KnownType(type)) {
        return ParseError::BadType;
    }
    // The payload is simply the rest of the datagram: a 1534-byte datagram carries a 1514-byte
    // payload.
    const std::size_t payloadSize = bytes.size() - kHeaderSize;
    // `type` is stored before the payload check, so on BadPayload `out.type` is already set while
    // the other fields keep their earlier values.
    out.type = static_cast<MessageType>(type);
    if (payloadSize > kMaxPayload || (payloadSize > 0 && !PayloadAllowed(out.type))) {
        return ParseError::BadPayload;
    }
    out.id = GetLe32(p + 8);
    out.arg0 = GetLe32(p + 12);
    out.arg1 = GetLe32(p + 16);
    // The payload is a view, not a copy: it stays valid only as long as the caller's `bytes` does.
    out.payload = bytes.subspan(kHeaderSize);
    return ParseError::None;
}

std::vector<uint8_t> EncodeMessage(MessageType type, uint32_t id, uint32_t arg0, uint32_t arg1,
                                   std::span<const uint8_t> payload) {
    std::vector<uint8_t> bytes(kHeaderSize + payload.size());
    uint8_t* p = bytes.data();
    PutLe32(p, kMagic);
    PutLe16(p + 4, kVersion);
    PutLe16(p + 6, static_cast<uint16_t>(type));
    PutLe32(p + 8, id);
    PutLe32(p + 12, arg0);
    PutLe32(p + 16, arg1);
    // Skips memcpy for an empty payload, whose data pointer may be null.
    if (!payload.empty()) {
        std::memcpy(p + kHeaderSize, payload.data(), payload.size());
    }
    return bytes;
}

// Values outside the list below map to "STATUS_UNKNOWN".
const char* StatusName(uint32_t value) {
    switch (value) {
        case status::kSuccess:
            return "STATUS_SUCCESS";
        case status::kBufferOverflow:
            return "STATUS_BUFFER_OVERFLOW";
        case status::kNoMoreEntries:
            return "STATUS_NO_MORE_ENTRIES";
        case status::kUnsuccessful:
            return "STATUS_UNSUCCESSFUL";
        case status::kNotImplemented:
            return "STATUS_NOT_IMPLEMENTED";
        case status::kInvalidHandle:
            return "STATUS_INVALID_HANDLE";
        case status::kInvalidParameter:
            return "STATUS_INVALID_PARAMETER";
        case status::kBufferTooSmall:
            return "STATUS_BUFFER_TOO_SMALL";
        case status::kObjectNameNotFound:
            return "STATUS_OBJECT_NAME_NOT_FOUND";
        case status::kRevisionMismatch:
            return "STATUS_REVISION_MISMATCH";
        case status::kInsufficientResources:
            return "STATUS_INSUFFICIENT_RESOURCES";
        case status::kDeviceNotReady:
            return "STATUS_DEVICE_NOT_READY";
        case status::kNotSupported:
            return "STATUS_NOT_SUPPORTED";
        case status::kCancelled:
            return "STATUS_CANCELLED";
        case status::kInvalidBufferSize:
            return "STATUS_INVALID_BUFFER_SIZE";
        case status::kDeviceNotConnected:
            return "STATUS_DEVICE_NOT_CONNECTED";
        case status::kDeviceBusy:
            return "STATUS_DEVICE_BUSY";
        default:
            return "STATUS_UNKNOWN";
    }
}

}  // namespace ks::drv
