/*
 * Turns the log-settings dialog's input into new settings: it compares each field with the stored
 * settings, updates the copy in the result and records a message for each change. Each message is
 * logged only while logging is on at that moment, so the order of the steps decides which changes
 * reach the log. The EventLog is moved to the new file and checked before anything else is logged.
 * If the check fails, the original settings come back unchanged with accepted set to false. Its
 * limits are kept in step with the settings as they change.
 */
#include "model/log_settings.h"

#include "platform/settings_store.h"

namespace ks::model {

LogLimits LimitsOf(const ConsoleSettings& settings) {
    return {settings.limitLogSize != 0, settings.maxLogSize, settings.overwriteLogEntries != 0};
}

LogSettingsResult ApplyLogSettings(const ConsoleSettings& settings, const LogSettingsInput& input,
                                   EventLog& log) {
    LogSettingsResult result;
    result.applied = settings;
    ConsoleSettings& s = result.applied;
    // Checks s.enableLogging at call time, so messages after logging is turned off are neither
    // logged nor listed.
    auto write = [&](std::string text) {
        if (s.enableLogging) {
            log.LogEvent(false, text);
            result.events.push_back(std::move(text));
        }
    };
    // Keeps at most kSettingsValueMax characters; this cut name is both what the log uses and what
    // is compared and stored below.
    const std::string fileName = input.logFilename.substr(0, platform::kSettingsValueMax);

    // The disable message is written while logging is still on, so it is the last entry in the
    // log.
    if (s.enableLogging && !input.enableLogging) {
        write("User disabled event logging ");
        s.enableLogging = 0;
    }
    if (input.enableLogging) {
        const std::filesystem::path previous = log.FileName();
        // Switched first, because CheckLogFile checks the current file and, with clearLog, empties
        // it.
        log.SetFileName(fileName);
        if (!log.CheckLogFile(input.clearLog)) {
            // The dialog stays open; events keep going to the file that worked.
            log.SetFileName(previous);
            result.accepted = false;
            result.applied = settings;
            return result;
        }
        if (!s.enableLogging) {
            s.enableLogging = 1;
            // Logged after the switch and check, so the message lands in the new file.
            write("User enabled event logging ");
        }
        if (input.clearLog) {
            write("User cleared the existing contents of the log file");
        }
    }
    if ((s.logAppEvents != 0) != input.logAppEvents) {
        s.logAppEvents = input.logAppEvents;
        write(input.logAppEvents ? "User selected to log application-level  events"
                                 : "User selected not to log application-level events");
    }
    if ((s.logDeviceEvents != 0) != input.logDeviceEvents) {
        s.logDeviceEvents = input.logDeviceEvents;
        write(input.logDeviceEvents ? "User selected to log device-level events\""
                                    : "User selected  not to log device-level events");
    }
    if (s.logFilename != fileName) {
        s.logFilename = fileName;
        write("User changed the log filename");
    }
    if ((s.dontLogPolling != 0) != input.dontLogPolling) {
        s.dontLogPolling = input.dontLogPolling;
        write(input.dontLogPolling ? "User selected not to log \"Polling...\" messages"
                                   : "User selected to log \"Polling...\" messages");
    }
    if ((s.limitLogSize != 0) != input.limitLogSize) {
        s.limitLogSize = input.limitLogSize;
        // Limits are updated before the message, so the message is written under the new limits.
        log.SetLimits(LimitsOf(s));
        write(input.limitLogSize ? "User enabled size limitation on log file"
                                 : "User disabled size limitation on log file");
    }
    if (s.maxLogSize != input.maxLogSize) {
        s.maxLogSize = input.maxLogSize;
        log.SetLimits(LimitsOf(s));
        write("User changed the Maximum size of the log file to " + std::to_string(input.maxLogSize));
    }
    if ((s.overwriteLogEntries != 0) != input.overwriteLogEntries) {
        s.overwriteLogEntries = input.overwriteLogEntries;
        log.SetLimits(LimitsOf(s));
        write(input.overwriteLogEntries ? "User enabled overwriting old log entries"
                                        : "User doesn't want to overwrite old log entries");
    }
    if ((s.watchAllDevices != 0) != input.watchAllDevices) {
        s.watchAllDevices = input.watchAllDevices;
        write(input.watchAllDevices ? "User selected \"Watch them all for logging\""
                                    : "User deselected \"Watch them all for logging\"");
    }
    // Set again at the end so the log's limits match the settings even when no limit field
    // changed.
    log.SetLimits(LimitsOf(s));
    return result;
}

}  // namespace ks::model
