// What a ksctl command that changes a session or talks to devices works in: the console core on a session
// file, with the terminal's prompter, an observer that prints device events, and (when asked for) the device
// link library and the secure admin client.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "commands/interfaces.h"
#include "model/console.h"
#include "platform/prompts.h"
#include "web/secure_admin_client.h"

namespace ksctl {

// Prints each device event as it happens; the GUI's window messages have no receiver here.
class CliObserver final : public ks::model::ConsoleObserver, public ks::model::MessageHub {
  public:
    void ShowDriverNotice() override;
    void RedrawDevices() override { changed_ = true; }
    void OnEvent(bool isDevice, const std::string& text, bool logged) override;
    void Post(std::string_view, intptr_t) override {}

    // Whether a poll cycle reported a change since the last call.
    bool TakeChanged() {
        const bool changed = changed_;
        changed_ = false;
        return changed;
    }

  private:
    bool changed_ = false;
};

class ConsoleContext {
  public:
    // None: every device call fails. Library: libkslib.so must load. Optional: loaded when it can be.
    enum class Link { None, Library, Optional };

    // The session file (empty: the default session in the data folder). A missing file starts an empty
    // session; a file that cannot be read as a session is refused (nullptr after a message on stderr), so
    // that a save never replaces it. With Link::Library, a library that cannot be loaded gives nullptr too.
    static std::unique_ptr<ConsoleContext> Open(const std::string& sessionFile, Link link);

    ks::model::Console& Core() { return *console_; }
    // What the console's commands run on: files and progress come from the command line.
    ks::commands::Session& Commands() { return *commands_; }
    ks::model::ModelServices& Services() { return console_->services; }
    ks::model::CUIStruct& Model() { return console_->model; }
    const ks::model::ConsoleSettings& Settings() const { return console_->settings; }
    CliObserver& Observer() { return observer_; }
    const std::filesystem::path& SessionPath() const { return console_->SessionFile(); }

    void AppEvent(const std::string& text) { console_->AppEvent(text); }
    // Saves the session, the default one with the backup rule; false after a message on stderr.
    bool Save();

  private:
    ConsoleContext() = default;

    ks::platform::TerminalPrompter prompter_;
    CliObserver observer_;
    std::unique_ptr<ks::model::LibraryDeviceLink> link_;
    ks::web::SecureAdminClient secureClient_;
    std::unique_ptr<ks::model::SecureLink> secure_;
    std::unique_ptr<ks::model::Console> console_;
    ks::commands::NoFiles noFiles_;
    ks::commands::NoProgress noProgress_;
    std::unique_ptr<ks::commands::Session> commands_;
};

}  // namespace ksctl
