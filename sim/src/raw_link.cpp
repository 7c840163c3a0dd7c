/*
 * Wraps one nonblocking AF_PACKET raw socket, bound to a single interface and to the admin
 * EtherType only. Open must succeed before Receive or Send are used. It resolves the interface
 * index, which Send reuses as the outgoing interface. Receive drains frames while the event loop
 * reports the descriptor readable, and Send transmits an Ethernet frame that is already fully
 * built.
 */
#include "raw_link.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "admin_frame.h"

namespace ks::sim {

RawLink::~RawLink() {
    if (fd_ >= 0)
        close(fd_);
}

// If any step after socket() fails, fd_ stays open and is closed only by the destructor.
bool RawLink::Open(const std::string& interfaceName, std::string* error) {
    ifindex_ = static_cast<int>(if_nametoindex(interfaceName.c_str()));
    if (ifindex_ == 0) {
        *error = "no interface " + interfaceName;
        return false;
    }
    fd_ = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(kAdminEtherType));
    if (fd_ < 0) {
        *error = std::string("cannot open a packet socket: ") + std::strerror(errno);
        return false;
    }
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(kAdminEtherType);
    address.sll_ifindex = ifindex_;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        *error = "cannot bind to " + interfaceName + ": " + std::strerror(errno);
        return false;
    }
    // Frames go to many device MACs, none of them the interface's own.
    packet_mreq membership{};
    membership.mr_ifindex = ifindex_;
    membership.mr_type = PACKET_MR_PROMISC;
    if (setsockopt(fd_, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
        *error = "cannot listen promiscuously on " + interfaceName + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool RawLink::Receive(std::vector<uint8_t>* frame) {
    // The buffer is sized to the largest admin frame plus four spare bytes, then cut to the
    // received length. recvfrom drops the tail of any longer frame.
    frame->resize(kMaxFrameSize + 4);
    for (;;) {
        sockaddr_ll from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got =
            recvfrom(fd_, frame->data(), frame->size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A packet socket also sees its own transmissions; skipping PACKET_OUTGOING keeps the
        // simulator from answering its own replies.
        if (from.sll_pkttype == PACKET_OUTGOING)
            continue;
        frame->resize(static_cast<size_t>(got));
        return true;
    }
}

bool RawLink::Send(std::span<const uint8_t> frame) {
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(kAdminEtherType);
    address.sll_ifindex = ifindex_;
    address.sll_halen = 6;
    // The link-layer destination is copied from the frame's first six bytes, its Ethernet
    // destination, so the frame must hold at least six bytes. Success means sendto accepted the
    // whole frame at once.
    std::memcpy(address.sll_addr, frame.data(), 6);
    return sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&address),
                  sizeof address) == static_cast<ssize_t>(frame.size());
}

}  // namespace ks::sim
