// The device side of the raw admin frames (EtherType 0x11FE): reading requests, building replies.
// Kept apart from the device model so that the boot loader's tunnel frames can join it later.
// Its byte order and MAC text are its own on purpose, not the product's platform/wire_text.h: test equipment
// written apart from what it tests, so that one fault shared by both cannot hide.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ks::sim {

using Mac = std::array<uint8_t, 6>;
using Ipv4 = std::array<uint8_t, 4>;

inline constexpr uint16_t kAdminEtherType = 0x11FE;
inline constexpr uint8_t kProductMark = 0xAA;
inline constexpr uint8_t kAdminClass = 1;
inline constexpr size_t kAdminHeaderSize = 20;
inline constexpr size_t kMaxFrameSize = 1514;
inline constexpr Mac kBroadcastMac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

enum AdminCommand : uint8_t {
    kAdminBootPacket = 0x01,
    kAdminIdQuery = 0x02,
    kAdminIdReply = 0x03,
    kAdminReset = 0x05,
    kAdminIpInfoSet = 0x20,
    kAdminIpInfoGet = 0x21,
    kAdminIpInfoGetCur = 0x25,
};

// A received admin frame. `frame` is the whole frame as received, so command handlers can check its size.
struct AdminRequest {
    Mac destination{};
    Mac source{};
    uint8_t command = 0;
    std::span<const uint8_t> frame;
};

// Empty unless the frame is at least a whole admin header with EtherType 0x11FE, mark 0xAA and class 1.
std::optional<AdminRequest> ParseAdminFrame(std::span<const uint8_t> frame);

struct IpSettings {
    Ipv4 address{};
    Ipv4 mask{};
    Ipv4 gateway{};
    bool operator==(const IpSettings&) const = default;
};

// Reads address, mask and gateway at offsets 20, 24, 28; empty when the frame is shorter than 32 bytes.
std::optional<IpSettings> ReadIpSettings(std::span<const uint8_t> frame);

// Reply to ADMIN_IPINFO_SET, _GET or _GETCUR: same command code, 32 bytes.
std::vector<uint8_t> BuildIpInfoReply(uint8_t command, const Mac& device, const Mac& requester,
                                      const IpSettings& settings);

struct IdEntry {
    uint8_t type = 0;
    std::vector<uint8_t> value;
    bool operator==(const IdEntry&) const = default;
};

// What an ADMIN_ID_REPLY says about a device, field by field as it travels.
struct Identity {
    uint8_t status = 1;  // bit 0: application running; clear: boot loader
    std::array<uint8_t, 2> idBytes27{};
    uint8_t variant = 0;
    std::array<uint8_t, 4> idWord30{};
    uint8_t idByte34 = 0;
    uint8_t idByte35 = 0;
    uint16_t appType = 0x0100;
    uint8_t idByte38 = 0;
    uint8_t bootMajor = 1;
    uint8_t bootMinor = 0;
    uint8_t appMajor = 1;
    uint8_t appMinor = 0;
    // Words in the extension area; the application version sits in its bytes 2-3 when there is a word.
    uint8_t extensionWords = 1;
    std::vector<uint8_t> extensionData;   // laid over the area from its start, at most 4 * extensionWords
    std::optional<std::string> software;  // entry type 1
    std::optional<uint8_t> security;      // entry type 2
    std::vector<IdEntry> extraEntries;    // after those two, before the terminator
    bool operator==(const Identity&) const = default;
};

// Ways to spoil the entry list, for testing readers of hostile replies.
enum class EntryListFault {
    None,
    NoTerminator,      // the frame ends after the last entry
    OversizedLength,   // the first entry's length byte says 255, the frame ends after the real bytes
    UnterminatedText,  // the software text travels without its NUL, its length byte counting only the text
};

std::vector<uint8_t> BuildIdReply(const Mac& device, const Mac& requester, const Identity& identity,
                                  EntryListFault fault);

// Offset of the entry list in an ID reply with `extensionWords` words.
constexpr size_t IdEntryListOffset(uint8_t extensionWords) {
    return 42 + 4 * size_t{extensionWords};
}

std::string FormatMac(const Mac& mac);
std::optional<Mac> ParseMac(std::string_view text);
std::string FormatIpv4(const Ipv4& address);
std::optional<Ipv4> ParseIpv4(std::string_view text);

}  // namespace ks::sim
