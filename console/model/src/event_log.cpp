/*
 * Appends timestamped entries to a profile-format log file: an "Events Count" key, an overwrite
 * position and numbered "Event" keys. Each entry is written under an in-process mutex and, when
 * the log is shared, also under a lock file whose counter tells this process whether another
 * writer changed the file since it last looked. Before every entry, a log whose count is not a
 * plain number is renamed aside so writing starts fresh. WriteEntry then either appends a new
 * numbered key or, with a size limit and overwriting on, reuses keys in a ring. Warnings are built
 * while locked and shown only after both locks are released.
 */
#include "model/event_log.h"

#include <sys/statvfs.h>

#include <cstdio>
#include <memory>
#include <system_error>

#include "platform/file_lock.h"
#include "platform/profile.h"
#include "platform/prompts.h"

namespace ks::model {

namespace {

constexpr long long kMegabyte = 1048576;

// Whether the log file's folder has room for an entry. A folder that cannot be asked does not stop logging:
// the write itself then decides.
bool HasRoomFor(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    struct statvfs info {};
    // When the free space cannot be queried, logging goes ahead and the write itself succeeds or
    // fails.
    if (statvfs(folder.c_str(), &info) != 0) {
        return true;
    }
    // Counts only the blocks available to this user (f_bavail) times the fragment size.
    return static_cast<unsigned long long>(info.f_bavail) * info.f_frsize >= kMinFreeBytes;
}

// The file's size; false when it cannot be opened for reading.
bool FileSize(const std::filesystem::path& file, long long& size) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(file.c_str(), "rb"), &std::fclose);
    if (!f || std::fseek(f.get(), 0, SEEK_END) != 0) {
        return false;
    }
    // ftell gives -1 on failure, which the check below turns into false.
    size = std::ftell(f.get());
    return size >= 0;
}

// Whether the stored count is one a log can hold: empty (a new log) or decimal digits up to the maximum.
bool IsSoundCount(std::string_view text) {
    // Ten digits at most, so the running value fits in a long long before it is compared with the
    // maximum.
    constexpr std::size_t kMaxDigits = 10;
    if (text.size() > kMaxDigits) {
        return false;
    }
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    // Empty text leaves the value at 0, so a log with no count key passes.
    return value <= kMaxEventsCount;
}

// A free name beside `file` for its damaged copy: "KSPLog-damaged-YYYYMMDD-HHMMSS.ksl", numbered when taken.
std::filesystem::path AsideName(const std::filesystem::path& file, std::time_t when) {
    constexpr int kMaxTries = 100;
    std::tm local{};
    // The stamp has the form "-damaged-YYYYMMDD-HHMMSS" in local time, inserted between the stem
    // and the extension.
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "-damaged-%Y%m%d-%H%M%S", &local);
    const std::string base = (file.parent_path() / file.stem()).string() + stamp;
    std::filesystem::path aside = base + file.extension().string();
    // On a clash, "-2", "-3" and so on up to "-100" are tried; if all are taken, the "-100" name
    // is returned.
    for (int n = 2; n <= kMaxTries && std::filesystem::exists(aside); ++n) {
        aside = base + "-" + std::to_string(n) + file.extension().string();
    }
    return aside;
}

// Shows a notice once the log's lock is released: the box may wait for a thread that logs too.
struct NoticeAfterUnlock {
    platform::Prompter* prompter = nullptr;
    std::string text;
    // Runs in the destructor so the box appears only after the guards declared after this object
    // are gone.
    ~NoticeAfterUnlock() {
        if (prompter && !text.empty()) {
            prompter->Show(text, "Warning ...", platform::PromptIcon::Warning);
        }
    }
};

}  // namespace

std::string LocalDate(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char date[16];
    std::strftime(date, sizeof date, "%m/%d/%y", &local);
    return date;
}

std::string LocalTime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char time[16];
    std::strftime(time, sizeof time, "%H:%M:%S", &local);
    return time;
}

std::string FormatEntry(std::time_t when, bool isDevice, std::string_view text) {
    char head[64];
    std::snprintf(head, sizeof head, "%8s %8s   %-7s\t  ", LocalDate(when).c_str(), LocalTime(when).c_str(),
                  isDevice ? "DEVICE" : "APP");
    std::string entry(head);
    for (char c : text) {
        // Line breaks and NULs become spaces, so the entry stays one value line in the profile
        // file.
        entry += (c == '\r' || c == '\n' || c == '\0') ? ' ' : c;
    }
    return entry;
}

