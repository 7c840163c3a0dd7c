// Reading an ADMIN_ID_REPLY into a discovery record. Every read stays inside the bytes received: fields the
// reply does not reach stay zero, and an entry list that runs off the end keeps what was complete.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ks::lib {

// Record layout shared by KSAllInfo (304 bytes) and KSDeviceAndIpInfo (its first 33 bytes).
inline constexpr std::size_t kAllInfoSize = 304;
inline constexpr std::size_t kDeviceAndIpInfoSize = 33;
inline constexpr std::size_t kRecIpValid = 20;
inline constexpr std::size_t kRecIpAddr = 21;
inline constexpr std::size_t kRecCurIpValid = 33;
inline constexpr std::size_t kRecCurIpAddr = 34;
inline constexpr std::size_t kRecSoftware = 46;
inline constexpr std::size_t kSoftwareSize = 256;
inline constexpr std::size_t kRecVariant = 302;
inline constexpr std::size_t kRecSecurity = 303;

// Fewer received bytes than this: the reply counts as an answer but is not stored.
inline constexpr std::size_t kIdentityMinLength = 41;

// A unicast identity reply shorter than this does not reach the application version (bytes 44-45), the last
// fixed field a caller reads; it is no answer.
inline constexpr std::size_t kIdentityReplyMinLength = 46;

// Fields 0-19 (and, for all-info records, variant, software and security) from the reply; the IP fields are
// left to the caller.
void StoreIdentity(uint8_t* record, bool allInfo, const uint8_t* frame, std::size_t length);

// Entry list from offset 42 + 4 * byte 41: type 1 copies into `software` (256 bytes, zeroed by the caller; it
// stays NUL-terminated), type 2 sets
// `security`, other types are skipped; the list ends at a type 0 entry or at the end of the data.
void WalkEntryList(const uint8_t* frame, std::size_t length, char* software, uint8_t& security);

}  // namespace ks::lib
