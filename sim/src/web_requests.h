// The device's side of the web form exchanges below "/goforms/": reads of the settings records and protocol
// groups, writes of percent-encoded KEY=VALUE pairs, resetUnit and the port-defaults request, with the web
// knobs (basic authentication, "Access Error", redirect, slow reply). No sockets: the web server hands each
// request here on the simulator's thread and sends what comes back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device.h"

namespace ks::sim {

struct WebRequest {
    std::string method;         // "POST"
    std::string target;         // path and raw query, as sent
    std::string authorization;  // the Authorization header, empty when none came
};

struct WebReply {
    int status = 200;
    std::string body;
    std::string location;    // for a redirect
    bool challenge = false;  // a 401 asking for basic credentials
    uint32_t delayMs = 0;    // how long the reply waits before it leaves
};

// A query text's "%XX" sequences decoded ("+" stays "+"); a "%" without two hex digits stays as it is.
std::string PercentDecode(std::string_view text);

// The pairs of a query string: split at "&", then at the first "=", each side percent-decoded.
std::vector<std::pair<std::string, std::string>> DecodeQueryPairs(std::string_view query);

// The user and password of a "Basic" Authorization header; false when it is not one.
bool DecodeBasicAuthorization(std::string_view header, std::string* user, std::string* password);

WebReply HandleWebRequest(SimDevice& device, const WebRequest& request, uint64_t nowMs);

}  // namespace ks::sim