std::string EventKey(long long number) {
    return "Event" + std::to_string(number);
}

bool CheckLogFileAt(const std::filesystem::path& file, bool truncate, platform::Prompter* prompter) {
    // "wb" empties the file and "ab" only creates it if missing; either way, a successful open and
    // close proves it can be written.
    std::FILE* f = std::fopen(file.c_str(), truncate ? "wb" : "ab");
    if (f != nullptr && std::fclose(f) == 0) {
        if (truncate) {
            // Emptying the file makes any cached parse stale.
            platform::ForgetProfileCache();
        }
        return true;
    }
    if (prompter) {
        prompter->Show("Unable to communicate with the following file for logging purposes:\t\n" +
                           file.string() + "\n\nPlease review log file settings.",
                       "Warning ...", platform::PromptIcon::Error);
    }
    return false;
}

EventLog::EventLog() = default;
EventLog::~EventLog() = default;

void EventLog::SetShared(bool shared) {
    std::lock_guard lock(mutex_);
    shared_ = shared;
}

platform::LockFile* EventLog::LockLog() {
    // A null return means no cross-process lock; callers still write, guarded only by the mutex.
    if (!shared_) {
        return nullptr;
    }
    if (!lock_) {
        lock_ = platform::LockFile::Open(platform::LockFileFor(file_));
        // A freshly opened lock has seen no generation, so the first lock always drops the cached
        // parse.
        seenGeneration_ = 0;
    }
    if (!lock_ || !lock_->Lock()) {
        return nullptr;
    }
    // The parse cache cannot see a same-size rewrite within one clock tick; the generation can.
    lockedGeneration_ = lock_->ReadCounter();
    if (lockedGeneration_ != seenGeneration_) {
        platform::ForgetProfileFile(file_);
    }
    return lock_.get();
}

void EventLog::UnlockLog(platform::LockFile* lock) {
    if (!lock) {
        return;
    }
    // Bumps the shared counter so other processes see this change. Since seenGeneration_ equals
    // what was written, this process's next lock keeps its cache unless someone else wrote in
    // between.
    seenGeneration_ = lockedGeneration_ + 1;
    if (!lock->WriteCounter(seenGeneration_)) {
        seenGeneration_ = 0;  // nothing to trust: the next entry reads the file afresh
    }
    lock->Unlock();
}

void EventLog::SetPrompter(platform::Prompter* prompter) {
    std::lock_guard lock(mutex_);
    prompter_ = prompter;
}

void EventLog::SetFileName(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    if (path != file_) {
        // Drops the lock file of the old path so the next LockLog opens the one for the new file.
        lock_.reset();
    }
    file_ = path;
}

std::filesystem::path EventLog::FileName() const {
    std::lock_guard lock(mutex_);
    return file_;
}

void EventLog::SetLimits(const LogLimits& limits) {
    std::lock_guard lock(mutex_);
    limits_ = limits;
}

LogLimits EventLog::Limits() const {
    std::lock_guard lock(mutex_);
    return limits_;
}

bool EventLog::LastWriteOk() const {
    std::lock_guard lock(mutex_);
    return lastWriteOk_;
}

bool EventLog::LogEvent(bool isDevice, std::string_view text) {
    return LogEventAt(std::time(nullptr), isDevice, text);
}

bool EventLog::LogEventAt(std::time_t when, bool isDevice, std::string_view text) {
    // Declared before the guard so it is destroyed after it: the notice shows only once the mutex
    // and the lock file are released.
    NoticeAfterUnlock notice;
    // One writer at a time, in this program and across programs: each entry is a read of the counters and up
    // to three dependent key writes.
    std::lock_guard lock(mutex_);
    if (file_.empty()) {
        return false;
    }
    notice.prompter = prompter_;
    platform::LockFile* fileLock = LockLog();
    // A damaged log that cannot be set aside drops the entry; the lock is still released.
    if (!SetAsideDamagedLogLocked(when, notice.text)) {
        UnlockLog(fileLock);
        return false;
    }
    const bool written = WriteEntry(when, isDevice, text);
    UnlockLog(fileLock);
    return written;
}

