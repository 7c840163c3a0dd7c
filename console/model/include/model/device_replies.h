// The device replies the console reads: the extended data list, the TCP information reply and the MAC
// identity reply, each read only as far as bytes were received, and the software name shown for a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "kslib.h"
#include "model/text_helpers.h"

namespace ks::model {

// Items of one type byte and one length byte, then the data; type 0 or the end of the received bytes ends
// the list. Type 1 is a zero-terminated text, stepped over by its measured length plus the terminator
// whatever its length byte says; the first type 1 and the first type 2 count. Other types are skipped by
// their length with the diagnostic "ERROR: Unknown Extended Data Type 0x%02X\n".
struct ExtendedData {
    bool hasSoftware = false;
    std::string software;
    bool hasSecurity = false;
    uint8_t security = 0;
};
ExtendedData WalkExtendedData(std::span<const uint8_t> list);

// The buffer the console gives KSIpGetDeviceInfo and the secure query.
inline constexpr std::size_t kTcpReplySize = 115;
struct TcpDeviceInfo {
    IpBytes address{};     // bytes 0-3
    IpBytes gateway{};     // 4-7
    IpBytes mask{};        // 12-15
    std::string software;  // zero-terminated text from byte 24
    MacBytes mac{};        // 88-93
    uint8_t variant = 0;   // 111
    uint8_t security = 0;  // type 2 of the extended data list from byte 112, else 0
};
// `reply` is what was received; fields beyond it read as zero.
TcpDeviceInfo DecodeTcpReply(std::span<const uint8_t> reply);

// The buffer the console gives KSMacGetDeviceInfo.
inline constexpr std::size_t kMacReplySize = 428;
// A discovery-shaped record from the identity reply as the library returns it (from the frame's byte 20):
// MAC 0-5, status 6, variant 9, application type 16-17, boot loader version 19-20, application version 24-25,
// the extended data list from 26 (software text and security byte). `reply` is what was received.
KSAllInfo RecordFromMacReply(std::span<const uint8_t> reply);

// The software text shown for a device, at most 63 characters: the record's text, else "Ravelink M.mm" /
// "Streamhold M.mm" for a running application, else "BootLoader M.mm" for a bare boot loader.
std::string SoftwareName(const KSAllInfo& record);

}  // namespace ks::model
