// The console without its windows: the one session model, event log, settings record, busy flag and session
// files, the services bundle that polling, the device operations and the commands work through, and the
// start-up and exit steps that are not windowing. Each front end (ksplus's document, ksctl's context) makes
// one with its prompter, message hub, observer and device links, and adds only what it shows.
#pragma once

#include <filesystem>
#include <string>

#include "model/busy_flag.h"
#include "model/console_services.h"
#include "model/console_settings.h"
#include "model/device_link.h"
#include "model/device_ops.h"
#include "model/event_log.h"
#include "model/polling.h"
#include "model/session_file.h"
#include "model/ui_struct.h"

namespace ks::platform {
class Prompter;
}

namespace ks::model {

class Console {
  public:
    // `sessionFile` empty: the default session of `files`' folder.
    Console(platform::Prompter& prompter, MessageHub& hub, ConsoleObserver& observer, DeviceLink& link,
            SecureLink& secure, SessionFiles files = SessionFiles(), std::filesystem::path sessionFile = {});
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Start-up: the stored settings, then the event log when logging is on (logging goes off when the log
    // cannot be opened or made).
    void StartUp();
    // The session file into the model; false (model empty) when it is missing, unreadable or corrupted.
    bool LoadSession();
    // The session to its file, the default one with the backup rule.
    bool SaveSession();
    // Exit: the settings with the window's state, then the session.
    void SaveOnExit(const WindowState& window);

    // An application event, when logging and application events are on.
    void AppEvent(const std::string& text);

    const std::filesystem::path& SessionFile() const { return services.sessionFile; }

    CUIStruct model;
    EventLog log;
    ConsoleSettings settings;
    BusyFlag busy;
    SessionFiles files;
    platform::Prompter& prompter;
    DeviceLink& link;
    ModelServices services;
    Poller poller;
    DeviceOperations ops;
};

}  // namespace ks::model
