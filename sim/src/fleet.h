// Fleet files: the devices a simulator emulates, as JSON. One file holds one segment ("devices") or several
// ("segments"); the same device objects are used by the control channel to add and change devices.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "device.h"

namespace ks::sim {

inline constexpr size_t kMaxFleetBytes = 4 * 1024 * 1024;
inline constexpr size_t kMaxSegments = 64;
inline constexpr size_t kMaxDevicesPerSegment = 1000;

struct FleetSegment {
    std::string name;
    std::vector<DeviceConfig> devices;
};

struct Fleet {
    std::vector<FleetSegment> segments;
};

// Reads a whole fleet file. On failure returns false and says where and why in `error`.
bool ParseFleet(std::string_view text, Fleet* fleet, std::string* error);

// Builds a device from a complete device object ("mac" required; "current_ip" defaults to "ip").
bool ParseDevice(const nlohmann::json& object, const std::string& path, DeviceConfig* device,
                 std::string* error);

// Applies the fields present in `object` to `device`; the MAC cannot change. `device` is untouched on
// failure.
bool UpdateDevice(const nlohmann::json& object, const std::string& path, DeviceConfig* device,
                  std::string* error);

// The complete device object, as ParseDevice reads it.
nlohmann::json DeviceToJson(const DeviceConfig& device);
nlohmann::json ReceivedToJson(const DeviceReceived& received);
// [{"address", "size", "sha256"}, ...] for each run of written bytes.
nlohmann::json ImageToJson(const SparseImage& image);

}  // namespace ks::sim
