/*
 * Implements Scan Network. After an optional question, it waits for and takes the busy flag, then
 * asks the library for every device's records into a fixed-size array. The records go to the
 * poller first; records with a new MAC and a known model then become devices in "Scan Results"
 * under generated names. Every path after the question reaches the same teardown: the progress bar
 * is filled, counts are recounted, the panes are reset and the busy flag is cleared. The
 * ScanResult reports the driver state, the number of records, the names added and whether to show
 * the folder.
 */
#include "commands/scan_command.h"

#include <algorithm>
#include <memory>
#include <new>
#include <thread>

#include "model/console.h"
#include "model/device_replies.h"
#include "model/model_table.h"
#include "model/text_helpers.h"
#include "platform/prompts.h"
#include "platform/trace.h"

namespace ks::commands {

namespace {

using model::kPaneMessageCenter;
using model::kPaneStatus;
using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

// The progress range runs 0 to 5. Positions are 1 at the start, 2 after allocation, a Step after
// the library call, 3 or 4 after adding devices, and 5 at the end.
constexpr int kScanSteps = 5;
// The last three octets of "00:C0:4E:4E:12:34".
constexpr std::size_t kMacTailLength = 8;

std::string Ip(const uint8_t* bytes) {
    return model::FormatIp(bytes);
}

// Builds a device entry placed in "Scan Results" from one discovery record.
model::UIEntry EntryFromRecord(const KSAllInfo& record, const std::string& name, const std::string& mac) {
    model::UIEntry e;
    e.name = name;
    e.parent = kScanResultsFolder;
    e.macAddress = mac;
    e.model = model::ModelFromMac(mac, record.variant);
    e.software = model::SoftwareName(record);
    // When the current address is set, all three fields come from the current values; otherwise
    // all three come from the stored ones. ipState is always judged from the stored address.
    const bool current = Ip(record.curIpAddr) != "0.0.0.0";
    e.ipAddress = current ? Ip(record.curIpAddr) : Ip(record.ipAddr);
    e.subnetMask = current ? Ip(record.curIpMask) : Ip(record.ipMask);
    e.gateway = current ? Ip(record.curIpGate) : Ip(record.ipGate);
    e.ipState = model::IpStateOf(Ip(record.ipAddr));
    e.status = model::IsSecured(record.security) ? model::kStatusOnLineSecured : model::kStatusOnLine;
    e.security = record.security;
    e.detection = model::kDetectionMac;
    e.isFolder = 0;
    e.inUse = 1;
    return e;
}

// Waits for a running poll cycle, then takes the busy flag (after the last round, whether or not the cycle
// let go, as the design does: the model's lock keeps the two apart).
void TakeBusyFlag(model::Console& console) {
    // At most kBusyWaitRounds rounds of kBusyWaitPause, counting down 10 to 1 in the message
    // centre, so the wait is about 10 seconds at worst.
    for (int round = kBusyWaitRounds; round > 0 && !console.busy.TrySet(); --round) {
        console.services.observer.SetPaneText(
            kPaneMessageCenter,
            "Please wait while polling is under way .....[" + std::to_string(round) + "]");
        std::this_thread::sleep_for(kBusyWaitPause);
    }
    console.busy.Set();
}

// Steps 9.2 to 9.4: the folder, the new devices, and the folder removed again when it stayed empty.
void AddNewDevices(model::Console& console, ProgressSink& progress, const KSAllInfo* records, uint32_t count,
                   ScanResult& result) {
    model::CUIStruct& model = console.model;
    bool created = false;
    // created is true only when this scan made the folder. That decides below whether an empty
    // folder is removed.
    if (!model.FolderExists(kScanResultsFolder)) {
        created = model.CreateFolder(model::kRootFolder, kScanResultsFolder);
    }
    for (uint32_t r = 0; r < count; ++r) {
        const std::string mac = model::FormatMac(records[r].mac);
        // Records whose MAC is already in the session, or whose model is unknown, are skipped.
        if (!model.IsMacFree(mac) || model::ModelFromMac(mac, records[r].variant) == model::kUnknownModel) {
            continue;
        }
        const std::string name = NewDeviceName(model, mac);
        console.AppEvent("\"Scan Network\" detected a new device: " + model::Quoted(name));
        // A full session said so once ("Limit reached!"); the other records would only repeat it.
        if (!model.AddDevice(EntryFromRecord(records[r], name, mac))) {
            break;
        }
        result.added.push_back(name);
    }
    progress.SetPosition(3);
    // The folder is kept and shown when it existed before or gained a device. A folder made now
    // with nothing added is deleted again.
    if (!created || !result.added.empty()) {
        result.showResults = true;
        progress.SetPosition(4);
    } else {
        console.ops.DeleteFolder(kScanResultsFolder);
    }
}

}  // namespace

std::string NewDeviceName(const model::CUIStruct& model, std::string_view mac) {
    // The base is the last eight characters of the MAC text. For example, "00:C0:4E:4E:12:34"
    // gives "Device 4E:12:34"; a shorter text is used whole.
    const std::string base =
        "Device " + std::string(mac.substr(mac.size() > kMacTailLength ? mac.size() - kMacTailLength : 0));
    std::string name = base;
    // Tries the suffixes from 2 upward. If the base and " (2)" are both taken, the name ends in "
    // (3)".
    for (int n = 2; !model.IsNameFree(name); ++n) {
        name = base + " (" + std::to_string(n) + ")";
    }
    return name;
}

Outcome ScanNetwork(Session& session, ScanStart start, ScanResult* result) {
    model::Console& console = session.console;
    model::ConsoleObserver& observer = console.services.observer;
    ScanResult local;
    // Without a caller's result, a local one takes the writes. Either way it is reset, so no field
    // from an earlier scan survives.
    ScanResult& out = result ? *result : local;
    out = ScanResult{};
    // PendingScan skips the question. Any answer but Yes returns before the busy flag or any pane
    // is touched.
    if (start == ScanStart::Asked &&
        console.prompter.Ask(std::string(kScanQuestion), std::string(kScanTitle), PromptIcon::Question,
                             PromptButtons::YesNo) != PromptAnswer::Yes) {
        return Outcome::Refused;
    }
    console.AppEvent("User issued the \"Scan Network\" command");
    // From here on there is no early return, so every path below reaches the Clear at the end.
    TakeBusyFlag(console);
    observer.SetPaneText(kPaneMessageCenter, "Scanning ...");
    observer.SetPaneText(kPaneProgress, std::string(kProgressPaneBlanks));
    observer.SetPaneText(kPaneStatus, "Busy");
    session.progress.SetRange(0, kScanSteps);
    session.progress.SetPosition(1);

    Outcome outcome = Outcome::Done;
    // The allocation is nothrow and value-initialised, so a failure shows a box instead of
    // throwing.
    std::unique_ptr<KSAllInfo[]> records(new (std::nothrow) KSAllInfo[model::kPollRecordCapacity]());
    if (!records) {
        platform::ConsoleDebug("Cannot allocate memory for device and IP info array!\n");
        console.prompter.Show("Insufficient Memory!\t", std::string(kScanTitle), PromptIcon::Error);
        outcome = Outcome::Failed;
    } else {
        session.progress.SetPosition(2);
        uint32_t count = 0;
        const KSStatus status = console.link.GetAllInfoForAllDevices(KS_ALL_INFO_VERSION, records.get(),
                                                                     model::kPollRecordCapacity, &count,
                                                                     model::kPollDiscoveryFlags);
        // The count is clamped, so the loops below never read past the array whatever the library
        // reports.
        count = std::min(count, model::kPollRecordCapacity);
        session.progress.Step();
        if (status == KS_STATUS_DRIVER_UNREACHABLE) {
            out.driverSilent = true;
            console.prompter.Show(std::string(kDriverSilentText), std::string(kDriverSilentTitle),
                                  PromptIcon::Error);
            console.AppEvent("Protocol Driver didn't respond!");
            outcome = Outcome::Failed;
        } else if (status != KS_STATUS_SUCCESS && count > 0) {
            out.found = static_cast<int>(count);
            // Known devices are updated from the records before new ones are added, so IsMacFree
            // sees the whole session.
            console.poller.PollAll(records.get(), count);
            AddNewDevices(console, session.progress, records.get(), count, out);
        } else {
            platform::ConsoleDebug("Failed to find any devices on the local subnet!\n");
            session.progress.SetPosition(3);
            console.prompter.Show(std::string(kNothingFoundText), std::string(kScanTitle),
                                  PromptIcon::Information);
            console.AppEvent("\"Scan Network\" failed to find any deviceson the local network");
            outcome = Outcome::Failed;
        }
    }
    // The array is freed before the teardown, which all three outcomes share.
    records.reset();
    session.progress.SetPosition(kScanSteps);
    console.model.RecountFolders();
    observer.RedrawDevices();
    observer.SetPaneText(kPaneMessageCenter, "");
    observer.SetPaneText(kPaneProgress, "");
    observer.SetPaneText(kPaneStatus, "Ready ");
    console.busy.Clear();
    return outcome;
}

}  // namespace ks::commands
