// The kernel's view of the network interfaces: rtnetlink link messages and the per-interface queries
// (current MAC, MTU, driver name) that a binding reads.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace ksdrvd {

using Mac = std::array<uint8_t, 6>;

struct LinkState {
    int ifindex = 0;
    std::string name;
    bool ethernet = false;  // ARPHRD_ETHER
    bool up = false;        // IFF_UP
    bool carrier = false;   // IFF_LOWER_UP
    bool removed = false;   // RTM_DELLINK
};

// Socket subscribed to link changes; -1 on failure.
int OpenLinkMonitor();
// Every link present now, through a dump on its own socket. False when the dump failed.
bool DumpLinks(const std::function<void(const LinkState&)>& onLink);
// Link messages in one datagram read from the monitor socket, bounds-checked.
void ParseLinkMessages(std::span<const uint8_t> datagram,
                       const std::function<void(const LinkState&)>& onLink);

struct InterfaceFacts {
    Mac mac{};
    uint32_t mtu = 1500;
    std::string driver;  // "" when the driver does not say
};
std::optional<InterfaceFacts> QueryInterface(const std::string& name);

}  // namespace ksdrvd
