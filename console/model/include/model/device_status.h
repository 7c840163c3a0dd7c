// Status codes of a device, how a device was found, and its security flags.
#pragma once

#include <cstdint>
#include <string_view>

namespace ks::model {

enum DeviceStatus : int32_t {
    kStatusOffLine = 0,
    kStatusOnLine = 1,  // found by MAC detection
    kStatusRebooting = 2,
    kStatusRebootFailed = 3,
    kStatusUploading = 4,
    kStatusUploaded = 5,
    kStatusUploadFailed = 6,
    kStatusMacMismatch = 7,  // another device answers at the IP address
    kStatusOnLineTcp = 8,
    kStatusInitializing = 9,
    kStatusNew = 10,
    kStatusOnLineQuiet = 11,  // wireless device that missed one poll
    kStatusOnLineSecured = 12,
    kStatusOnLineTcpSecured = 13,
};

// The display text of a status code; empty for codes outside the table.
std::string_view StatusText(int32_t status);

enum DetectionType : int32_t {
    kDetectionTcp = 0,  // remote, asked over TCP
    kDetectionMac = 1,  // on the local network, found by the sweep
};

// SecurityFlags bits as reported by the device.
inline constexpr uint8_t kSecurityTls = 0x04;         // admin queries (and resets, without 0x08) go over TLS
inline constexpr uint8_t kSecurityPlainReset = 0x08;  // resets stay on plain TCP
inline constexpr bool IsSecured(uint8_t security) {
    return (security & (kSecurityTls | kSecurityPlainReset)) != 0;
}

}  // namespace ks::model
