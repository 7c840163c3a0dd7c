// The device side of the TCP administration messages on port 4606 (plain or inside TLS): an 8-byte header
// {command, sequence, length LE including the header, value LE} and, for LOAD, the data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "admin_frame.h"

namespace ks::sim {

inline constexpr uint16_t kTcpAdminPort = 4606;
inline constexpr size_t kTcpHeaderSize = 8;
inline constexpr size_t kMaxTcpLoadData = 1400;
inline constexpr size_t kTcpQueryReplySize = 115;
inline constexpr size_t kMaxTcpReplySize = 4096;

enum TcpCommand : uint8_t {
    kTcpLoad = 1,
    kTcpGoto = 3,
    kTcpQuery = 5,
    kTcpReset = 13,
};

struct TcpMessage {
    uint8_t command = 0;
    uint8_t sequence = 0;
    uint16_t length = 0;
    uint32_t value = 0;
    std::vector<uint8_t> data;
};

// Cuts a byte stream into messages.
class TcpMessageReader {
  public:
    enum class Result { Message, NeedMore, Error };

    void Append(std::span<const uint8_t> bytes) {
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    }
    // Error (with the reason) for a length below the header or above the largest LOAD; the stream cannot be
    // read past it.
    Result Next(TcpMessage* message, std::string* error);

  private:
    std::vector<uint8_t> pending_;
};

// What the query reply tells, byte by byte as the console reads it.
struct TcpQueryFields {
    IpSettings current;
    std::string software;  // cut to 63 characters
    Mac mac{};
    uint16_t resetBeforeLoad = 0;
    uint8_t variant = 0;
    std::optional<uint8_t> security;  // the one extended data item, when there is one
};

// The 115-byte reply: 0 address, 4 gateway, 12 mask, 24 software text with its NUL, 88 MAC, 100 the
// reset-before-load word, 111 variant, 112 the extended data list. `size` other than 115 pads with zeros or
// cuts, for testing readers.
std::vector<uint8_t> BuildTcpQueryReply(const TcpQueryFields& fields, size_t size = kTcpQueryReplySize);

}  // namespace ks::sim
