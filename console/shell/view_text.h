// What the folder tree, the device list, the notes pane and the status bar show, without widgets.
#pragma once

#include <QColor>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/session_commands.h"
#include "model/ui_entry.h"

namespace ks::model {
class CUIStruct;
}

namespace ks::shell {

inline constexpr int kListColumns = 6;
inline constexpr std::string_view kSharedMarker = " *";
inline constexpr std::string_view kNotAvailable = "Not available";
inline constexpr std::string_view kNotesHint =
    "Use menu or toolbar to add device-specific notes in this area.";

struct ColumnSpec {
    const char* title;
    int width;
};
inline constexpr ColumnSpec kColumnSpecs[kListColumns] = {{"Device Name", 130},      {"Model", 85},
                                                          {"IP Address", 90},        {"MAC Address", 100},
                                                          {"Software Version", 100}, {"Status", 120}};

// A colour in the system's 0x00BBGGRR form.
QColor FromColorRef(uint32_t bbggrr);
inline constexpr uint32_t kColourOffLine = 0x000093;
inline constexpr uint32_t kColourOffLineSelected = 0x00D7FF;
inline constexpr uint32_t kColourNotAvailable = 0x008B8B;
inline constexpr uint32_t kColourOnLine = 0x008000;
inline constexpr uint32_t kColourOnLineTcp = 0xAA0000;
inline constexpr uint32_t kColourTreeBackground = 0xEFEFEF;

// The text colour of a cell; nullopt for the window text colour (the highlight text colour on a selected row,
// where only the red changes, to gold).
std::optional<QColor> CellColour(std::string_view text, bool selected);
// A cell ending in the shared-address marker: drawn framed, without the marker.
bool HasSharedMarker(std::string_view text);

// The six cell texts of a device row; `ipShared` when another device has the same address.
std::vector<std::string> CellTexts(const model::UIEntry& device, bool ipShared);

// The devices of `folder` in the list's order: by column (0 name .. 4 software as bytes, 5 status code),
// ascending or not; equal rows keep their slot order.
std::vector<model::UIEntry> SortedDevices(const std::vector<model::UIEntry>& live, std::string_view folder,
                                          int column, bool ascending);
// Whether another live device has the IP address of `device`.
bool SharesIp(const std::vector<model::UIEntry>& live, const model::UIEntry& device);

// A folder label cut back to the folder name: before its last "[" and the blank in front of it.
std::string FolderNameOfLabel(std::string_view label);

// Pane 189: empty for "ROOT", the name below 31 characters, else its first 26 characters + " ...".
std::string CurrentFolderPaneText(std::string_view folder);

// The notes pane text: the hint when empty, nothing for "Folder", else "$<" shown as a line break.
std::string NotesPaneText(std::string_view stored);
// The notes as edited (line breaks) to the stored form ("$<"), and back.
std::string NotesToStored(std::string_view text);
std::string NotesFromStored(std::string_view stored);
// Appends "[MM/DD/YY, HH:MM:SS]" and a line break, after a line break unless the text ends with one.
std::string AppendNotesTimestamp(std::string text, std::time_t when);

// The label checks and their boxes belong to the rename command.
using commands::kDuplicateNameText;
using commands::kNameTooLongText;

}  // namespace ks::shell
