/*
 * Reads Linux network-interface state in two ways. One is rtnetlink link messages: a subscription
 * socket for live changes, a one-off dump of the current links, and a parser that turns each
 * message into a LinkState. The other is per-interface ioctls that return the MAC, MTU and driver
 * name. ReadLink is the shared decoder used both by the dump and by ParseLinkMessages for
 * datagrams the caller reads from the monitor socket. Local sockets are wrapped in Fd so every
 * return path closes them.
 */
#include "links.h"

#include <linux/ethtool.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace ksdrvd {
namespace {

// Closes its descriptor when it goes out of scope; a negative value means there is nothing to
// close.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// One RTM_NEWLINK/RTM_DELLINK body; false when it is malformed.
bool ReadLink(const nlmsghdr* header, LinkState& out) {
    // Rejects messages too short to hold the ifinfomsg body before any of its fields are read.
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) {
        return false;
    }
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
    out = LinkState{};
    out.ifindex = info->ifi_index;
    out.ethernet = info->ifi_type == ARPHRD_ETHER;
    out.up = (info->ifi_flags & IFF_UP) != 0;
    out.carrier = (info->ifi_flags & IFF_LOWER_UP) != 0;
    out.removed = header->nlmsg_type == RTM_DELLINK;
    // Bytes left after the fixed body, which is where the attribute list lives; RTA_OK stops the
    // walk at the first attribute that would run past them.
    int remaining = int(header->nlmsg_len) - int(NLMSG_LENGTH(sizeof(ifinfomsg)));
    for (const rtattr* attribute = IFLA_RTA(info); RTA_OK(attribute, remaining);
         attribute = RTA_NEXT(attribute, remaining)) {
        if (attribute->rta_type == IFLA_IFNAME) {
            const char* text = static_cast<const char*>(RTA_DATA(attribute));
            // strnlen bounded by the attribute's payload keeps a name without a terminator from
            // being read past its attribute.
            out.name.assign(text, strnlen(text, RTA_PAYLOAD(attribute)));
        }
    }
    // Links without a positive index or without a name are treated as malformed and never reach
    // the callback.
    return out.ifindex > 0 && !out.name.empty();
}

}  // namespace

void ParseLinkMessages(std::span<const uint8_t> datagram,
                       const std::function<void(const LinkState&)>& onLink) {
    // Netlink messages are 4-byte aligned inside the datagram; a copy keeps the header reads aligned.
    std::vector<uint32_t> aligned((datagram.size() + 3) / 4);
    std::memcpy(aligned.data(), datagram.data(), datagram.size());
    int remaining = int(datagram.size());
    for (const auto* header = reinterpret_cast<const nlmsghdr*>(aligned.data()); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
        // Only link messages are decoded; any other type in the datagram, including NLMSG_DONE or
        // NLMSG_ERROR, is skipped.
        if (header->nlmsg_type != RTM_NEWLINK && header->nlmsg_type != RTM_DELLINK) {
            continue;
        }
        LinkState link;
        if (ReadLink(header, link)) {
            onLink(link);
        }
    }
}

int OpenLinkMonitor() {
    // Non-blocking so the caller can read it from an event loop. The caller owns the returned
    // descriptor.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        return -1;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    // Subscribes to the link multicast group; `nl_pid` left at zero lets the kernel assign the
    // port id.
    address.nl_groups = RTMGRP_LINK;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool DumpLinks(const std::function<void(const LinkState&)>& onLink) {
    // A separate blocking socket, so the dump's replies never mix with change notifications on the
    // monitor socket.
    Fd socket{::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)};
    if (socket.fd < 0) {
        return false;
    }
    // Each recv waits at most five seconds; a timeout makes the dump report failure.
    timeval limit{5, 0};
    ::setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    struct {
        nlmsghdr header;
        ifinfomsg info;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    // AF_UNSPEC asks for links of every family in one dump.
    request.info.ifi_family = AF_UNSPEC;
    if (::send(socket.fd, &request, sizeof request, 0) != ssize_t(sizeof request)) {
        return false;
    }
    // 16384 words is a 65536-byte buffer; the byte size passed to recv is four times the word
    // count.
    std::vector<uint32_t> buffer(16384);
    // Caps the number of reply datagrams at 10000, so a dump that never sends NLMSG_DONE still
    // ends, with false.
    for (int datagrams = 0; datagrams < 10000; ++datagrams) {
        const ssize_t got = ::recv(socket.fd, buffer.data(), buffer.size() * 4, 0);
        if (got <= 0) {
            return false;
        }
        int remaining = int(got);
        for (const auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data());
             NLMSG_OK(header, remaining); header = NLMSG_NEXT(header, remaining)) {
            // NLMSG_DONE ends a complete dump; links already passed to `onLink` before an
            // NLMSG_ERROR or a failed recv are not taken back.
            if (header->nlmsg_type == NLMSG_DONE) {
                return true;
            }
            if (header->nlmsg_type == NLMSG_ERROR) {
                return false;
            }
            LinkState link;
            if (header->nlmsg_type == RTM_NEWLINK && ReadLink(header, link)) {
                onLink(link);
            }
        }
    }
    return false;
}

std::optional<InterfaceFacts> QueryInterface(const std::string& name) {
    // The name plus its terminator must fit ifr_name: with IFNAMSIZ 16, 15 characters is the
    // longest accepted.
    if (name.size() >= IFNAMSIZ) {
        return std::nullopt;
    }
    Fd socket{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0) {
        return std::nullopt;
    }
    InterfaceFacts facts;
    ifreq request{};
    std::memcpy(request.ifr_name, name.c_str(), name.size() + 1);
    // The hardware address is the one required query; an interface that does not answer it yields
    // nullopt.
    if (::ioctl(socket.fd, SIOCGIFHWADDR, &request) != 0) {
        return std::nullopt;
    }
    // Only the first six bytes of the address are kept, the length of an Ethernet MAC.
    std::memcpy(facts.mac.data(), request.ifr_hwaddr.sa_data, 6);
    // On failure, or with a non-positive MTU, `mtu` keeps its default of 1500.
    if (::ioctl(socket.fd, SIOCGIFMTU, &request) == 0 && request.ifr_mtu > 0) {
        facts.mtu = uint32_t(request.ifr_mtu);
    }
    ethtool_drvinfo driver{};
    driver.cmd = ETHTOOL_GDRVINFO;
    // `ifr_data` shares a union with the fields read above, but `ifr_name` stays intact, so the
    // same request can be reused for the ethtool query.
    request.ifr_data = reinterpret_cast<char*>(&driver);
    if (::ioctl(socket.fd, SIOCETHTOOL, &request) == 0) {
        // A failed ethtool query leaves `driver` empty.
        facts.driver.assign(driver.driver, strnlen(driver.driver, sizeof driver.driver));
    }
    return facts;
}

}  // namespace ksdrvd
