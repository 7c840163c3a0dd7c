// What OK of the log settings dialog applies, in its order, with the events it writes.
#pragma once

#include <string>
#include <vector>

#include "model/console_settings.h"
#include "model/event_log.h"

namespace ks::model {

// The dialog's fields (the watch flags of the tree are set on the model directly while it is open).
struct LogSettingsInput {
    bool enableLogging = false;
    bool clearLog = false;
    bool logDeviceEvents = false;
    bool logAppEvents = false;
    bool dontLogPolling = false;
    bool limitLogSize = false;
    int maxLogSize = 10;
    bool overwriteLogEntries = false;
    std::string logFilename;
    bool watchAllDevices = false;
};

struct LogSettingsResult {
    bool accepted = true;  // false: the log file could not be opened, the dialog stays open
    ConsoleSettings applied;
    std::vector<std::string> events;  // the application events written, in order
};

// The log settings fields of `settings` taken from the dialog in the stated order; each event is written to
// `log` only when logging is (still or newly) enabled at that step. The log's file name and limits follow. A
// log file that cannot be opened leaves the settings and the log as they were (accepted false). The file name
// is cut to the 79 characters the settings store keeps.
LogSettingsResult ApplyLogSettings(const ConsoleSettings& settings, const LogSettingsInput& input,
                                   EventLog& log);

// The log's limits as the settings give them.
LogLimits LimitsOf(const ConsoleSettings& settings);

}  // namespace ks::model
