/*
 * Wraps an flock lock on a separate lock file, usually LockFileFor(file). Open creates the file,
 * and locked_ tracks whether this object holds the lock so that Lock, TryLock and Unlock never
 * repeat a call. Callers may keep either text or a little-endian 64-bit counter at offset 0. Both
 * share that offset, so a lock file holds one or the other.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ks::platform {

namespace {

constexpr mode_t kLockFileMode = 0644;
constexpr std::size_t kLockTextMax = 4096;

}  // namespace

std::filesystem::path LockFileFor(const std::filesystem::path& file) {
    std::filesystem::path lock = file;
    // += extends the file name rather than adding a path component: "a/data.ini" becomes
    // "a/data.ini.lock".
    lock += ".lock";
    return lock;
}

std::unique_ptr<LockFile> LockFile::Open(const std::filesystem::path& path, std::string* error) {
    // O_CREAT makes a missing lock file, and O_CLOEXEC keeps the descriptor out of started
    // programs.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kLockFileMode);
    if (fd < 0) {
        if (error) {
            *error = "cannot open " + path.string() + ": " + std::strerror(errno);
        }
        return nullptr;
    }
    return std::unique_ptr<LockFile>(new LockFile(fd));
}

LockFile::~LockFile() {
    ::close(fd_);  // releases the lock
}

bool LockFile::Lock() {
    // A signal that interrupts the blocking flock just retries. If the lock is already held, it
    // returns true without calling flock.
    while (!locked_) {
        if (::flock(fd_, LOCK_EX) == 0) {
            locked_ = true;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool LockFile::TryLock() {
    // LOCK_NB fails at once while another holder has the lock.
    if (!locked_ && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        locked_ = true;
    }
    return locked_;
}

void LockFile::Unlock() {
    if (locked_) {
        ::flock(fd_, LOCK_UN);
        locked_ = false;
    }
}

std::string LockFile::ReadText() const {
    std::string text(kLockTextMax, '\0');
    const ssize_t got = ::pread(fd_, text.data(), text.size(), 0);
    // A read error or an empty file yields "". Text longer than 4096 bytes is cut.
    text.resize(got > 0 ? std::size_t(got) : 0);
    return text;
}

bool LockFile::WriteText(std::string_view text) {
    // Truncating first keeps a shorter text from leaving the old text's tail. A failed write
    // leaves the file empty or partial.
    if (::ftruncate(fd_, 0) != 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

uint64_t LockFile::ReadCounter() const {
    uint8_t bytes[sizeof(uint64_t)] = {};
    // A file shorter than 8 bytes, such as a newly created one, reads as 0.
    if (::pread(fd_, bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
        return 0;
    }
    uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        value |= uint64_t(bytes[i]) << (8 * i);
    }
    return value;
}

bool LockFile::WriteCounter(uint64_t value) {
    uint8_t bytes[sizeof(uint64_t)];
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        bytes[i] = uint8_t(value >> (8 * i));
    }
    // No truncation: only the first 8 bytes change.
    return ::pwrite(fd_, bytes, sizeof bytes, 0) == ssize_t(sizeof bytes);
}

}  // namespace ks::platform
