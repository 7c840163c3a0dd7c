/*
 * Splits a base URL into scheme, host and port for an HTTP connection, and percent-encodes object
 * paths for the request line. ParseBaseUrl accepts only http and https, drops user information and
 * everything from the first '/', '?' or '#', and takes IPv6 addresses only in brackets; any other
 * shape yields nullopt.
 */
#include "http_url.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace ks::web::detail {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// One to five digits with a value from 1 to 65535: "8080" and "08080" give 8080, while "0",
// "65536" and "123456" are refused.
std::optional<uint16_t> ParsePort(std::string_view text) {
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (char c : text) {
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

// Printable ASCII other than space, '%' and URL delimiters; ':' passes here and is rejected by the
// caller.
bool IsHostByte(char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7F && std::strchr("/?#@[]\\\"<>`{}|^%", c) == nullptr;
}

}  // namespace

std::optional<BaseUrl> ParseBaseUrl(std::string_view url) {
    auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) {
        return std::nullopt;
    }
    BaseUrl result;
    std::string_view scheme = url.substr(0, schemeEnd);
    if (EqualsNoCase(scheme, "https")) {
        result.secure = true;
    } else if (!EqualsNoCase(scheme, "http")) {
        return std::nullopt;
    }

    std::string_view authority = url.substr(schemeEnd + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }

    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = authority.substr(1, close - 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return std::nullopt;
            }
            port = rest.substr(1);
        }
        // Only hex digits, ':' and '.' between the brackets, so "[::1]" passes while a zone such
        // as "[::1%eth0]" fails.
        if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
            })) {
            return std::nullopt;
        }
    } else {
        if (auto colon = authority.find(':'); colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        if (host.empty() || !std::all_of(host.begin(), host.end(), IsHostByte) ||
            host.find(':') != std::string_view::npos) {
            return std::nullopt;
        }
    }

    result.server = std::string(host);
    if (port.empty()) {
        result.port = result.secure ? 443 : 80;
    } else if (auto number = ParsePort(port)) {
        result.port = *number;
    } else {
        return std::nullopt;
    }
    return result;
}

std::string EscapeObjectPath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(path.size());
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        // Each such byte becomes '%' and two upper-case hex digits: a space gives "%20", byte 0xC3
        // gives "%C3".
        if (byte <= 0x20 || byte >= 0x7F || std::strchr("\"<>\\^`{|}", c) != nullptr) {
            escaped += '%';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0x0F];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

}  // namespace ks::web::detail
