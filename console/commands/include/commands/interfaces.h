// The console's commands, written once for both front ends.
//
// Style: each command is a function (or a small class when it keeps state between steps) over a Session:
// the console core, the selection as device names in list order, and the four ways a command reaches the
// user, which each front end implements: the prompter (message boxes, Yes/No/Cancel), a file chooser, a
// progress sink and the observer's status panes. A command does its confirmations, per-device steps, log
// entries and model changes, and answers with an Outcome per device or for the whole; it never shows
// anything any other way, never prints and never touches a window, so that ksplus can run a long exchange
// on a worker thread. Saving the session and redrawing stay with the caller.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ks::platform {
class Prompter;
}

namespace ks::model {
class Console;
class ConsoleObserver;
}  // namespace ks::model

namespace ks::commands {

// What the user asks a file chooser for.
struct FileRequest {
    std::string title;
    std::string filter;            // e.g. "Configuration Files (*.bvc)"
    std::string defaultExtension;  // without the dot
    bool open = true;              // open an existing file, else save to one
    bool mustExist = false;        // open: refuse a file that is not there
    bool askBeforeOverwrite = false;
};

class FileChooser {
  public:
    virtual ~FileChooser() = default;
    // A path, or nothing when the user cancelled.
    virtual std::optional<std::filesystem::path> Choose(const FileRequest& request) = 0;
};

class ProgressSink {
  public:
    virtual ~ProgressSink() = default;
    virtual void SetRange(int low, int high) = 0;
    virtual void SetPosition(int position) = 0;
    virtual void Step() = 0;
};

// A front end with no file choices or progress to show (commands that need neither).
class NoFiles final : public FileChooser {
  public:
    std::optional<std::filesystem::path> Choose(const FileRequest&) override { return std::nullopt; }
};
class NoProgress final : public ProgressSink {
  public:
    void SetRange(int, int) override {}
    void SetPosition(int) override {}
    void Step() override {}
};

// What a command works on. The prompter and the status panes are the core's (console.prompter,
// console.services.observer).
struct Session {
    model::Console& console;
    FileChooser& files;
    ProgressSink& progress;
};

// How a command (or one device of it) ended.
enum class Outcome {
    Done,
    NoSuchEntry,   // no folder or device of that name (a device command: no device of that name)
    NoSuchFolder,  // the target or parent folder does not exist
    IntoItself,    // a folder's move into itself or a folder below it
    AddressTaken,  // another device has that IP address
    Unchanged,     // nothing to do: the new name has no letter or digit, or is the old one
    Refused,       // the user was told why through the prompter
    Failed,        // the device or the model did not do it (its events tell why)
};

}  // namespace ks::commands
