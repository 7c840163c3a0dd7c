// Advisory locks between programs that share a file: an exclusive flock on a small companion lock file. The
// lock file is never removed (removing it would let two programs lock two different files), and the kernel
// releases the lock when its holder ends, however it ends, so a crash leaves no stale lock behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace ks::platform {

// The companion lock file of `file`: its name with ".lock" added.
std::filesystem::path LockFileFor(const std::filesystem::path& file);

class LockFile {
  public:
    // Opens `path`, creating it (mode 0644) when missing; not locked yet. Null, with `error`, when it cannot.
    static std::unique_ptr<LockFile> Open(const std::filesystem::path& path, std::string* error = nullptr);
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Waits until this open file holds the lock; false on an I/O failure.
    bool Lock();
    // Takes the lock only when nobody holds it.
    bool TryLock();
    void Unlock();
    bool locked() const { return locked_; }

    // The lock file's text: what its holder wrote there ("" when empty or unreadable). Holders keep the text
    // short; a reader that does not hold the lock may see it half written, and treats it as a hint only.
    std::string ReadText() const;
    // Replaces the text; only the holder should.
    bool WriteText(std::string_view text);

    // Or a counter in the file's first 8 bytes, for holders that only need to tell each other that something
    // changed (0 when the file is shorter); cheaper than text.
    uint64_t ReadCounter() const;
    bool WriteCounter(uint64_t value);

  private:
    explicit LockFile(int fd) : fd_(fd) {}
    int fd_;
    bool locked_ = false;
};

// Holds `file`'s lock for a scope.
class LockGuard {
  public:
    explicit LockGuard(LockFile& file) : file_(file), held_(file.Lock()) {}
    ~LockGuard() {
        if (held_) {
            file_.Unlock();
        }
    }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
    bool held() const { return held_; }

  private:
    LockFile& file_;
    bool held_;
};

}  // namespace ks::platform
