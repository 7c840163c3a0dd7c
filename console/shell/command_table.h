// The console's commands: their IDs, menu texts, status-bar help and tool tips, and which are enabled.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ks::model {
struct ConsoleSettings;
}

namespace ks::shell {

enum CommandId : int {
    kCmdChangeDetection = 1065,
    kCmdUserGuides = 260,
    kCmdNewSession = 32771,
    kCmdOpenSession = 32772,
    kCmdSaveSessionAs = 32773,
    kCmdExit = 32774,
    kCmdAddFolder = 32775,
    kCmdRenameFolder = 32776,
    kCmdDeleteFolder = 32777,
    kCmdAddDevice = 32778,
    kCmdRenameDevice = 32779,
    kCmdDeleteDevice = 32780,
    kCmdConfigure = 32781,
    kCmdLoadConfig = 32782,
    kCmdSaveConfig = 32783,
    kCmdUpload = 32784,
    kCmdReboot = 32785,
    kCmdRefreshAll = 32787,
    kCmdCheckUpdates = 32788,
    kCmdHelpContents = 32789,
    kCmdFolderHelp = 32797,
    kCmdDeviceHelp = 32798,
    kCmdHelp = 32799,
    kCmdScan = 32800,
    kCmdSearch = 32801,
    kCmdWebManager = 32802,
    kCmdRefreshDevice = 32803,
    kCmdOptions = 32804,
    kCmdSelectAll = 32805,
    kCmdMoveDevice = 32806,
    kCmdLogView = 32807,
    kCmdLogSettings = 32808,
    kCmdApp1 = 32809,
    kCmdApp5 = 32813,
    kCmdCustomize = 32814,
    kCmdNextPane = 32815,
    kCmdPrevPane = 32816,
    kCmdEditNotes = 32817,
    kCmdAssignIp = 32818,
    kCmdTelnet = 32819,
    kCmdLabelToolbar = 32833,
    kCmdAbout = 57664,
    kCmdIndex = 57666,
    kCmdViewToolbar = 59392,
    kCmdViewStatusBar = 59393,
};

struct CommandInfo {
    int id;
    std::string_view menuText;  // as the menus show it, '&' marking the mnemonic
    std::string_view help;      // status-bar help, then the tool tip after a line break
};

// Every command, in ID order of the command table.
std::span<const CommandInfo> Commands();
const CommandInfo* FindCommand(int id);

// The status-bar help (before the line break) and the tool tip (after it; the whole text when none).
std::string StatusHelpOf(std::string_view help);
std::string ToolTipOf(std::string_view help);

enum class ActiveView { Tree, List, Notes };

// What the enabling rules look at.
struct EnableState {
    ActiveView view = ActiveView::Tree;
    int selected = 0;               // devices selected in the list
    bool currentIsRoot = true;      // the current folder is "ROOT"
    bool treeHasSelection = false;  // a folder item is selected
    uint8_t selectedSecurity = 0;   // SecurityFlags of the one selected device
};

// The enabling rules of the main window for every command from 1012 to 32819; the others are enabled.
bool RuleEnables(int id, const EnableState& state, const model::ConsoleSettings& settings);

// Whether this build handles the command. Commands of later work stay in the menus, disabled.
bool IsImplemented(int id);

}  // namespace ks::shell
