/*
 * Guards a session file with an exclusive lock on a companion lock file whose text names the
 * holder by program, pid and kind. Acquire opens that file and tries the lock. On success it
 * writes this program's owner line and wraps the file in a SessionLock, whose destructor empties
 * the text and unlocks. On refusal the Result carries the parsed holder or an error, which
 * ReadOnlySessionTitle and SessionInUseLine turn into text for the user.
 */
#include "model/session_lock.h"

#include <unistd.h>

#include <sstream>
#include <thread>

#include "platform/file_lock.h"

namespace ks::model {

namespace {

constexpr std::string_view kConsoleWord = "console";
constexpr std::string_view kCommandWord = "command";
constexpr std::chrono::milliseconds kRetryPause{50};

}  // namespace

// Writes one line such as "prog 42 console\n", the form Parse reads back.
std::string SessionOwner::Text() const {
    return program + " " + std::to_string(pid) + " " +
           std::string(kind == Kind::Console ? kConsoleWord : kCommandWord) + "\n";
}

// Expects three whitespace-separated words. A missing word, a pid of zero or less, or an unknown
// kind gives nullopt, and so does the empty text a released lock leaves behind.
std::optional<SessionOwner> SessionOwner::Parse(const std::string& text) {
    std::istringstream words(text);
    SessionOwner owner;
    std::string kind;
    if (!(words >> owner.program >> owner.pid >> kind) || owner.pid <= 0 ||
        (kind != kConsoleWord && kind != kCommandWord)) {
        return std::nullopt;
    }
    owner.kind = kind == kConsoleWord ? Kind::Console : Kind::Command;
    return owner;
}

SessionOwner ThisProgram(const std::string& program, SessionOwner::Kind kind) {
    return SessionOwner{program, static_cast<long>(::getpid()), kind};
}

SessionLock::SessionLock(std::unique_ptr<platform::LockFile> file) : file_(std::move(file)) {}

SessionLock::~SessionLock() {
    // Emptied first, so that a program waiting meanwhile does not name an owner that has gone.
    file_->WriteText("");
    file_->Unlock();
}

SessionLock::Result SessionLock::Acquire(const std::filesystem::path& session, const SessionOwner& me,
                                         std::chrono::milliseconds commandWait) {
    Result result;
    std::unique_ptr<platform::LockFile> file =
        platform::LockFile::Open(platform::LockFileFor(session), &result.error);
    if (!file) {
        return result;
    }
    // A command holder is retried every kRetryPause until this moment, so a zero wait means a
    // single attempt.
    const auto end = std::chrono::steady_clock::now() + commandWait;
    for (;;) {
        if (file->TryLock()) {
            if (!file->WriteText(me.Text())) {
                result.error = "cannot write " + platform::LockFileFor(session).string();
                return result;
            }
            result.lock.reset(new SessionLock(std::move(file)));
            return result;
        }
        // A console holder makes Acquire return at once, with the holder filled in and no lock.
        result.holder = SessionOwner::Parse(file->ReadText());
        // An owner that has not said who it is yet is about to: it is waited for like a command.
        const bool ends = !result.holder || result.holder->kind == SessionOwner::Kind::Command;
        if (!ends || std::chrono::steady_clock::now() >= end) {
            return result;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

namespace {

std::string Who(const std::optional<SessionOwner>& holder) {
    return holder ? holder->program + " (pid " + std::to_string(holder->pid) + ")"
                  : std::string("another program");
}

}  // namespace

// An open or write error takes precedence over the holder; for holder prog with pid 42 the title
// is " - default session read-only (in use by prog (pid 42))".
std::string ReadOnlySessionTitle(const SessionLock::Result& refused) {
    return " - default session read-only (" +
           (refused.error.empty() ? "in use by " + Who(refused.holder) : refused.error) + ")";
}

// An unknown holder gets the same advice as a console holder.
std::string SessionInUseLine(const std::optional<SessionOwner>& holder) {
    const std::string who = Who(holder);
    const std::string what = holder && holder->kind == SessionOwner::Kind::Command
                                 ? "try again when it has ended"
                                 : "make the change in the console";
    return "the default session is in use by " + who + ": " + what + ", or use --session FILE";
}

}  // namespace ks::model
