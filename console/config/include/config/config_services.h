// What the configuration logic needs from around it: the session model, the HTTP session, the box shown while
// a device is being talked to, message boxes, the event log and the device operations over MAC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ks::model {
class CUIStruct;
class EventLog;
struct ConsoleSettings;
}  // namespace ks::model

namespace ks::platform {
class Prompter;
}

namespace ks::web {
class CKSHttpSession;
}

namespace ks::config {

inline constexpr std::string_view kPleaseWaitText = "Please Wait ...";
inline constexpr std::string_view kRestoringDefaultsText = "Restoring Factory Default Settings";

// The small modeless box shown while an operation talks to a device. The GUI shows a box; the CLI may print
// a line or nothing.
class PleaseWaitBox {
  public:
    virtual ~PleaseWaitBox() = default;
    virtual void Show(std::string_view text) = 0;
    virtual void Hide() = 0;
};

// The device operations that go over the admin protocol rather than the web server.
class DeviceActions {
  public:
    virtual ~DeviceActions() = default;
    // Reboots the device (MAC or TCP path by its detection type); sets its status and logs as designed.
    virtual bool RebootDevice(const std::string& deviceName) = 0;
    // Sends the IP address, subnet mask and gateway stored in the device's entry, always over MAC.
    virtual bool SendIpSettings(const std::string& deviceName) = 0;
};

struct ConfigServices {
    model::CUIStruct& model;
    web::CKSHttpSession& http;
    PleaseWaitBox* pleaseWait = nullptr;               // none: nothing shown
    platform::Prompter* prompter = nullptr;            // none: no message boxes
    model::EventLog* log = nullptr;                    // none: nothing logged
    const model::ConsoleSettings* settings = nullptr;  // none: nothing logged
    DeviceActions* deviceActions = nullptr;            // none: admin-protocol steps fail
    // The port of every device's web server; unset: the scheme's own (80, 443). The test servers use it.
    std::optional<uint16_t> webPort = std::nullopt;
};

// Shows the box for the life of the scope.
class PleaseWaitScope {
  public:
    PleaseWaitScope(PleaseWaitBox* box, std::string_view text) : box_(box) {
        if (box_) {
            box_->Show(text);
        }
    }
    ~PleaseWaitScope() {
        if (box_) {
            box_->Hide();
        }
    }
    PleaseWaitScope(const PleaseWaitScope&) = delete;
    PleaseWaitScope& operator=(const PleaseWaitScope&) = delete;

  private:
    PleaseWaitBox* box_;
};

// An application-level event, when the settings want it.
void LogAppEvent(const ConfigServices& services, const std::string& text);
// A device-level event for the named device, when the settings want it for that device.
void LogDeviceEvent(const ConfigServices& services, std::string_view deviceName, const std::string& text);

}  // namespace ks::config
