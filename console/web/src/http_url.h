// The parts of a base URL that a connection needs, and the escaping of object paths for the request line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ks::web::detail {

struct BaseUrl {
    bool secure = false;  // https
    std::string server;   // host name or address; IPv6 without its brackets
    uint16_t port = 0;    // from the URL, else the scheme's default
};

// Scheme compared without case; user name and password in the URL are ignored.
std::optional<BaseUrl> ParseBaseUrl(std::string_view url);

// Percent-encodes controls, space, bytes above 0x7E and the characters a URL never carries raw; "%" and the
// URL's own delimiters stay as they are.
std::string EscapeObjectPath(std::string_view path);

}  // namespace ks::web::detail
