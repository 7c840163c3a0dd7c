/*
 * Implements the session edits over the console model: adding folders, renaming, moving, deleting,
 * and adding a device by hand. Label checks are pure functions, and CheckLabelEdit decides a
 * rename before any box is shown. The commands look entries up under the model lock, release it,
 * then call the console's operations and log the event. Refusals are shown through the prompter as
 * error boxes and answered as Refused. Move recounts folder counts itself; the other edits leave
 * that to the operations.
 */
#include "commands/session_commands.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "model/console.h"
#include "model/text_helpers.h"
#include "platform/ansi_text.h"
#include "platform/prompts.h"

namespace ks::commands {

using model::Quoted;

namespace {

void ShowError(Session& session, std::string_view text, std::string_view title) {
    session.console.prompter.Show(std::string(text), std::string(title), platform::PromptIcon::Error);
}

}  // namespace

bool HasLetterOrDigit(std::string_view text) {
    // The cast to unsigned char keeps isalnum defined for bytes above 127.
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

bool NameFits(std::string_view name) {
    return name.size() <= model::NameText::kMaxLength;
}

// False for text with no letter or digit, and for text equal to the old name.
bool NameCanChange(std::string_view oldName, std::string_view newText) {
    return HasLetterOrDigit(newText) && newText != oldName;
}

LabelEdit CheckLabelEdit(const model::CUIStruct& model, std::string_view oldName, std::string_view newText) {
    LabelEdit edit;
    // Unchanged or blank text keeps the default, Dropped, with no name.
    if (!NameCanChange(oldName, newText)) {
        return edit;
    }
    // A control character is refused before any length or duplicate check, and the text for the
    // box is carried with the edit.
    if (platform::HasControlChar(newText)) {
        edit.outcome = LabelEdit::Outcome::Refused;
        edit.refusal = model::kNameControlCharText;
        return edit;
    }
    edit.name = std::string(newText);
    if (edit.name.size() > kMaxLabelLength) {
        edit.truncated = true;
        // The cut name is the first 120 characters plus " ...", so a 130-character name becomes
        // 124 characters long.
        edit.name = edit.name.substr(0, kMaxLabelLength) + " ...";
    }
    // The cut name is the one stored: two long names with the same start must not both get it.
    if (!model.IsNameFree(edit.name)) {
        edit.outcome = LabelEdit::Outcome::Taken;
        // A taken name carries no truncation flag, so the caller shows only the duplicate box.
        edit.truncated = false;
        edit.name.clear();
        return edit;
    }
    edit.outcome = LabelEdit::Outcome::Accepted;
    return edit;
}

Outcome AddFolder(Session& session, std::string_view parent, std::string_view name) {
    model::CUIStruct& model = session.console.model;
    if (!model.FolderExists(parent)) {
        return Outcome::NoSuchFolder;
    }
    // The length check comes before the duplicate check, so an overlong name never reaches the
    // prompter here.
    if (!NameFits(name)) {  // callers refuse it first, with their own words
        return Outcome::Failed;
    }
    // The root folder's name is refused like a taken one, even though no entry holds it.
    if (!model.IsNameFree(name) || name == model::kRootFolder) {
        ShowError(session, kNewFolderTakenText, kDuplicateNameTitle);
        return Outcome::Refused;
    }
    return model.CreateFolder(std::string(parent), std::string(name)) ? Outcome::Done : Outcome::Failed;
}

Outcome Rename(Session& session, std::string_view oldName, std::string_view newText, std::string* newName) {
    model::Console& console = session.console;
    bool folder = false;
    {
        const auto lock = console.model.Hold();
        const int index = console.model.IndexOfName(oldName);
        if (index < 0) {
            return Outcome::NoSuchEntry;
        }
        folder = console.model.Entry(index).isFolder != 0;
    }
    const LabelEdit edit = CheckLabelEdit(console.model, oldName, newText);
    if (edit.outcome == LabelEdit::Outcome::Taken) {
        ShowError(session, kDuplicateNameText, kDuplicateNameTitle);
        return Outcome::Refused;
    }
    if (edit.outcome == LabelEdit::Outcome::Refused) {
        ShowError(session, edit.refusal, model::kInvalidNameTitle);
        return Outcome::Refused;
    }
    // Dropped text answers Unchanged without any box.
    if (edit.outcome != LabelEdit::Outcome::Accepted) {
        return Outcome::Unchanged;
    }
    // The length box only informs; the rename goes on with the cut name.
    if (edit.truncated) {
        ShowError(session, kNameTooLongText, folder ? kFolderNameErrorTitle : kDeviceNameErrorTitle);
    }
    // A failed rename logs no event and leaves *newName untouched.
    if (!console.ops.Rename(oldName, edit.name)) {
        return Outcome::Failed;
    }
    console.AppEvent(std::string(folder ? "Folder " : "Device ") + Quoted(oldName) + " renamed to " +
                     Quoted(edit.name));
    if (newName) {
        *newName = edit.name;
    }
    return Outcome::Done;
}

Outcome Move(Session& session, std::string_view folder, const std::vector<std::string>& names) {
    model::Console& console = session.console;
    // The destination is checked once, before any name.
    if (!console.model.FolderExists(folder)) {
        return Outcome::NoSuchFolder;
    }
    Outcome outcome = Outcome::Done;
    for (const std::string& name : names) {
        {
            const auto lock = console.model.Hold();
            const int index = console.model.IndexOfName(name);
            if (index < 0) {
                outcome = Outcome::NoSuchEntry;
                break;
            }
            // A folder may not move into itself or into any folder below it.
            if (console.model.Entry(index).isFolder && console.model.IsAtOrBelow(folder, name)) {
                outcome = Outcome::IntoItself;
                break;
            }
        }
        // Moves already done stay done when a later name stops the walk. For example, with [A,
        // missing B], A is moved and the result is NoSuchEntry.
        if (!console.ops.Move(folder, name)) {
            outcome = Outcome::Failed;
            break;
        }
    }
    // Recounted on every path that got past the destination check, including a stopped walk.
    console.model.RecountFolders();
    return outcome;
}

Outcome Delete(Session& session, std::string_view name) {
    model::Console& console = session.console;
    bool folder = false;
    std::string parent;
    {
        const auto lock = console.model.Hold();
        const int index = console.model.IndexOfName(name);
        if (index < 0) {
            return Outcome::NoSuchEntry;
        }
        folder = console.model.Entry(index).isFolder != 0;
        // The parent is copied under the lock because DeleteDevice needs it after the lock is
        // released.
        parent = console.model.Entry(index).parent.str();
    }
    bool deleted;
    if (folder) {
        console.AppEvent("User issued the \"Delete\" command for folder " + Quoted(name) +
                         " and all of its contents");
        deleted = console.ops.DeleteFolder(name);
    } else {
        console.AppEvent("User issued the \"Delete\" command for selected device(s)");
        deleted = console.ops.DeleteDevice(name, parent);
    }
    return deleted ? Outcome::Done : Outcome::Failed;
}

std::string MacFieldText(std::string text) {
    // Upper-cased first, so the returned text is upper case even when it is not reformatted.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    std::string digits;
    // Only ':' and '-' are removed. Any other separator leaves more or fewer than twelve
    // characters, and the text is kept as typed.
    std::copy_if(text.begin(), text.end(), std::back_inserter(digits),
                 [](char c) { return c != ':' && c != '-'; });
    if (digits.size() == 12 &&
        std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isxdigit(c); })) {
        // Twelve hex digits, such as "00c04e4e1234", are parsed and written back as FormatMac
        // writes them.
        return model::FormatMac(model::ParseMacText(digits));
    }
    return text;
}

Outcome AddDevice(Session& session, const model::NewDeviceInput& input) {
    model::Console& console = session.console;
    if (!console.model.FolderExists(input.folder)) {
        return Outcome::NoSuchFolder;
    }
    // Callers refuse such a name with their own words; stored cut, it would not be the device added.
    if (!NameFits(input.name)) {
        return Outcome::Failed;
    }
    // CheckNewDevice supplies the refusal's text and title, and the entry to store.
    const model::NewDeviceCheck check = model::CheckNewDevice(console.model, input);
    if (!check.ok) {
        ShowError(session, check.text, check.title);
        return Outcome::Refused;
    }
    if (!console.model.AddDevice(check.entry)) {
        return Outcome::Failed;
    }
    // The device is refreshed once after it is added; the refresh result does not change the
    // outcome.
    console.poller.RefreshDevice(input.name, true);
    console.AppEvent("User added a new device manually: " + Quoted(input.name));
    return Outcome::Done;
}

}  // namespace ks::commands
