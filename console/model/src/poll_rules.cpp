/*
 * Builds the status-change text and classifies an address text as one that cannot reach a device.
 */
#include "poll_rules.h"

#include "model/text_helpers.h"

namespace ks::model {

std::string StatusLine(const UIEntry& entry, std::string_view text) {
    return "Status of device \"" + entry.name.str() + "\" changed to \"" + std::string(text) + "\"";
}

bool IsNoAddress(std::string_view ip) {
    const IpBytes bytes = ParseIpText(ip);
    return bytes == IpBytes{0, 0, 0, 0} || bytes == IpBytes{255, 255, 255, 255};
}

}  // namespace ks::model
