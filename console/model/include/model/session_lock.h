// One program at a time owns a data folder's default session: the session is a document held in memory and
// saved later, so a change another program made on disk meanwhile would be lost at the next save. The owner
// holds the lock file beside the session ("KSPDefSes.kss.lock") and writes there who it is; ksplus holds it
// for its lifetime, a session-changing ksctl command for its run.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace ks::platform {
class LockFile;
}

namespace ks::model {

// How long a second owner waits while the owner is a ksctl command, which ends by itself.
inline constexpr std::chrono::milliseconds kCommandOwnerWait{15000};

struct SessionOwner {
    enum class Kind { Console, Command };
    std::string program;  // "ksplus", "ksctl"
    long pid = 0;
    Kind kind = Kind::Command;

    // The lock file's text: "PROGRAM PID console|command".
    std::string Text() const;
    // The owner a lock file's text names; nullopt when it names none (an owner that has not written yet).
    static std::optional<SessionOwner> Parse(const std::string& text);
};

// This process as an owner of the given kind.
SessionOwner ThisProgram(const std::string& program, SessionOwner::Kind kind);

class SessionLock {
  public:
    ~SessionLock();
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;

    struct Result {
        std::unique_ptr<SessionLock> lock;   // set when owned
        std::optional<SessionOwner> holder;  // when refused: the owner, if it said who it is
        std::string error;                   // when the lock file cannot be used
    };
    // Takes the default session at `session` for `me`, waiting up to `commandWait` while a command owns it.
    static Result Acquire(const std::filesystem::path& session, const SessionOwner& me,
                          std::chrono::milliseconds commandWait = kCommandOwnerWait);

  private:
    explicit SessionLock(std::unique_ptr<platform::LockFile> file);
    std::unique_ptr<platform::LockFile> file_;
};

// The one line a refused owner shows: which program owns the session, its pid, and what to do instead.
std::string SessionInUseLine(const std::optional<SessionOwner>& holder);

// What a console that could not own the default session adds to its title bar.
std::string ReadOnlySessionTitle(const SessionLock::Result& refused);

}  // namespace ks::model
