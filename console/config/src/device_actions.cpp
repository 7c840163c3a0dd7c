/*
 * Passes reboot and IP-settings requests for a named device straight to the model's device
 * operations and returns their success flag.
 */
#include "config/device_actions.h"

#include "model/device_ops.h"

namespace ks::config {

bool ModelDeviceActions::RebootDevice(const std::string& deviceName) {
    return operations_.RebootDevice(deviceName);
}

bool ModelDeviceActions::SendIpSettings(const std::string& deviceName) {
    return operations_.SendIpSettings(deviceName);
}

}  // namespace ks::config
