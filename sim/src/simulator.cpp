/*
 * Owns the segment's SimDevice list and routes each received admin frame to every device it
 * addresses, collecting their replies. Add, Remove and Reconfigure keep MACs unique, and keep lab
 * addresses unique among the devices that have one. Lookups are linear scans. Because devices_ is
 * a vector, Add and Remove can move its elements, so a pointer from Find is only good until the
 * next Add or Remove.
 */
#include "simulator.h"

#include <algorithm>

namespace ks::sim {

Simulator::Simulator(std::vector<DeviceConfig> devices) {
    devices_.reserve(devices.size());
    for (DeviceConfig& config : devices)
        devices_.emplace_back(std::move(config));
}

std::vector<OutgoingFrame> Simulator::HandleFrame(std::span<const uint8_t> frame, uint64_t nowMs) {
    std::vector<OutgoingFrame> replies;
    // A frame that does not parse as an admin frame gets no reply.
    const auto request = ParseAdminFrame(frame);
    if (!request)
        return replies;
    // Every device whose IsAddressedBy accepts the destination answers, so one frame can draw
    // replies from several devices.
    for (SimDevice& device : devices_) {
        if (!device.IsAddressedBy(request->destination))
            continue;
        for (OutgoingFrame& reply : device.Handle(*request, nowMs))
            replies.push_back(std::move(reply));
    }
    return replies;
}

SimDevice* Simulator::Find(const Mac& mac) {
    const auto it = std::find_if(devices_.begin(), devices_.end(),
                                 [&mac](const SimDevice& device) { return device.config().mac == mac; });
    return it == devices_.end() ? nullptr : &*it;
}

bool Simulator::LabAddressTaken(const DeviceConfig& config, const SimDevice* except) const {
    // A device without a lab address never conflicts, so any number of devices can lack one.
    if (!config.labAddress)
        return false;
    return std::any_of(devices_.begin(), devices_.end(), [&](const SimDevice& device) {
        // `except` lets Reconfigure keep a device's current address; otherwise the device would
        // match itself and its unchanged address would count as taken.
        return &device != except && device.config().labAddress == config.labAddress;
    });
}

bool Simulator::Add(DeviceConfig device, std::string* error) {
    // The MAC is checked first, so a duplicate MAC is reported even when the lab address also
    // clashes.
    if (Find(device.mac)) {
        *error = FormatMac(device.mac) + " is already on this segment";
        return false;
    }
    if (LabAddressTaken(device, nullptr)) {
        *error = FormatIpv4(*device.labAddress) + " is already in use";
        return false;
    }
    devices_.emplace_back(std::move(device));
    return true;
}

bool Simulator::Remove(const Mac& mac) {
    const auto it = std::find_if(devices_.begin(), devices_.end(),
                                 [&mac](const SimDevice& device) { return device.config().mac == mac; });
    if (it == devices_.end())
        return false;
    devices_.erase(it);
    return true;
}

bool Simulator::Reconfigure(SimDevice& device, DeviceConfig config, SimDevice::Restarts restarts,
                            std::string* error) {
    if (LabAddressTaken(config, &device)) {
        *error = FormatIpv4(*config.labAddress) + " is already in use";
        return false;
    }
    device.Reconfigure(std::move(config), restarts);
    return true;
}

}  // namespace ks::sim
