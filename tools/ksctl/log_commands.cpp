// ksctl log show: the event log as the console's log viewer shows it.
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "commands.h"
#include "model/console_settings.h"
#include "model/log_viewer.h"
#include "platform/ansi_text.h"
#include "platform/files.h"
#include "platform/settings_store.h"

namespace ksctl {

namespace {

struct LogShowOptions {
    std::string file;
    bool device = false;
    bool app = false;
    bool skipPolling = false;
};

// The console's log file: "Log Filename" when the settings hold one (read without creating the key).
std::filesystem::path ConsoleLogFile() {
    if (const auto key = ks::platform::SettingsKey::Open(ks::model::kSettingsKeyPath)) {
        if (auto name = key->Read("Log Filename"); name && !name->empty()) {
            return *name;
        }
    }
    return ks::model::DefaultLogPath();
}

void LogShow(const LogShowOptions& options) {
    const std::filesystem::path file =
        options.file.empty() ? ConsoleLogFile() : std::filesystem::path(options.file);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        std::fprintf(stderr, "ksctl: no log file at %s\n", file.c_str());
        ExitStatus() = kExitFailed;
        return;
    }
    // An unreadable log would show as an empty one.
    if (const std::string error = ks::platform::FileReadError(file); !error.empty()) {
        std::fprintf(stderr, "ksctl: cannot read the log: %s\n", error.c_str());
        ExitStatus() = kExitFailed;
        return;
    }
    ks::model::ViewerFilter filter;
    // Neither kind named: both, as a plain look at the log would expect.
    filter.deviceEvents = options.device || !options.app;
    filter.appEvents = options.app || !options.device;
    filter.skipPolling = options.skipPolling;
    const std::string text =
        ks::platform::ToPlatformLineEnds(ks::model::BuildViewerText(file, filter, std::time(nullptr)));
    std::fwrite(text.data(), 1, text.size(), stdout);
    ExitStatus() = kExitOk;
}

}  // namespace

void RegisterLogCommands(CLI::App& app) {
    auto* log = app.add_subcommand("log", "The event log");
    log->require_subcommand(1);
    auto options = std::make_shared<LogShowOptions>();
    auto* show = log->add_subcommand("show", "The log viewer's text");
    show->add_option("--file", options->file, "Log file (default: the console's log file)");
    show->add_flag("--device", options->device, "Device-level events");
    show->add_flag("--app", options->app, "Application-level events");
    show->add_flag("--skip-polling", options->skipPolling, "Leave out \"Polling ...\" entries");
    show->callback([options] { LogShow(*options); });
}

}  // namespace ksctl
