// Admin frames as devices send them, for tests that script a frame service.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ks::lib::testing {

using Bytes = std::vector<uint8_t>;
using MacBytes = std::array<uint8_t, 6>;

// Common header of a frame from `source`.
inline Bytes AdminHeader(const MacBytes& destination, const MacBytes& source, uint8_t command) {
    Bytes frame(destination.begin(), destination.end());
    frame.insert(frame.end(), source.begin(), source.end());
    frame.insert(frame.end(), {0x11, 0xFE, 0xAA, 0x00, 0x01, 0x00, 0x00, command});
    return frame;
}

// ADMIN_ID_REPLY with the device's MAC in its payload, one extension word, a software entry and security.
inline Bytes IdReply(const MacBytes& requester, const MacBytes& device, uint8_t variant = 0,
                     const std::string& software = "FW 1.0", uint8_t security = 0) {
    Bytes frame = AdminHeader(requester, device, 0x03);
    frame.insert(frame.end(), device.begin(), device.end());                       // 20
    frame.insert(frame.end(), {0x01, 0x10, 0x11, variant, 0xA0, 0xA1, 0xA2, 0xA3,  // 26-33
                               0x34, 0x35, 0x00, 0x02, 0x38, 0x02, 0x05, 0x01});   // 34-41
    frame.insert(frame.end(), {0x42, 0x43, 0x04, 0x09});                           // 42-45
    frame.push_back(1);
    frame.push_back(uint8_t(software.size() + 1));
    frame.insert(frame.end(), software.begin(), software.end());
    frame.push_back(0);
    frame.insert(frame.end(), {2, 1, security, 0});
    return frame;
}

inline Bytes IpReply(const MacBytes& requester, const MacBytes& device, uint8_t command,
                     const Bytes& twelve) {
    Bytes frame = AdminHeader(requester, device, command);
    frame.insert(frame.end(), twelve.begin(), twelve.end());
    frame.resize(60, 0);
    return frame;
}

}  // namespace ks::lib::testing
