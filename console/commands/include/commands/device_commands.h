// Commands on the selected devices: refresh, reboot, the IP settings of one device and its web manager's
// address.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/interfaces.h"

namespace ks::commands {

// Hears each device of a selection as it is done, in list order.
using EachDevice = std::function<void(const std::string& name, Outcome outcome)>;

// Refresh Device over the selection under the busy flag: Failed for all when another job holds it. Folder
// counts are recounted when a device changed; `changed` tells whether one did.
Outcome Refresh(Session& session, const std::vector<std::string>& names, const EachDevice& each,
                bool* changed = nullptr);

// Reboot over the selection; folder counts are recounted.
Outcome Reboot(Session& session, const std::vector<std::string>& names, const EachDevice& each);

struct IpSettings {
    std::string address;
    std::string mask;     // empty: keep the stored one
    std::string gateway;  // empty: keep the stored one
};
// Assign IP for one device: the settings stored in its entry, sent over MAC, and the device rebooted to take
// them. `sent` tells whether the device accepted them.
Outcome SetIpSettings(Session& session, std::string_view name, const IpSettings& settings, bool* sent);

// The web manager's address of a device (empty when it has none of its own: the duplicate box was shown when
// it shares one).
Outcome WebManagerUrl(Session& session, std::string_view name, std::string* url);

}  // namespace ks::commands
