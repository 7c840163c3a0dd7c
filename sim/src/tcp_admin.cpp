/*
 * Cuts the TCP admin byte stream into messages and builds the fixed-layout query reply.
 * TcpMessageReader keeps unconsumed bytes between Append calls. Each Next takes at most one whole
 * message off the front, so callers loop on it until NeedMore.
 */
#include "tcp_admin.h"

#include <algorithm>

namespace ks::sim {

TcpMessageReader::Result TcpMessageReader::Next(TcpMessage* message, std::string* error) {
    if (pending_.size() < kTcpHeaderSize)
        return Result::NeedMore;
    // The length is the little-endian word at bytes 2 and 3, and it counts the header: 08 00 is a
    // header-only message, and 10 00 carries 8 data bytes.
    const size_t length = pending_[2] | (pending_[3] << 8);
    // The bound is checked before waiting for the body, so a bad length fails at once. pending_ is
    // left untouched on Error, so every later Next returns the same error.
    if (length < kTcpHeaderSize || length > kTcpHeaderSize + kMaxTcpLoadData) {
        *error = "message length " + std::to_string(length);
        return Result::Error;
    }
    if (pending_.size() < length)
        return Result::NeedMore;
    message->command = pending_[0];
    message->sequence = pending_[1];
    message->length = static_cast<uint16_t>(length);
    message->value = static_cast<uint32_t>(pending_[4]) | (static_cast<uint32_t>(pending_[5]) << 8) |
                     (static_cast<uint32_t>(pending_[6]) << 16) | (static_cast<uint32_t>(pending_[7]) << 24);
    message->data.assign(pending_.begin() + kTcpHeaderSize,
                         pending_.begin() + static_cast<ptrdiff_t>(length));
    // Only this message is consumed; the bytes of any following message stay queued.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(length));
    return Result::Message;
}

std::vector<uint8_t> BuildTcpQueryReply(const TcpQueryFields& fields, size_t size) {
    // The reply is built at least 115 bytes long so every fixed offset can be written, then
    // resized to `size`. For example, size 100 keeps the MAC at 88 to 93 but drops the reset word,
    // variant and extended list.
    std::vector<uint8_t> reply(std::max(size, kTcpQueryReplySize), 0);
    std::copy(fields.current.address.begin(), fields.current.address.end(), reply.begin());
    std::copy(fields.current.gateway.begin(), fields.current.gateway.end(), reply.begin() + 4);
    std::copy(fields.current.mask.begin(), fields.current.mask.end(), reply.begin() + 12);
    // At most 63 characters are copied to offset 24. The zero fill supplies the terminating NUL,
    // at 87 at the latest, just before the MAC at 88.
    const size_t text = std::min<size_t>(fields.software.size(), 63);
    std::copy_n(fields.software.begin(), text, reply.begin() + 24);
    std::copy(fields.mac.begin(), fields.mac.end(), reply.begin() + 88);
    reply[100] = static_cast<uint8_t>(fields.resetBeforeLoad & 0xFF);
    reply[101] = static_cast<uint8_t>(fields.resetBeforeLoad >> 8);
    reply[111] = fields.variant;
    // Without a security value, bytes 112 to 114 stay zero.
    if (fields.security) {
        reply[112] = 2;
        reply[113] = 1;
        reply[114] = *fields.security;
    }
    reply.resize(size);
    return reply;
}

}  // namespace ks::sim
