// What the model's polling and device operations need from the rest of the console: the shared model, log
// and settings, the device link, the prompts, the message hub and what the main window shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace ks::platform {
class Prompter;
}

namespace ks::model {

class BusyFlag;
class CUIStruct;
class DeviceLink;
class EventLog;
class SecureLink;
class SessionFiles;
struct ConsoleSettings;

// Registered window messages, by name.
inline constexpr std::string_view kUpdateWindowNameMessage = "Update the window name";

// The in-process message hub (and, between consoles, the bus): the GUI delivers a message to every window
// that answers to its name.
class MessageHub {
  public:
    virtual ~MessageHub() = default;
    virtual void Post(std::string_view message, intptr_t parameter = 0) = 0;
};

// Status-bar panes the model writes.
inline constexpr int kPaneMessageCenter = 193;
inline constexpr int kPaneStatus = 192;

// What the main window shows of polling and device operations. The GUI implements it on its thread (calls
// come from the poll worker); ksctl and the tests implement it too. Every call has a do-nothing default.
class ConsoleObserver {
  public:
    virtual ~ConsoleObserver() = default;
    // The short driver notice: "Protocol Driver is not responding!" for 2 seconds.
    virtual void ShowDriverNotice() {}
    virtual void SetPaneText(int /*pane*/, const std::string& /*text*/) {}
    // Something changed: the folder labels and the device list are redrawn.
    virtual void RedrawDevices() {}
    // Every event the model reports, in order; `logged` tells whether it reached the event log (its
    // conditions held and the write succeeded).
    virtual void OnEvent(bool /*isDevice*/, const std::string& /*text*/, bool /*logged*/) {}
};

struct ModelServices {
    CUIStruct& model;
    EventLog& log;
    const ConsoleSettings& settings;
    DeviceLink& link;
    SecureLink& secure;
    platform::Prompter& prompter;
    MessageHub& hub;
    ConsoleObserver& observer;
    BusyFlag& busy;
    const SessionFiles& files;
    // The session the model holds: saved before a cycle with "Save Session On Polling"; its notes file gets
    // the notes of deleted devices. The console's default session.
    std::filesystem::path sessionFile;
};

}  // namespace ks::model
