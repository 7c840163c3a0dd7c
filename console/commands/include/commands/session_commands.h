// The session's edits: add folder, rename, move, delete, and the Add New Device dialog's OK.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "commands/interfaces.h"
#include "model/new_device.h"

namespace ks::commands {

// Longer names are cut to this many characters and " ..." as the views cut them.
inline constexpr std::size_t kMaxLabelLength = 120;

inline constexpr std::string_view kDuplicateNameText = "The name you entered already exists!\n";
inline constexpr std::string_view kDuplicateNameTitle = "Duplicate Name";
inline constexpr std::string_view kNameTooLongText =
    "The length of the given name exceeds the maximum number of characters allowed!\t\nIt will be "
    "automatically truncated to meet the requirements.\n";
inline constexpr std::string_view kFolderNameErrorTitle = "Folder Name Error ...";
inline constexpr std::string_view kDeviceNameErrorTitle = "Device Name Error";
inline constexpr std::string_view kNewFolderTakenText =
    "The name you have entered already exists!\nPlease enter another name.";

bool HasLetterOrDigit(std::string_view text);
// Whether `newText` can replace `oldName` at all: it has a letter or a digit and differs.
bool NameCanChange(std::string_view oldName, std::string_view newText);

// The check of an edited label, before any box.
struct LabelEdit {
    enum class Outcome { Dropped, Taken, Accepted };
    Outcome outcome = Outcome::Dropped;
    bool truncated = false;  // the length box is shown and the name cut
    std::string name;
};
LabelEdit CheckLabelEdit(const model::CUIStruct& model, std::string_view oldName, std::string_view newText);

// A new folder `name` in `parent` ("ROOT": the top level).
Outcome AddFolder(Session& session, std::string_view parent, std::string_view name);

// Renames a folder or device: the duplicate box, the length box (and cut), the rename and its event.
// `newName` gets the name given (the cut one).
Outcome Rename(Session& session, std::string_view oldName, std::string_view newText, std::string* newName);

// Moves folders and devices into `folder`; folder counts are recounted. The first refusal ends the walk.
Outcome Move(Session& session, std::string_view folder, const std::vector<std::string>& names);

// Deletes a device, or a folder with everything in it, with the event of the command.
Outcome Delete(Session& session, std::string_view name);

// The MAC field's text: upper case; twelve hex digits without separators get their colons.
std::string MacFieldText(std::string text);

// The dialog's OK: the checks (a refusal is shown and answers Refused), the device added in `input.folder`,
// refreshed once and the event logged.
Outcome AddDevice(Session& session, const model::NewDeviceInput& input);

}  // namespace ks::commands
