// The devices of one segment and the dispatch of received admin frames to them.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "device.h"
#include "platform/clock.h"

namespace ks::sim {

class Simulator {
  public:
    explicit Simulator(std::vector<DeviceConfig> devices);

    // Every reply to one received frame, in the order of the devices (the order of the fleet file).
    std::vector<OutgoingFrame> HandleFrame(std::span<const uint8_t> frame,
                                           uint64_t nowMs = platform::TickMs());

    SimDevice* Find(const Mac& mac);
    // Refuses a MAC or lab address already in use.
    bool Add(DeviceConfig device, std::string* error);
    bool Remove(const Mac& mac);
    // Refuses a lab address another device uses.
    bool Reconfigure(SimDevice& device, DeviceConfig config, SimDevice::Restarts restarts,
                     std::string* error);
    const std::vector<SimDevice>& devices() const { return devices_; }
    std::vector<SimDevice>& devices() { return devices_; }

  private:
    bool LabAddressTaken(const DeviceConfig& config, const SimDevice* except) const;

    std::vector<SimDevice> devices_;
};

}  // namespace ks::sim
