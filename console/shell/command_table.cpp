/*
 * Holds the console's fixed command table and the rules that decide which commands the main window
 * enables, given the active view, the list selection and the settings. Commands and FindCommand
 * expose the table, and StatusHelpOf and ToolTipOf split a help text at its first line break.
 * RuleEnables first settles the five custom application slots and passes every ID outside 1012 to
 * kCmdTelnet. Otherwise it dispatches on the view, and the list view goes through ListEnables.
 * IsImplemented is a separate fixed list that ignores all state.
 */
#include "command_table.h"

#include <algorithm>
#include <array>

#include "model/console_settings.h"

namespace ks::shell {

namespace {

// The 48 entries fill the array exactly, so adding a command needs the size raised: a surplus
// initializer does not compile, and a missing one leaves an entry with id 0 and empty texts.
// Applications 2 to 4 have no enum names and are written as offsets 32810 to 32812.
constexpr std::array<CommandInfo, 48> kCommands{{
    {kCmdUserGuides, "&User Guides", "Display the available User Guides for Brevant"},
    {kCmdChangeDetection, "Change Detection Type", "Change the Detection Type for the selected device(s)"},
    {kCmdNewSession, "New Session", "Create a new Session\nNew Session"},
    {kCmdOpenSession, "Open Session", "Open an existing Session\nOpen Session"},
    {kCmdSaveSessionAs, "Save Session As ...", "Save the active session into a file\nSave Session As"},
    {kCmdExit, "E&xit", "Exit to windows\nExit"},
    {kCmdAddFolder, "Add New Folder", "Add a new folder in the current folder\nAdd New Folder"},
    {kCmdRenameFolder, "Rename Folder", "Rename the selected folder\nRename Folder"},
    {kCmdDeleteFolder, "Delete Folder", "Delete the selected folder\nDelete folder"},
    {kCmdAddDevice, "Add New Device", "Add a new device to the current folder\nAdd New Device"},
    {kCmdRenameDevice, "Rename Device", "Rename the selected device\nRename Device"},
    {kCmdDeleteDevice, "Delete Device", "Delete the selected device(s)\nDelete Device"},
    {kCmdConfigure, "Configure Device", "Edit the existing configuration of the device\nConfigure Device"},
    {kCmdLoadConfig, "Load Configuration File",
     "Load a device configuration file into the selected device(s)\nLoad Configuration"},
    {kCmdSaveConfig, "Save Configuration to File",
     "Save existing configuration of the selected device into a file\nSave Configuration"},
    {kCmdUpload, "Upload Firmware", "Upload a new firmware into the selected device(s)\nUpload Firmware"},
    {kCmdReboot, "Reboot Device", "Reboot the selected device(s)\nReboot Device"},
    {kCmdRefreshAll, "Refresh All", "Refresh all devices at the same time\nRefresh All"},
    {kCmdCheckUpdates, "Check for Updates ...", "Get help from the online documentation\nHelp"},
    {kCmdHelpContents, "Help &Contents",
     "Display the table of contents for the online documentation\nHelp Contents"},
    {kCmdFolderHelp, "&Help ...", "Get help from the online documentation\nHelp"},
    {kCmdDeviceHelp, "&Help ...", "Get help from the online documentation\nHelp"},
    {kCmdHelp, "Help", "Get help from the online documentation\nHelp"},
    {kCmdScan, "Scan Network", "Scan the local network for new Brevants\nScan Network"},
    {kCmdSearch, "&Search", "Search the online documentation\nHelp Search"},
    {kCmdWebManager, "Web Manager", "Manage the selected device(s) using a web browser\nWeb Manager"},
    {kCmdRefreshDevice, "Refresh Device", "Refresh the selected device(s)\nRefresh Device"},
    {kCmdOptions, "&Options ... ", "Change options"},
    {kCmdSelectAll, "Select All", "Select all the devices listed here"},
    {kCmdMoveDevice, "Move Device", "Move the selected device(s) to another folder\nMove Device"},
    {kCmdLogView, "&View", "View a log file"},
    {kCmdLogSettings, "&Settings ...", "Edit log file settings"},
    {kCmdApp1, "Application &1", "Launch custom application"},
    {kCmdApp1 + 1, "Application &2", "Launch custom application"},
    {kCmdApp1 + 2, "Application &3", "Launch custom application"},
    {kCmdApp1 + 3, "Application &4", "Launch custom application"},
    {kCmdApp5, "Application &5", "Launch custom application"},
    {kCmdCustomize, "&Customize ...", "Customize user applications"},
    {kCmdNextPane, "Next Pane", "Activate the next pane\nNext Pane"},
    {kCmdPrevPane, "Previous Pane", "Activate the previous pane\nPrevious Pane"},
    {kCmdEditNotes, "Edit Device Notes",
     "Edit the notes associated with the selected device\nEdit Device Notes"},
    {kCmdAssignIp, "Assign IP to Multiple Devices",
     "Assign one or multiple IP addresses to the selected devices\nAssign Multiple IP"},
    {kCmdTelnet, "Telnet / SSH Session",
     "Access the selected device(s) using Telnet session\nTelnet Session"},
    {kCmdLabelToolbar, "Label Toolbar Buttons",
     "Show or hide the text on the toolbar\nToggle Text on the toolbar"},
    {kCmdAbout, "About Kestrava Voro...", "Display program information, version number and copyright\nAbout"},
    {kCmdIndex, "&Index", "Display the index to the online documentation\nHelp Index"},
    {kCmdViewToolbar, "Toolbar", "Show or hide the toolbar\nToggle ToolBar"},
    {kCmdViewStatusBar, "Status bar", "Show or hide the status bar\nToggle StatusBar"},
}};

// Inclusive at both ends: InRange(32785, kCmdRenameDevice, kCmdReboot) is true.
bool InRange(int id, int first, int last) {
    return id >= first && id <= last;
}

bool AnyOf(int id, std::initializer_list<int> ids) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The commands that need a device selection in every view.
bool IsDeviceCommand(int id) {
    // The range kCmdRenameDevice to kCmdReboot spans 32779 to 32785: rename, delete, configure,
    // load and save configuration, upload and reboot.
    return id == kCmdChangeDetection || InRange(id, kCmdRenameDevice, kCmdReboot) ||
           AnyOf(id, {kCmdWebManager, kCmdRefreshDevice, kCmdMoveDevice, kCmdEditNotes, kCmdAssignIp,
                      kCmdTelnet});
}

bool ListEnables(int id, const EnableState& s) {
    // With two or more devices selected, the folder commands, Add Device and the one-device
    // commands are off; every other command, including multi-device ones, stays on.
    if (s.selected >= 2) {
        return !AnyOf(id, {kCmdAddFolder, kCmdRenameFolder, kCmdDeleteFolder, kCmdAddDevice, kCmdRenameDevice,
                           kCmdSaveConfig, kCmdEditNotes, kCmdTelnet});
    }
    if (s.selected == 1) {
        if (AnyOf(id, {kCmdAddFolder, kCmdRenameFolder, kCmdDeleteFolder, kCmdAddDevice, kCmdAssignIp})) {
            return false;
        }
        if (id == kCmdUpload || id == kCmdReboot) {
            // Bit 0x08 of the one selected device's flags turns Upload and Reboot off: flags 0x0C
            // give 0x08 and disable them, while 0x04 gives 0 and enables them.
            return (s.selectedSecurity & 0x08) == 0;
        }
        return true;
    }
    // With nothing selected in the list, Add Device is allowed everywhere but ROOT, while device
    // and folder commands are off and all others on.
    if (id == kCmdAddDevice) {
        return !s.currentIsRoot;
    }
    return !(IsDeviceCommand(id) || AnyOf(id, {kCmdAddFolder, kCmdRenameFolder, kCmdDeleteFolder}));
}

}  // namespace

std::span<const CommandInfo> Commands() {
    return kCommands;
}

const CommandInfo* FindCommand(int id) {
    // Linear search returning the first match, a pointer into the static table, valid for the
    // whole program; nullptr for an unknown ID.
    for (const CommandInfo& c : kCommands) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

std::string StatusHelpOf(std::string_view help) {
    // With no break, find gives npos and substr(0, npos) keeps the whole text, so "Change options"
    // is both status help and tool tip.
    return std::string(help.substr(0, help.find('\n')));
}

std::string ToolTipOf(std::string_view help) {
    const std::size_t br = help.find('\n');
    // `br + 1` skips the break itself: "Exit to windows\nExit" gives "Exit".
    return std::string(br == std::string_view::npos ? help : help.substr(br + 1));
}

bool RuleEnables(int id, const EnableState& state, const model::ConsoleSettings& settings) {
    if (InRange(id, kCmdApp1, kCmdApp5)) {
        // Indexes the settings' apps by the offset from kCmdApp1, so ID 32811 uses slot 2; the
        // command is on only when that slot's path is non-empty.
        return !settings.apps[static_cast<std::size_t>(id - kCmdApp1)].path.empty();
    }
    // IDs below 1012 (kCmdUserGuides, 260) and above kCmdTelnet (label toolbar, About, Index, view
    // toggles) are always on; kCmdChangeDetection, 1065, falls inside and follows the view rules.
    if (!InRange(id, 1012, kCmdTelnet)) {
        return true;
    }
    switch (state.view) {
        case ActiveView::List:
            return ListEnables(id, state);
        case ActiveView::Tree:
            // In the tree without a selected folder, Rename Folder, Delete Folder and Add Device
            // are off. In every tree case, device commands and Select All are off and all others,
            // Add Folder included, are on.
            if (!state.treeHasSelection && AnyOf(id, {kCmdRenameFolder, kCmdDeleteFolder, kCmdAddDevice})) {
                return false;
            }
            return !(IsDeviceCommand(id) || id == kCmdSelectAll);
        case ActiveView::Notes:
            // The notes pane turns off everything from Add Folder through Reboot (32775 to 32785),
            // the other device commands and Select All.
            return !(IsDeviceCommand(id) || InRange(id, kCmdAddFolder, kCmdReboot) || id == kCmdSelectAll);
    }
    // Reached only for a view value outside the three enumerators.
    return true;
}

bool IsImplemented(int id) {
    return AnyOf(id, {kCmdExit, kCmdRenameFolder, kCmdRenameDevice, kCmdRefreshAll, kCmdSelectAll,
                      kCmdLogView, kCmdLogSettings, kCmdNextPane, kCmdPrevPane, kCmdEditNotes,
                      kCmdLabelToolbar, kCmdAbout, kCmdViewToolbar, kCmdViewStatusBar, kCmdConfigure});
}

}  // namespace ks::shell
