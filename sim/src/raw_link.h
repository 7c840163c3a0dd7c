// The simulator's one AF_PACKET socket on its interface, for EtherType 0x11FE. Frames for every simulated MAC
// arrive on it (the interface listens promiscuously) and replies leave with the device's MAC as source.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ks::sim {

class RawLink {
  public:
    RawLink() = default;
    ~RawLink();
    RawLink(const RawLink&) = delete;
    RawLink& operator=(const RawLink&) = delete;

    bool Open(const std::string& interfaceName, std::string* error);
    int fd() const { return fd_; }
    // The next frame another host sent, or false when none is waiting. Frames this socket sent are skipped.
    bool Receive(std::vector<uint8_t>* frame);
    bool Send(std::span<const uint8_t> frame);

  private:
    int fd_ = -1;
    int ifindex_ = 0;
};

}  // namespace ks::sim
