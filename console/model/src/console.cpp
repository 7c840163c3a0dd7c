/*
 * Builds one services bundle from the console's model, log, settings, device link, secure link,
 * prompter, hub, observer, busy state and session files, and hands it to the poller and the device
 * operations. After construction the model and the log report through the prompter. StartUp loads
 * settings and opens the log file, LoadSession and SaveSession go through the session files with
 * the session path kept in the bundle, and SaveOnExit stores the settings before the session.
 */
#include "model/console.h"

#include "model/log_settings.h"

namespace ks::model {

// An empty sessionFile selects files.DefaultSession(). The chosen path stays in
// services.sessionFile, which LoadSession, SaveSession and the device notes file all use.
Console::Console(platform::Prompter& prompts, MessageHub& hub, ConsoleObserver& observer,
                 DeviceLink& deviceLink, SecureLink& secure, SessionFiles sessionFiles,
                 std::filesystem::path sessionFile)
    : files(std::move(sessionFiles)),
      prompter(prompts),
      link(deviceLink),
      services{model,
               log,
               settings,
               deviceLink,
               secure,
               prompts,
               hub,
               observer,
               busy,
               files,
               sessionFile.empty() ? files.DefaultSession() : std::move(sessionFile)},
      poller(services),
      ops(services) {
    model.SetServices(&prompter, &log, &settings);
    log.SetPrompter(&prompter);
}

void Console::StartUp() {
    LoadSettings(settings);
    if (settings.enableLogging) {
        log.SetFileName(settings.logFilename);
        log.SetLimits(LimitsOf(settings));
        // A log file that fails its check turns logging off for this run. SaveSettings writes
        // enableLogging, so the 0 is stored on exit when saving on exit is on.
        if (!log.CheckLogFile(false)) {
            settings.enableLogging = 0;
        }
    }
}

bool Console::LoadSession() {
    return files.LoadSession(model, services.sessionFile);
}

bool Console::SaveSession() {
    return files.SaveSession(model, services.sessionFile, settings.saveBackupCopy != 0);
}

void Console::SaveOnExit(const WindowState& window) {
    SaveSettings(settings, window, prompter);
    SaveSession();
}

void Console::AppEvent(const std::string& text) {
    if (settings.WantsAppEvents()) {
        log.LogEvent(false, text);
    }
}

}  // namespace ks::model
