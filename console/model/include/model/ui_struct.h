// The session model: one table of folders and devices shared by the GUI thread, the poll worker and the
// configuration windows' workers.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "model/ui_entry.h"

namespace ks::platform {
class Prompter;
}

namespace ks::model {

class EventLog;
struct ConsoleSettings;

inline constexpr int kMaxEntries = 250;

// A folder's item count packs its devices: 300 per off-line device plus 1 per other device.
struct FolderCounts {
    int online = 0;
    int total = 0;
};
FolderCounts CountsOf(int32_t itemCount);
// "%s [%d of %d online]"
std::string FolderLabel(std::string_view name, int32_t itemCount);

class CUIStruct {
  public:
    using Lock = std::unique_lock<std::recursive_mutex>;

    CUIStruct();
    virtual ~CUIStruct();
    CUIStruct(const CUIStruct&) = delete;
    CUIStruct& operator=(const CUIStruct&) = delete;

    // Where the model reports: the "Limit reached!" box and the folder-creation event. Any may be null (then
    // that report is skipped). Set before other threads use the model.
    void SetServices(platform::Prompter* prompter, EventLog* log, const ConsoleSettings* settings);

    // Every operation below takes the model's one mutex for its own duration. Hold this lock to make a
    // sequence of calls, or direct work on Entry(), one step for the other threads. The mutex is recursive,
    // so the operations may be called while it is held.
    [[nodiscard]] Lock Hold() const { return Lock(mutex_); }

    // Slots 0 .. Count()-1 have been handed out since the last Clear; some may be free again (inUse 0).
    int Count() const;
    // Direct slot access; the caller holds the lock. Index must be below kMaxEntries.
    UIEntry& Entry(int index) { return slots_[static_cast<std::size_t>(index)]; }
    const UIEntry& Entry(int index) const { return slots_[static_cast<std::size_t>(index)]; }

    void Clear();
    int IndexOfName(std::string_view name) const;
    int IndexOfMac(std::string_view mac) const;  // devices only
    bool IsNameFree(std::string_view name) const;
    bool IsMacFree(std::string_view mac) const;
    bool IsIpFree(std::string_view name, std::string_view ip) const;
    bool FolderExists(std::string_view name) const;
    std::string ParentOf(std::string_view deviceName) const;
    // Whether `folder` is the folder `name` or lies below it (a move of `name` into it would make a loop).
    bool IsAtOrBelow(std::string_view folder, std::string_view name) const;
    void AdjustFolderCount(std::string_view folder, int delta);
    void RecountFolders();
    bool SetStatus(std::string_view deviceName, int32_t status);
    bool MarkWindowOpen(std::string_view deviceName);
    bool MarkWindowClosed(std::string_view deviceName);
    bool SetDetection(std::string_view deviceName, int32_t type);
    // False, with the "Limit reached!" box, when all 250 slots are live.
    bool AddDevice(const UIEntry& entry);
    bool CreateFolder(std::string_view parent, std::string_view name);

    // Sets or clears `watch` of the entry and, for a folder, of everything below it (the log settings tree).
    void SetWatchTree(int index, bool on);

    // Clear, then the entries in slots 0 .. n-1 (at most kMaxEntries), each marked in use, then
    // RecountFolders: a loaded session in one step.
    void Replace(const std::vector<UIEntry>& entries);
    // Copies of the live entries in slot order (a consistent snapshot).
    std::vector<UIEntry> LiveEntries() const;

  private:
    int TakeSlotLocked();  // -1 when full
    void ReportLimit() const;

    mutable std::recursive_mutex mutex_;
    std::array<UIEntry, kMaxEntries> slots_;
    int32_t count_ = 0;
    platform::Prompter* prompter_ = nullptr;
    EventLog* log_ = nullptr;
    const ConsoleSettings* settings_ = nullptr;
};

}  // namespace ks::model
