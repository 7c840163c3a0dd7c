/*
 * Reads and writes raw admin frames at fixed byte offsets: a 20-byte header holding destination
 * MAC, source MAC, big-endian EtherType, mark, class, a little-endian payload length at 17-18 and
 * the command at 19, followed by command fields. ParseAdminFrame checks the header and keeps a
 * view of the whole frame, which ReadIpSettings and the boot reader then index directly. Each
 * reply builder sizes a zeroed vector, fills it through WriteHeader, adds its fields and calls
 * WriteLength last. The text helpers convert MAC and IPv4 addresses to and from their printed
 * forms.
 */
#include "admin_frame.h"

#include <algorithm>
#include <cstdio>

namespace ks::sim {

namespace {

// The frame must already hold at least 20 bytes. Replies swap the roles, so the requester becomes
// the destination. Bytes 17-18 are left for WriteLength.
void WriteHeader(std::vector<uint8_t>& frame, const Mac& destination, const Mac& source, uint8_t command) {
    std::copy(destination.begin(), destination.end(), frame.begin());
    std::copy(source.begin(), source.end(), frame.begin() + 6);
    frame[12] = kAdminEtherType >> 8;
    frame[13] = kAdminEtherType & 0xFF;
    frame[14] = kProductMark;
    frame[15] = 0;
    frame[16] = kAdminClass;
    frame[19] = command;
}

void WriteLength(std::vector<uint8_t>& frame) {
    // Counts only the bytes after the header, low byte first, so it must run after the last byte
    // is added. A 32-byte IP reply gets 12: 0x0C at 17 and 0 at 18.
    const size_t length = frame.size() - kAdminHeaderSize;
    frame[17] = static_cast<uint8_t>(length & 0xFF);
    frame[18] = static_cast<uint8_t>(length >> 8);
}

// Any character that is not a hex digit gives -1, so ParseMac can reject a pair with one check.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<AdminRequest> ParseAdminFrame(std::span<const uint8_t> frame) {
    // Shorter frames are refused first, so the fixed offsets read below always exist.
    if (frame.size() < kAdminHeaderSize)
        return std::nullopt;
    if (frame[12] != (kAdminEtherType >> 8) || frame[13] != (kAdminEtherType & 0xFF))
        return std::nullopt;
    if (frame[14] != kProductMark || frame[16] != kAdminClass)
        return std::nullopt;
    AdminRequest request;
    std::copy_n(frame.begin(), 6, request.destination.begin());
    std::copy_n(frame.begin() + 6, 6, request.source.begin());
    request.command = frame[19];
    // Only a view is kept: the AdminRequest must not outlive the caller's buffer.
    request.frame = frame;
    return request;
}

std::optional<IpSettings> ReadIpSettings(std::span<const uint8_t> frame) {
    // 32 bytes is the 20-byte header plus three 4-byte fields.
    if (frame.size() < 32)
        return std::nullopt;
    IpSettings settings;
    std::copy_n(frame.begin() + 20, 4, settings.address.begin());
    std::copy_n(frame.begin() + 24, 4, settings.mask.begin());
    std::copy_n(frame.begin() + 28, 4, settings.gateway.begin());
    return settings;
}

std::vector<uint8_t> BuildIpInfoReply(uint8_t command, const Mac& device, const Mac& requester,
                                      const IpSettings& settings) {
    std::vector<uint8_t> frame(32, 0);
    WriteHeader(frame, requester, device, command);
    std::copy(settings.address.begin(), settings.address.end(), frame.begin() + 20);
    std::copy(settings.mask.begin(), settings.mask.end(), frame.begin() + 24);
    std::copy(settings.gateway.begin(), settings.gateway.end(), frame.begin() + 28);
    WriteLength(frame);
    return frame;
}

std::vector<uint8_t> BuildIdReply(const Mac& device, const Mac& requester, const Identity& identity,
                                  EntryListFault fault) {
    // The fixed part plus the extension area. With one extension word the vector starts at 46
    // bytes, and the entries are appended after it.
    std::vector<uint8_t> frame(IdEntryListOffset(identity.extensionWords), 0);
    WriteHeader(frame, requester, device, kAdminIdReply);
    std::copy(device.begin(), device.end(), frame.begin() + 20);
    frame[26] = identity.status;
    frame[27] = identity.idBytes27[0];
    frame[28] = identity.idBytes27[1];
    frame[29] = identity.variant;
    std::copy(identity.idWord30.begin(), identity.idWord30.end(), frame.begin() + 30);
    frame[34] = identity.idByte34;
    frame[35] = identity.idByte35;
    frame[36] = static_cast<uint8_t>(identity.appType & 0xFF);
    frame[37] = static_cast<uint8_t>(identity.appType >> 8);
    frame[38] = identity.idByte38;
    frame[39] = identity.bootMajor;
    frame[40] = identity.bootMinor;
    frame[41] = identity.extensionWords;
    const size_t area = 4 * size_t{identity.extensionWords};
    // The copy is clipped to both the area and the data, so longer data is cut off and shorter
    // data leaves zeros.
    std::copy_n(identity.extensionData.begin(), std::min(area, identity.extensionData.size()),
                frame.begin() + 42);
    // Written after the extension data, so the application version overwrites area bytes 2-3
    // (offsets 44-45).
    if (identity.extensionWords > 0) {
        frame[44] = identity.appMajor;
        frame[45] = identity.appMinor;
    }

    // Remembers where the first entry starts, so OversizedLength can find that entry's length byte
    // at listStart + 1.
    const size_t listStart = frame.size();
    // Each entry is a type byte, one length byte and the value. The length is passed separately so
    // a fault can make it disagree with the value.
    auto addEntry = [&frame](uint8_t type, std::span<const uint8_t> value, size_t lengthByte) {
        frame.push_back(type);
        frame.push_back(static_cast<uint8_t>(lengthByte));
        frame.insert(frame.end(), value.begin(), value.end());
    };
    if (identity.software) {
        std::vector<uint8_t> text(identity.software->begin(), identity.software->end());
        // Normally the NUL travels and is counted: "abc" goes out as 4 bytes with length 4. Under
        // UnterminatedText it goes out as 3 bytes with length 3.
        if (fault != EntryListFault::UnterminatedText)
            text.push_back(0);
        addEntry(1, text, text.size());
    }
    if (identity.security) {
        const uint8_t value = *identity.security;
        addEntry(2, std::span<const uint8_t>(&value, 1), 1);
    }
    for (const IdEntry& entry : identity.extraEntries) {
        addEntry(entry.type, entry.value, entry.value.size());
    }
    if (fault == EntryListFault::OversizedLength) {
        // With no entries there is no length byte to spoil, so an empty type-1 entry is added
        // first.
        if (frame.size() == listStart)
            addEntry(1, {}, 0);
        frame[listStart + 1] = 0xFF;
    } else if (fault != EntryListFault::NoTerminator) {
        frame.push_back(0);
        frame.push_back(0);
    }
    WriteLength(frame);
    return frame;
}

std::string FormatMac(const Mac& mac) {
    // 17 characters plus the NUL; printed uppercase and colon-separated.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return text;
}

std::optional<Mac> ParseMac(std::string_view text) {
    // Exactly six hex pairs and five separators. Colon and dash are accepted position by position,
    // so "00-1a:2B-..." with mixed separators parses too.
    if (text.size() != 17)
        return std::nullopt;
    Mac mac{};
    for (size_t i = 0; i < 6; ++i) {
        const int high = HexDigit(text[3 * i]);
        const int low = HexDigit(text[3 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        if (i < 5 && text[3 * i + 2] != ':' && text[3 * i + 2] != '-')
            return std::nullopt;
        mac[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return mac;
}

std::string FormatIpv4(const Ipv4& address) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    return text;
}

std::optional<Ipv4> ParseIpv4(std::string_view text) {
    Ipv4 address{};
    size_t pos = 0;
    for (size_t part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return std::nullopt;
            ++pos;
        }
        unsigned value = 0;
        size_t digits = 0;
        // At most three digits are read per part. In "1234.0.0.0" reading stops after 123, and the
        // next check fails because it finds '4' instead of '.'. Leading zeros are accepted: "010"
        // gives 10.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 3) {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || value > 255)
            return std::nullopt;
        address[part] = static_cast<uint8_t>(value);
    }
    if (pos != text.size())
        return std::nullopt;
    return address;
}

}  // namespace ks::sim
