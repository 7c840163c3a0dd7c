/*
 * Keeps the console's devices and folders in a fixed table of slots, guarded by one lock that the
 * methods take through Hold. Slots below count_ are either live (inUse) or free holes, which
 * TakeSlotLocked reuses before growing count_. A device names its folder in parent. Each folder's
 * status packs its direct devices as offline times kOffLineWeight plus online; AdjustFolderCount
 * updates it by single steps and RecountFolders rebuilds it. Prompts and log lines go through the
 * services given to SetServices and are reached with the lock released.
 */
#include "model/ui_struct.h"

#include <cstdio>

#include "model/console_settings.h"
#include "model/event_log.h"
#include "platform/prompts.h"

namespace ks::model {

namespace {

// Weight of one offline device in a folder's count; an online device weighs 1.
constexpr int32_t kOffLineWeight = 300;

bool IsUnsetIp(std::string_view ip) {
    return ip.empty() || ip == "0.0.0.0" || ip == "255.255.255.255";
}

}  // namespace

// Unpacks a folder count: 2 offline and 3 online devices are stored as 603, giving online 3 and
// total 5.
FolderCounts CountsOf(int32_t itemCount) {
    const int offline = itemCount / kOffLineWeight;
    const int online = itemCount % kOffLineWeight;
    return {online, offline + online};
}

// With that count, folder "F" is labelled "F [3 of 5 online]".
std::string FolderLabel(std::string_view name, int32_t itemCount) {
    const FolderCounts counts = CountsOf(itemCount);
    char tail[48];
    std::snprintf(tail, sizeof tail, " [%d of %d online]", counts.online, counts.total);
    return std::string(name) + tail;
}

CUIStruct::CUIStruct() {
    Clear();
}

CUIStruct::~CUIStruct() = default;

void CUIStruct::SetServices(platform::Prompter* prompter, EventLog* log, const ConsoleSettings* settings) {
    auto lock = Hold();
    prompter_ = prompter;
    log_ = log;
    settings_ = settings;
}

int CUIStruct::Count() const {
    auto lock = Hold();
    return count_;
}

void CUIStruct::Clear() {
    auto lock = Hold();
    for (auto& slot : slots_) {
        slot = UIEntry{};
    }
    count_ = 0;
}

// Matches folders as well as devices, and returns -1 when no live entry has the name.
int CUIStruct::IndexOfName(std::string_view name) const {
    auto lock = Hold();
    for (int i = 0; i < count_; ++i) {
        if (slots_[i].inUse && slots_[i].name == name) {
            return i;
        }
    }
    return -1;
}

// Matches devices only, while IsMacFree checks every live entry.
int CUIStruct::IndexOfMac(std::string_view mac) const {
    auto lock = Hold();
    for (int i = 0; i < count_; ++i) {
        if (slots_[i].IsDevice() && slots_[i].macAddress == mac) {
            return i;
        }
    }
    return -1;
}

bool CUIStruct::IsNameFree(std::string_view name) const {
    return IndexOfName(name) < 0;
}

bool CUIStruct::IsMacFree(std::string_view mac) const {
    auto lock = Hold();
    for (int i = 0; i < count_; ++i) {
        if (slots_[i].inUse && slots_[i].macAddress == mac) {
            return false;
        }
    }
    return true;
}

// name is the entry being checked, so its own address never counts as a clash; empty, all-zero and
// all-ones addresses never clash.
bool CUIStruct::IsIpFree(std::string_view name, std::string_view ip) const {
    if (IsUnsetIp(ip)) {
        return true;
    }
    auto lock = Hold();
    for (int i = 0; i < count_; ++i) {
        const UIEntry& e = slots_[i];
        if (e.inUse && e.name != name && e.ipAddress == ip) {
            return false;
        }
    }
    return true;
}

bool CUIStruct::FolderExists(std::string_view name) const {
    if (name == kRootFolder) {
        return true;
    }
    auto lock = Hold();
    for (int i = 0; i < count_; ++i) {
        if (slots_[i].IsFolder() && slots_[i].name == name) {
            return true;
        }
    }
    return false;
}

// A device with an empty parent, and a name no device has, both give the root folder.
std::string CUIStruct::ParentOf(std::string_view deviceName) const {
    auto lock = Hold();
    for (int i = 0; i < count_; ++i) {
        const UIEntry& e = slots_[i];
        if (e.IsDevice() && e.name == deviceName) {
            return e.parent.empty() ? std::string(kRootFolder) : e.parent.str();
        }
    }
    return std::string(kRootFolder);
}

// Walks up the parents from folder until it meets name (true), or reaches the root, an unknown
// name or the depth bound (false). For C in B in A, IsAtOrBelow("C", "A") steps through C, B, A
// and returns true; a name equal to kRootFolder always gives false.
bool CUIStruct::IsAtOrBelow(std::string_view folder, std::string_view name) const {
    auto lock = Hold();
    std::string at(folder);
    // Bounded: a session file may already hold a folder loop.
    for (int depth = 0; depth <= count_ && at != kRootFolder; ++depth) {
        if (at == name) {
            return true;
        }
        const int index = IndexOfName(at);
        if (index < 0) {
            return false;
        }
        at = slots_[static_cast<std::size_t>(index)].parent.str();
    }
    return false;
}

// Changes only the first folder of that name and floors its count at zero. It does nothing when no
// folder entry has the name.
void CUIStruct::AdjustFolderCount(std::string_view folder, int delta) {
    auto lock = Hold();
    for (int i = 0; i < count_; ++i) {
        UIEntry& e = slots_[i];
        if (e.IsFolder() && e.name == folder) {
            e.status += delta;
            if (e.status < 0) {
                e.status = 0;
            }
            return;
        }
    }
}

// Counts only direct child devices, so subfolders add nothing to their parent. It replaces any
// drift left by AdjustFolderCount.
void CUIStruct::RecountFolders() {
    auto lock = Hold();
    for (int f = 0; f < count_; ++f) {
        UIEntry& folder = slots_[f];
        if (!folder.IsFolder()) {
            continue;
        }
        int32_t itemCount = 0;
        for (int d = 0; d < count_; ++d) {
            const UIEntry& device = slots_[d];
            if (device.IsDevice() && device.parent == folder.name) {
                itemCount += device.status == kStatusOffLine ? kOffLineWeight : 1;
            }
        }
        folder.status = itemCount;
    }
}

// Updates every device of that name, not just the first.
bool CUIStruct::SetStatus(std::string_view deviceName, int32_t status) {
    auto lock = Hold();
    bool any = false;
    for (int i = 0; i < count_; ++i) {
        UIEntry& e = slots_[i];
        if (e.IsDevice() && e.name == deviceName) {
            e.status = status;
            any = true;
        }
    }
    return any;
}

// Both window methods return true only when some device's flag actually changed.
bool CUIStruct::MarkWindowOpen(std::string_view deviceName) {
    auto lock = Hold();
    bool changed = false;
    for (int i = 0; i < count_; ++i) {
        UIEntry& e = slots_[i];
        if (e.IsDevice() && e.name == deviceName && e.windowOpen != 1) {
            e.windowOpen = 1;
            changed = true;
        }
    }
    return changed;
}

bool CUIStruct::MarkWindowClosed(std::string_view deviceName) {
    auto lock = Hold();
    bool changed = false;
    for (int i = 0; i < count_; ++i) {
        UIEntry& e = slots_[i];
        if (e.IsDevice() && e.name == deviceName && e.windowOpen == 1) {
            e.windowOpen = 0;
            changed = true;
        }
    }
    return changed;
}

// Skips devices with an unset address or one that another entry also holds. The first device that
// passes gets the type, and an online status moves to its plain or TCP form, with secured staying
// secured.
bool CUIStruct::SetDetection(std::string_view deviceName, int32_t type) {
    auto lock = Hold();
    for (int i = 0; i < count_; ++i) {
        UIEntry& e = slots_[i];
        if (!e.IsDevice() || e.name != deviceName || IsUnsetIp(e.ipAddress) ||
            !IsIpFree(deviceName, e.ipAddress)) {
            continue;
        }
        e.detection = type;
        if (type == kDetectionMac) {
            if (e.status == kStatusOnLineTcp) {
                e.status = kStatusOnLine;
            } else if (e.status == kStatusOnLineTcpSecured) {
                e.status = kStatusOnLineSecured;
            }
        } else if (type == kDetectionTcp) {
            if (e.status == kStatusOnLine) {
                e.status = kStatusOnLineTcp;
            } else if (e.status == kStatusOnLineSecured) {
                e.status = kStatusOnLineTcpSecured;
            }
        }
        return true;
    }
    return false;
}

// Both callers hold the lock. Reuses the first free hole below count_, otherwise grows count_, and
// gives -1 once kMaxEntries slots are taken.
int CUIStruct::TakeSlotLocked() {
    for (int i = 0; i < count_; ++i) {
        if (!slots_[i].inUse) {
            return i;
        }
    }
    if (count_ >= kMaxEntries) {
        return -1;
    }
    return count_++;
}

void CUIStruct::ReportLimit() const {
    if (prompter_) {
        prompter_->Show("Limit reached!\t", "KS - ERROR ...", platform::PromptIcon::Error);
    }
}

// Copies the fields one by one into a cleared slot, so the caller's watch, window and folder state
// is not carried over. A parent that is not an existing folder becomes the root. Otherwise that
// folder's count goes up by one, as for an online device, until the next recount.
bool CUIStruct::AddDevice(const UIEntry& entry) {
    {
        auto lock = Hold();
        const int slot = TakeSlotLocked();
        if (slot >= 0) {
            UIEntry& e = slots_[slot];
            e = UIEntry{};
            e.name = entry.name;
            e.model = entry.model;
            e.ipState = entry.ipState;
            e.ipAddress = entry.ipAddress;
            e.subnetMask = entry.subnetMask;
            e.gateway = entry.gateway;
            e.macAddress = entry.macAddress;
            e.software = entry.software;
            e.status = entry.status;
            e.detection = entry.detection;
            e.security = entry.security;
            e.inUse = 1;
            e.isFolder = 0;
            if (FolderExists(entry.parent)) {
                e.parent = entry.parent;
                AdjustFolderCount(entry.parent, +1);
            } else {
                e.parent = kRootFolder;
            }
            return true;
        }
    }
    // Reached only when no slot was free, after the lock's scope has closed, so the prompt does
    // not hold up other threads.
    ReportLimit();
    return false;
}

bool CUIStruct::CreateFolder(std::string_view parent, std::string_view name) {
    {
        auto lock = Hold();
        const int slot = TakeSlotLocked();
        if (slot < 0) {
            // Released before the prompt; the log line below is also written outside the lock.
            lock.unlock();
            ReportLimit();
            return false;
        }
        UIEntry& e = slots_[slot];
        e = UIEntry{};
        e.name = name;
        e.parent = parent;
        e.inUse = 1;
        e.isFolder = 1;
        e.detection = kDetectionMac;
    }
    if (log_ && settings_ && settings_->WantsAppEvents()) {
        log_->LogEvent(false, "Creating a new folder: \"" + std::string(name) + "\"");
    }
    return true;
}

// Sets watch on the entry and, for a folder, on every entry below it, matched by name.
void CUIStruct::SetWatchTree(int index, bool on) {
    auto lock = Hold();
    if (index < 0 || index >= count_ || !slots_[index].inUse) {
        return;
    }
    // Breadth first over the folders below; `seen` keeps a folder loop (A in B, B in A) from running for
    // ever.
    std::array<bool, kMaxEntries> seen{};
    std::vector<int> pending{index};
    seen[index] = true;
    while (!pending.empty()) {
        UIEntry& e = slots_[pending.back()];
        pending.pop_back();
        e.watch = on ? 1 : 0;
        if (!e.isFolder) {
            continue;
        }
        for (int i = 0; i < count_; ++i) {
            if (!seen[i] && slots_[i].inUse && slots_[i].parent == e.name) {
                seen[i] = true;
                pending.push_back(i);
            }
        }
    }
}

// Copies the entries in order and drops any beyond kMaxEntries. Folder counts are then rebuilt
// from the new devices instead of taken as stored.
void CUIStruct::Replace(const std::vector<UIEntry>& entries) {
    auto lock = Hold();
    Clear();
    for (const UIEntry& entry : entries) {
        if (count_ >= kMaxEntries) {
            break;
        }
        slots_[count_] = entry;
        slots_[count_].inUse = 1;
        ++count_;
    }
    RecountFolders();
}

// Returns a copy of the live slots in slot order, leaving out freed holes.
std::vector<UIEntry> CUIStruct::LiveEntries() const {
    auto lock = Hold();
    std::vector<UIEntry> live;
    for (int i = 0; i < count_; ++i) {
        if (slots_[i].inUse) {
            live.push_back(slots_[i]);
        }
    }
    return live;
}

}  // namespace ks::model
