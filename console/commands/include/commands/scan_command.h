// Scan Network: discovery over every adapter, merged into the session, new devices into "Scan Results".
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "commands/interfaces.h"

namespace ks::model {
class CUIStruct;
}

namespace ks::commands {

// The status-bar pane the progress bar covers.
inline constexpr int kPaneProgress = 188;
// Blanks that widen pane 188 for the progress bar.
inline constexpr std::string_view kProgressPaneBlanks = "                       ";

inline constexpr std::string_view kScanTitle = "Scan Network";
inline constexpr std::string_view kScanQuestion = "Do you want to scan the network for new devices?\t";
inline constexpr std::string_view kScanResultsFolder = "Scan Results";
inline constexpr std::string_view kNothingFoundText = "There is no Brevant available on your local network!";
inline constexpr std::string_view kDriverSilentText =
    "Experiencing difficulty communicating with Protocol Driver!\n\nPlease restart the application first. If "
    "this problem persists,\nuse the original Installer to reinstall the missing components.\n\nNOTE:  "
    "Administrative privileges are required for this process.\t\t";
inline constexpr std::string_view kDriverSilentTitle = "Warning ...";

// How long the scan waits for a running poll cycle: so many rounds of one pause.
inline constexpr int kBusyWaitRounds = 10;
inline constexpr std::chrono::milliseconds kBusyWaitPause{1000};

enum class ScanStart {
    Asked,        // the menu: the question first
    PendingScan,  // the first tick with "Always Scan Network": no question
};

struct ScanResult {
    bool driverSilent = false;
    int found = 0;                   // records the library returned
    std::vector<std::string> added;  // names of the new devices, in record order
    bool showResults = false;        // the front end makes "Scan Results" the current folder
};

// Scan Network to its end steps. Refused: the user answered No. Failed: the driver was silent or nothing
// answered (the user was told). The caller stops and re-arms its polling timer around it, and saves.
Outcome ScanNetwork(Session& session, ScanStart start, ScanResult* result);

// "Device " and the MAC's last three octets; a name already taken by another entry gets " (2)", " (3)", …
std::string NewDeviceName(const model::CUIStruct& model, std::string_view mac);

}  // namespace ks::commands
