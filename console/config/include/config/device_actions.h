// The configuration logic's admin-protocol steps (reboots, IP settings over MAC) done by the console's
// device operations, as the main window and ksctl wire them.
#pragma once

#include <string>

#include "config/config_services.h"

namespace ks::model {
class DeviceOperations;
}

namespace ks::config {

class ModelDeviceActions final : public DeviceActions {
  public:
    explicit ModelDeviceActions(model::DeviceOperations& operations) : operations_(operations) {}

    bool RebootDevice(const std::string& deviceName) override;
    bool SendIpSettings(const std::string& deviceName) override;

  private:
    model::DeviceOperations& operations_;
};

}  // namespace ks::config
