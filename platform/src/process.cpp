#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

extern char** environ;

namespace ks::platform {

namespace {

// More output than this is read and dropped, so a chatty program cannot fill the memory.
constexpr std::size_t kOutputMax = 1 << 20;
// A pipe holds 64 KiB by default; a program that has ended can have left no more than a few of those.
constexpr std::size_t kPipeDrainMax = 1 << 20;

ProcessResult Failed(ProcessStatus status, std::string error) {
    ProcessResult result;
    result.status = status;
    result.error = std::move(error);
    return result;
}

bool IsMissing(int err) {
    return err == ENOENT || err == ENOTDIR;
}

// The file that argv[0] names: as given when it holds a slash, else the first executable match in PATH, else
// the first match at all (whose start then fails with the reason). nullopt when there is no such file.
std::optional<std::string> FindProgram(const std::string& name) {
    if (name.empty()) {
        return std::nullopt;
    }
    if (name.find('/') != std::string::npos) {
        if (access(name.c_str(), F_OK) != 0 && IsMissing(errno)) {
            return std::nullopt;
        }
        return name;
    }
    const char* path = std::getenv("PATH");
    std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::optional<std::string> firstMatch;
    for (;;) {
        std::size_t cut = dirs.find(':');
        std::string_view dir = dirs.substr(0, cut);
        std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0) {
            if (S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
            if (!firstMatch) {
                firstMatch = candidate;
            }
        }
        if (cut == std::string_view::npos) {
            return firstMatch;
        }
        dirs.remove_prefix(cut + 1);
    }
}

std::vector<char*> CArgs(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    return args;
}

ProcessResult StartError(const std::string& program, int err) {
    return Failed(IsMissing(err) ? ProcessStatus::NotFound : ProcessStatus::StartFailed,
                  "cannot start " + program + ": " + std::strerror(err));
}

int ExitCodeOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    if (WIFSIGNALED(waitStatus)) {
        return 128 + WTERMSIG(waitStatus);
    }
    return -1;
}

void WaitFor(pid_t pid, int* waitStatus) {
    while (waitpid(pid, waitStatus, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    const std::string& s = commandLine;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord) {
                words.push_back(std::move(word));
                word.clear();
                inWord = false;
            }
            continue;
        }
        inWord = true;
        if (c == '\'') {
            std::size_t close = s.find('\'', i + 1);
            std::size_t end = close == std::string::npos ? s.size() : close;
            word.append(s, i + 1, end - i - 1);
            i = end;
        } else if (c == '"') {
            // Inside double quotes a backslash escapes only what the shell lets it escape there.
            for (++i; i < s.size() && s[i] != '"'; ++i) {
                if (s[i] == '\\' && i + 1 < s.size() && std::strchr("\"\\$`", s[i + 1])) {
                    ++i;
                }
                word += s[i];
            }
        } else if (c == '\\' && i + 1 < s.size()) {
            word += s[++i];
        } else {
            word += c;
        }
    }
    if (inWord) {
        words.push_back(std::move(word));
    }
    return words;
}

ProcessResult RunAndWait(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        return Failed(ProcessStatus::NotFound, "empty command line");
    }
    std::optional<std::string> program = FindProgram(argv[0]);
    if (!program) {
        return Failed(ProcessStatus::NotFound, argv[0] + ": program not found");
    }
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return Failed(ProcessStatus::StartFailed,
                      std::string("cannot create a pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    // The program starts with no blocked signals and SIGPIPE at its default, whatever this process set.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attr, &signals);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &signals);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args = CArgs(argv);
    pid_t pid = -1;
    int err = posix_spawn(&pid, program->c_str(), &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (err != 0) {
        close(out[0]);
        return StartError(*program, err);
    }

    // Read until the pipe closes; but a program that leaves a background child holding the pipe has ended
    // when it has ended, so its exit is checked whenever the pipe goes quiet, and what is left is drained.
    ProcessResult result;
    result.status = ProcessStatus::Ok;
    int waitStatus = 0;
    bool exited = false;
    std::size_t drainedAfterExit = 0;
    char buffer[4096];
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        int ready = poll(&p, 1, exited ? 0 : 200);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready > 0) {
            ssize_t got = read(out[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got > 0) {
                // After the exit only what was already written is drained, not a background child's stream.
                drainedAfterExit += exited ? static_cast<std::size_t>(got) : 0;
                if (drainedAfterExit > kPipeDrainMax) {
                    break;
                }
                std::size_t room = kOutputMax - result.output.size();
                result.output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
                continue;
            }
            break;
        }
        if (ready < 0 || exited) {
            break;
        }
        exited = waitpid(pid, &waitStatus, WNOHANG) == pid;
    }
    close(out[0]);
    if (!exited) {
        WaitFor(pid, &waitStatus);
    }
    result.exitCode = ExitCodeOf(waitStatus);
    return result;
}

ProcessResult LaunchDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        return Failed(ProcessStatus::NotFound, "empty command line");
    }
    std::optional<std::string> program = FindProgram(argv[0]);
    if (!program) {
        return Failed(ProcessStatus::NotFound, argv[0] + ": program not found");
    }
    // Everything the children need is prepared here: after fork only async-signal-safe calls are allowed.
    std::vector<char*> args = CArgs(argv);
    const char* path = program->c_str();
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return Failed(ProcessStatus::StartFailed,
                      std::string("cannot create a pipe: ") + std::strerror(errno));
    }
    pid_t middle = fork();
    if (middle < 0) {
        int err = errno;
        close(report[0]);
        close(report[1]);
        return Failed(ProcessStatus::StartFailed, std::string("cannot fork: ") + std::strerror(err));
    }
    if (middle == 0) {
        // The middle child gives the program a session of its own and leaves at once, so the program is
        // nobody's child here and never becomes a zombie of ours. The program's exec closes the report pipe;
        // a failure writes its errno there first.
        close(report[0]);
        setsid();
        pid_t programPid = fork();
        if (programPid == 0) {
            int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
                if (null > 2) {
                    close(null);
                }
            }
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            signal(SIGPIPE, SIG_DFL);
            execve(path, args.data(), environ);
        }
        if (programPid > 0) {
            _exit(0);
        }
        int err = errno;
        ssize_t ignored = write(report[1], &err, sizeof err);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    int waitStatus = 0;
    WaitFor(middle, &waitStatus);
    int err = 0;
    ssize_t got;
    do {
        got = read(report[0], &err, sizeof err);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof err)) {
        return StartError(*program, err);
    }
    ProcessResult result;
    result.status = ProcessStatus::Ok;
    return result;
}

}  // namespace ks::platform
