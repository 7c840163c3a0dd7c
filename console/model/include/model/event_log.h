// The event log: an INI file with one "Events" section holding "Events Count", "OV Event" and one "Event%d"
// key per entry. Entries are appended as new keys, so an entry costs the same whatever the log's size; once a
// size limit is reached with overwriting on, entries 1 .. count are rewritten in a ring.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace ks::platform {
class LockFile;
class Prompter;
}  // namespace ks::platform

namespace ks::model {

inline constexpr std::string_view kEventsSection = "Events";
inline constexpr std::string_view kEventsCountKey = "Events Count";
inline constexpr std::string_view kOverwrittenKey = "OV Event";
inline constexpr std::string_view kDefaultLogName = "KSPLog.ksl";
// The highest "Events Count" a log can hold: the next entry's number must still be read back as an int. A
// count outside 0 .. this (or not a number) is a damaged log, set aside by the next entry.
inline constexpr long long kMaxEventsCount = 2147483646;
// Entries are not written when the log's folder has less room than this.
inline constexpr unsigned long long kMinFreeBytes = 1024;

// The limits of the log settings that decide how an entry is written.
struct LogLimits {
    bool limitSize = false;
    int maxMegabytes = 10;
    bool overwrite = false;
};

// The local date as MM/DD/YY and time as HH:MM:SS (24-hour clock).
std::string LocalDate(std::time_t when);
std::string LocalTime(std::time_t when);

// The entry text: "%8s %8s   %-7s\t  %s" from the local date MM/DD/YY, time HH:MM:SS, "DEVICE" or "APP" and
// the event text (line breaks in the text become blanks, so one event stays one key).
std::string FormatEntry(std::time_t when, bool isDevice, std::string_view text);

// "Event%d"
std::string EventKey(long long number);

// Opens the file for appending (or, with `truncate`, empties it) and closes it. On failure shows "Unable to
// communicate with the following file for logging purposes:..." / "Warning ..." when a prompter is given.
bool CheckLogFileAt(const std::filesystem::path& file, bool truncate, platform::Prompter* prompter);

class EventLog {
  public:
    EventLog();
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Whether entries take the lock shared with other programs (on by default). Off only where one program
    // is known to be alone with the file: the benchmark that prices the lock.
    void SetShared(bool shared);
    // The box of CheckLogFile goes here; may be null.
    void SetPrompter(platform::Prompter* prompter);
    void SetFileName(const std::filesystem::path& path);
    std::filesystem::path FileName() const;
    void SetLimits(const LogLimits& limits);
    LogLimits Limits() const;

    // Writes one entry; false when it was dropped (disk nearly full, unreadable file under a size limit,
    // limit reached without overwriting, a failed write). Whether the event is wanted is the caller's test.
    // A log with a damaged "Events Count" is first renamed aside (its entries kept) and the user told once;
    // the entry then starts a new log. Safe from several threads at once,
    // and from several programs logging into one file: each entry's read-modify-write holds the log's lock file
    // (the log's name + ".lock").
    bool LogEvent(bool isDevice, std::string_view text);
    // As LogEvent with the entry's time given (tests, benchmarks).
    bool LogEventAt(std::time_t when, bool isDevice, std::string_view text);

    bool CheckLogFile(bool truncate);
    // Empties another log file (the viewer's), in step with writers of this log when it is the same file.
    bool EraseFile(const std::filesystem::path& file);

    // Whether the last profile write succeeded.
    bool LastWriteOk() const;

  private:
    // Renames a log whose count is damaged aside, with a notice for the user; false when a damaged log
    // could not be set aside (nothing may be written to it then).
    bool SetAsideDamagedLogLocked(std::time_t when, std::string& notice);
    // Takes the log's lock (opened on first use) and forgets the cached parse when another program wrote
    // since this one last held it. Null when the lock file cannot be opened: the entry is written unlocked.
    platform::LockFile* LockLog();
    // Leaves a new generation for the others (this program may have written) and releases the lock.
    void UnlockLog(platform::LockFile* lock);
    // The entry's read-modify-write; the caller holds the locks.
    bool WriteEntry(std::time_t when, bool isDevice, std::string_view text);

    mutable std::mutex mutex_;
    std::filesystem::path file_;
    LogLimits limits_;
    platform::Prompter* prompter_ = nullptr;
    bool lastWriteOk_ = true;
    bool stuckDamageTold_ = false;  // a damaged log that cannot be moved is reported once
    bool shared_ = true;
    std::unique_ptr<platform::LockFile> lock_;  // of file_
    uint64_t lockedGeneration_ = 0;             // the lock file's counter when this program took the lock
    uint64_t seenGeneration_ = 0;               // and when it last released it
};

}  // namespace ks::model
