/*
 * Runs the session commands for starting a new session, opening a saved one and saving the current
 * one under a chosen name. New and Open first call OfferSave, which asks about saving only when
 * the model holds live entries and may run SaveSessionAs itself. A cancelled question or a failed
 * save ends the command with Refused before anything is cleared or loaded. Open and Save As take
 * their path from the session's file chooser, using the request built here. They then load or save
 * through the console's session files, copy notes in or out, log the result and hand the path back
 * only on Done.
 */
#include "commands/session_file_commands.h"

#include "commands/scan_command.h"
#include "model/console.h"
#include "model/text_helpers.h"
#include "platform/prompts.h"

namespace ks::commands {

namespace {

using model::Quoted;
using platform::PromptAnswer;
using platform::PromptIcon;

constexpr std::string_view kSessionFilter = "Kestrava Sessions (*.kss)";
constexpr std::string_view kSessionExtension = "kss";

// A model with no live entries has nothing to lose, so no save question is asked for it.
bool HoldsAnything(const model::CUIStruct& model) {
    return !model.LiveEntries().empty();
}

// The question of New and Open Session: false when the user cancelled, or asked for a save that did not
// happen.
bool OfferSave(Session& session, std::string_view title) {
    if (!HoldsAnything(session.console.model)) {
        return true;
    }
    const PromptAnswer answer =
        session.console.prompter.Ask(std::string(kSaveCurrentSessionText), std::string(title),
                                     PromptIcon::Question, platform::PromptButtons::YesNoCancel);
    // Yes lets the command go on only if the save really completed, and No goes on without saving.
    // Cancel, or any other answer, stops the command.
    if (answer == PromptAnswer::Yes) {
        return SaveSessionAs(session) == Outcome::Done;
    }
    return answer == PromptAnswer::No;
}

}  // namespace

// Opening needs a file that already exists, so no overwrite question is needed.
FileRequest OpenSessionRequest() {
    return {.title = "Open Session",
            .filter = std::string(kSessionFilter),
            .defaultExtension = std::string(kSessionExtension),
            .open = true,
            .mustExist = true,
            .askBeforeOverwrite = false};
}

// Saving may name a new file and asks before replacing an existing one.
FileRequest SaveSessionRequest() {
    return {.title = "Save Session As ...",
            .filter = std::string(kSessionFilter),
            .defaultExtension = std::string(kSessionExtension),
            .open = false,
            .mustExist = false,
            .askBeforeOverwrite = true};
}

Outcome NewSession(Session& session) {
    model::Console& console = session.console;
    if (!OfferSave(session, "New Session")) {
        return Outcome::Refused;
    }
    // The model and the notes are emptied before the panes are reset, so the device and online
    // counts read "0" and the status reads "Ready " for an empty session.
    console.model.Clear();
    console.files.ClearNotes();
    model::ConsoleObserver& observer = console.services.observer;
    observer.SetPaneText(kPaneDevices, "0");
    observer.SetPaneText(kPaneOnline, "0");
    observer.SetPaneText(kPaneSelection, "");
    observer.SetPaneText(model::kPaneMessageCenter, "");
    observer.SetPaneText(kPaneProgress, "");
    observer.SetPaneText(model::kPaneStatus, "Ready ");
    observer.RedrawDevices();
    console.AppEvent("User opened a new session");
    return Outcome::Done;
}

Outcome OpenSession(Session& session, std::filesystem::path* opened) {
    model::Console& console = session.console;
    if (!OfferSave(session, "Open Session")) {
        return Outcome::Refused;
    }
    const auto path = session.files.Choose(OpenSessionRequest());
    if (!path) {
        return Outcome::Refused;
    }
    const bool loaded = console.files.LoadSession(console.model, *path);
    // The device view is redrawn before the result is checked, so it shows the model after the
    // load attempt whether or not the load succeeded.
    console.services.observer.RedrawDevices();
    if (!loaded) {
        console.prompter.Show(std::string(kSessionCorruptedText), "Load Session...", PromptIcon::Error);
        console.AppEvent("The selected session was corrupted: " + Quoted(path->string()));
        return Outcome::Failed;
    }
    // Notes are copied in only after a successful load; the corrupted-file path returns before
    // this.
    console.files.CopyNotesIn(*path);
    console.AppEvent("User Opened an already saved session: " + Quoted(path->string()));
    if (opened) {
        *opened = *path;
    }
    return Outcome::Done;
}

Outcome SaveSessionAs(Session& session, std::filesystem::path* saved) {
    model::Console& console = session.console;
    const auto path = session.files.Choose(SaveSessionRequest());
    if (!path) {
        return Outcome::Refused;
    }
    if (!console.files.SaveSession(console.model, *path, false)) {
        console.prompter.Show(std::string(kSessionNotSavedText), "Save Session...", PromptIcon::Error);
        console.AppEvent("Failed to save the current session as " + Quoted(path->string()));
        return Outcome::Failed;
    }
    console.AppEvent("User saved the current session as " + Quoted(path->string()));
    // Notes follow the session file out only once the save succeeded and was logged.
    console.files.CopyNotesOut(*path);
    if (saved) {
        *saved = *path;
    }
    return Outcome::Done;
}

}  // namespace ks::commands
