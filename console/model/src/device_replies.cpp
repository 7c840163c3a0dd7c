/*
 * Decodes raw device replies into records: a TCP reply becomes a TcpDeviceInfo and a MAC reply
 * becomes a KSAllInfo, and both hand any trailing extended-data list to WalkExtendedData. Every
 * read goes through ByteAt, TextAt or CopyAt, which give 0 or empty text past the end of the
 * bytes. A short reply therefore leaves fields zeroed or empty instead of failing. SoftwareName
 * later picks the display text for a decoded record, preferring the software text the reply
 * carried.
 */
#include "model/device_replies.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "model/ui_entry.h"
#include "platform/trace.h"

namespace ks::model {

namespace {

constexpr uint8_t kTypeEnd = 0;
constexpr uint8_t kTypeSoftware = 1;
constexpr uint8_t kTypeSecurity = 2;

constexpr uint16_t kAppRavelink = 256;
constexpr uint16_t kAppStreamhold = 512;

// The zero-terminated text at `at`, ending at the terminator or at the end of the bytes.
std::string TextAt(std::span<const uint8_t> bytes, std::size_t at) {
    if (at >= bytes.size()) {
        return {};
    }
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(at);
    const auto end = std::find(begin, bytes.end(), uint8_t{0});
    return std::string(begin, end);
}

// Bytes past the end read as 0, so a truncated reply decodes as zeros rather than stopping.
uint8_t ByteAt(std::span<const uint8_t> bytes, std::size_t at) {
    return at < bytes.size() ? bytes[at] : 0;
}

template <std::size_t N>
void CopyAt(std::span<const uint8_t> bytes, std::size_t at, std::array<uint8_t, N>& out) {
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = ByteAt(bytes, at + i);
    }
}

// "major.mm": the minor number with a leading 0 when it has one digit.
std::string Version(const char* product, unsigned major, unsigned minor) {
    char text[48];
    std::snprintf(text, sizeof text, "%s %u.%02u", product, major, minor);
    return text;
}

}  // namespace

ExtendedData WalkExtendedData(std::span<const uint8_t> list) {
    ExtendedData data;
    std::size_t at = 0;
    // Entries are a type byte, a length byte and a value starting at at+2; a 0 type ends the list.
    // Example: {1,4,'A','B',0, 2,1,7, 0} gives software "AB" (step 3, so next type at 5), then
    // security 7 (step 1, next at 8), then stops.
    while (at < list.size() && list[at] != kTypeEnd) {
        const uint8_t type = list[at];
        // A type byte with no length byte after it ends the walk.
        if (at + 1 >= list.size()) {
            break;
        }
        const std::size_t value = at + 2;
        std::size_t step = list[at + 1];
        if (type == kTypeSoftware) {
            std::string text = TextAt(list, value);
            // Software entries are stepped over by their text plus terminator, not by the length
            // byte; text with no terminator runs to the end and moves `at` past the list.
            step = text.size() + 1;
            // Only the first software and first security entries count; later duplicates are
            // skipped but still stepped over.
            if (!data.hasSoftware) {
                data.hasSoftware = true;
                data.software = std::move(text);
            }
        } else if (type == kTypeSecurity) {
            if (!data.hasSecurity && value < list.size()) {
                data.hasSecurity = true;
                data.security = list[value];
            }
        } else {
            // Unknown types are reported and skipped by their length byte.
            platform::ConsoleDebug("ERROR: Unknown Extended Data Type 0x%02X\n", type);
        }
        at = value + step;
    }
    return data;
}

TcpDeviceInfo DecodeTcpReply(std::span<const uint8_t> reply) {
    constexpr std::size_t kSoftwareAt = 24;
    constexpr std::size_t kMacAt = 88;
    constexpr std::size_t kVariantAt = 111;
    constexpr std::size_t kExtendedAt = 112;
    TcpDeviceInfo info;
    CopyAt(reply, 0, info.address);
    CopyAt(reply, 4, info.gateway);
    CopyAt(reply, 12, info.mask);
    // The text ends at its terminator or where the software field of the reply ends.
    info.software = TextAt(reply.first(std::min(reply.size(), kMacAt)), kSoftwareAt);
    CopyAt(reply, kMacAt, info.mac);
    info.variant = ByteAt(reply, kVariantAt);
    // The extended list is walked only when at least one byte follows offset 112; otherwise
    // security keeps its default.
    if (reply.size() > kExtendedAt) {
        info.security = WalkExtendedData(reply.subspan(kExtendedAt)).security;
    }
    return info;
}

KSAllInfo RecordFromMacReply(std::span<const uint8_t> reply) {
    constexpr std::size_t kExtendedAt = 26;
    // Zero-initialised, so software stays terminated: the copy below fills at most all but its
    // last byte.
    KSAllInfo record{};
    for (std::size_t i = 0; i < sizeof record.mac; ++i) {
        record.mac[i] = ByteAt(reply, i);
    }
    record.status = ByteAt(reply, 6);
    record.variant = ByteAt(reply, 9);
    // Little-endian: byte 16 is the low byte and byte 17 the high byte, so bytes 0x00,0x01 give
    // 256, the Ravelink application type.
    record.appType = static_cast<uint16_t>(ByteAt(reply, 16) | (ByteAt(reply, 17) << 8));
    record.bootMajor = ByteAt(reply, 19);
    record.bootMinor = ByteAt(reply, 20);
    record.appMajor = ByteAt(reply, 24);
    record.appMinor = ByteAt(reply, 25);
    if (reply.size() > kExtendedAt) {
        const ExtendedData data = WalkExtendedData(reply.subspan(kExtendedAt));
        const std::size_t n = std::min(data.software.size(), sizeof record.software - 1);
        std::memcpy(record.software, data.software.data(), n);
        record.security = data.security;
    }
    return record;
}

std::string SoftwareName(const KSAllInfo& record) {
    // strnlen bounds the scan to the array, so an unterminated field counts as full length.
    const std::size_t length = strnlen(record.software, sizeof record.software);
    std::string name;
    // Chooses in this order: the stored software text; otherwise, with status bit 0 set, a product
    // name from appType; otherwise, with appType 0, the boot loader version; otherwise empty. For
    // example, appType 512 with app version 3.7 gives "Streamhold 3.07".
    if (length > 0) {
        name.assign(record.software, length);
    } else if (record.status & 0x01) {
        if (record.appType == kAppRavelink) {
            name = Version("Ravelink", record.appMajor, record.appMinor);
        } else if (record.appType == kAppStreamhold) {
            name = Version("Streamhold", record.appMajor, record.appMinor);
        }
    } else if (record.appType == 0) {
        name = Version("BootLoader", record.bootMajor, record.bootMinor);
    }
    // Every branch is cut to SoftwareText::kMaxLength, including stored text.
    if (name.size() > SoftwareText::kMaxLength) {
        name.resize(SoftwareText::kMaxLength);
    }
    return name;
}

}  // namespace ks::model
