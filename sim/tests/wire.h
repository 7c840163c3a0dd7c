// Test helper: admin frames on a lab segment through a raw socket of the test's own.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "admin_frame.h"

namespace ks::sim {

// A raw socket on one of the host namespace's segment interfaces. Open it inside the host namespace.
class Wire {
  public:
    explicit Wire(const std::string& interfaceName) {
        fd_ = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(kAdminEtherType));
        address_.sll_family = AF_PACKET;
        address_.sll_protocol = htons(kAdminEtherType);
        address_.sll_ifindex = static_cast<int>(if_nametoindex(interfaceName.c_str()));
        ok_ = fd_ >= 0 && address_.sll_ifindex != 0 &&
              bind(fd_, reinterpret_cast<sockaddr*>(&address_), sizeof address_) == 0;
        sockaddr_ll self{};
        socklen_t length = sizeof self;
        ok_ = ok_ && getsockname(fd_, reinterpret_cast<sockaddr*>(&self), &length) == 0;
        std::copy_n(self.sll_addr, 6, mac_.begin());
    }
    ~Wire() {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return ok_; }
    const Mac& mac() const { return mac_; }

    void Send(const Mac& destination, uint8_t command, std::vector<uint8_t> payload) {
        std::vector<uint8_t> frame(destination.begin(), destination.end());
        frame.insert(frame.end(), mac_.begin(), mac_.end());
        frame.insert(frame.end(),
                     {0x11, 0xFE, 0xAA, 0x00, 0x01, static_cast<uint8_t>(payload.size()), 0x00, command});
        frame.insert(frame.end(), payload.begin(), payload.end());
        ASSERT_EQ(send(fd_, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
    }

    // A whole frame as given; its source MAC should be mac().
    void SendFrame(const std::vector<uint8_t>& frame) {
        ASSERT_EQ(send(fd_, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
    }

    void SendIdQuery(const Mac& destination) {
        std::vector<uint8_t> payload(mac_.begin(), mac_.end());
        payload.push_back(1);
        Send(destination, kAdminIdQuery, payload);
    }

    // Frames from others until `quietMs` pass without one (or 64 frames).
    std::vector<std::vector<uint8_t>> Collect(int quietMs = 400) {
        std::vector<std::vector<uint8_t>> frames;
        pollfd entry{fd_, POLLIN, 0};
        while (frames.size() < 64 && poll(&entry, 1, quietMs) == 1) {
            std::vector<uint8_t> frame(2048);
            sockaddr_ll from{};
            socklen_t length = sizeof from;
            const ssize_t got =
                recvfrom(fd_, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (got < 0 || from.sll_pkttype == PACKET_OUTGOING)
                continue;
            frame.resize(static_cast<size_t>(got));
            frames.push_back(std::move(frame));
        }
        return frames;
    }

  private:
    int fd_ = -1;
    bool ok_ = false;
    sockaddr_ll address_{};
    Mac mac_{};
};

}  // namespace ks::sim