bool EventLog::WriteEntry(std::time_t when, bool isDevice, std::string_view text) {
    // Wide enough that no counter a file can hold overflows below.
    const long long count = platform::ReadProfileInt(file_, kEventsSection, kEventsCountKey, 0);
    long long ov = platform::ReadProfileInt(file_, kEventsSection, kOverwrittenKey, 0);
    // When space or size cannot be checked, the function returns false without touching
    // lastWriteOk_, which only changes when a write is attempted.
    if (!HasRoomFor(file_)) {
        return false;
    }
    bool full = false;
    if (limits_.limitSize) {
        long long size = 0;
        if (!FileSize(file_, size)) {
            return false;
        }
        // "Full" means strictly larger than maxMegabytes MiB; exactly at the limit still appends.
        full = size > static_cast<long long>(limits_.maxMegabytes) * kMegabyte;
    }
    const std::string entry = FormatEntry(when, isDevice, text);
    // Appending is used unless overwriting is active: the size limit and overwrite are both on and
    // the position ov is between 1 and count-1. Once overwriting starts, it goes on until ov
    // reaches count.
    const bool append = ov < 1 || ov >= count || !limits_.overwrite || !limits_.limitSize;
    if (!full && append) {
        // Appends in order: new count, reset of the overwrite position to 0, then the entry key.
        // If a step fails, the later ones are skipped.
        lastWriteOk_ =
            platform::WriteProfileString(file_, kEventsSection, kEventsCountKey, std::to_string(count + 1)) &&
            platform::WriteProfileString(file_, kEventsSection, kOverwrittenKey, "0") &&
            platform::WriteProfileString(file_, kEventsSection, EventKey(count + 1), entry);
        return lastWriteOk_;
    }
    // Full or mid-ring with overwriting off: the entry is dropped.
    if (!limits_.overwrite) {
        return false;
    }
    // Ring step: with count 500, ov 0 gives 1, 499 gives 500, and 500 wraps to 1. With count 0, it
    // just advances.
    ov = count == 0 ? ov + 1 : (ov % count) + 1;
    lastWriteOk_ = platform::WriteProfileString(file_, kEventsSection, kOverwrittenKey, std::to_string(ov)) &&
                   platform::WriteProfileString(file_, kEventsSection, EventKey(ov), entry);
    return lastWriteOk_;
}

bool EventLog::SetAsideDamagedLogLocked(std::time_t when, std::string& notice) {
    constexpr std::size_t kCountCapacity = 32;
    // Read as text, not as a number, so non-numeric or oversized counts can be detected.
    const std::string count =
        platform::ReadProfileString(file_, kEventsSection, kEventsCountKey, "", kCountCapacity);
    if (IsSoundCount(count)) {
        return true;
    }
    const std::filesystem::path aside = AsideName(file_, when);
    std::error_code error;
    std::filesystem::rename(file_, aside, error);
    // Forgotten whether or not the rename worked, so the next read sees what is now at the path.
    platform::ForgetProfileCache();
    if (error) {
        // Left in place, its entries would be overwritten from a wrong number.
        if (!stuckDamageTold_) {
            stuckDamageTold_ = true;
            notice = "The event log " + file_.string() + " is damaged (\"Events Count\" is \"" + count +
                     "\") and could not be set aside: " + error.message() + ". Nothing more is logged to it.";
        }
        return false;
    }
    // On success, true is returned and the entry goes to file_, which no longer holds the damaged
    // contents.
    notice = "The event log " + file_.string() + " was damaged (\"Events Count\" was \"" + count +
             "\"). Its entries were kept in " + aside.string() + " and a new log was started.";
    return true;
}

bool EventLog::CheckLogFile(bool truncate) {
    std::lock_guard lock(mutex_);
    // Only truncation changes the contents, so only it takes the cross-process lock.
    platform::LockFile* fileLock = truncate && !file_.empty() ? LockLog() : nullptr;
    const bool ok = CheckLogFileAt(file_, truncate, prompter_);
    UnlockLog(fileLock);
    return ok;
}

bool EventLog::EraseFile(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    // The lock file belongs to file_, so erasing any other file goes without it.
    platform::LockFile* fileLock = file == file_ && !file_.empty() ? LockLog() : nullptr;
    const bool ok = CheckLogFileAt(file, true, prompter_);
    UnlockLog(fileLock);
    return ok;
}

}  // namespace ks::model
