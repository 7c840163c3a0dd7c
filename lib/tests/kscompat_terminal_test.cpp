// kscompat without a display: the same question on the controlling terminal (a pseudo-terminal here).
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "compat_answer.h"
#include "platform/clock.h"

namespace {

struct Answer {
    int status = -1;
    std::string screen;
};

// Runs kscompat on a new pseudo-terminal, types `input` once the first question is up, and reads the screen
// until it ends (killed after 30 s).
Answer AskOnPty(const std::string& input) {
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::execl(KSCOMPAT, KSCOMPAT, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    Answer answer;
    if (pid < 0) {
        ADD_FAILURE() << "forkpty failed";
        return answer;
    }
    bool typed = false;
    const uint64_t deadline = ks::platform::TickMs() + 30000;
    char buffer[1024];
    for (;;) {
        const uint64_t now = ks::platform::TickMs();
        pollfd p{master, POLLIN, 0};
        if (now >= deadline || ::poll(&p, 1, int(deadline - now)) <= 0) {
            ADD_FAILURE() << "kscompat did not end";
            ::kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) {
            break;  // EIO once the program has ended
        }
        answer.screen.append(buffer, std::size_t(n));
        if (!typed && answer.screen.find("[OK / Cancel] ") != std::string::npos) {
            typed = true;
            EXPECT_EQ(::write(master, input.data(), input.size()), ssize_t(input.size()));
        }
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return answer;
}

TEST(KscompatTerminal, AsksTheSameQuestion) {
    const Answer answer = AskOnPty("\n");
    EXPECT_NE(answer.screen.find("Ravelink Compatibility Warning"), std::string::npos);
    EXPECT_NE(answer.screen.find("WARNING"), std::string::npos);
    EXPECT_NE(answer.screen.find("If you wish to continue loading Kestrava select 'OK'"), std::string::npos);
    EXPECT_EQ(answer.status, ks::lib::kCompatAnswerCancel);
}

TEST(KscompatTerminal, OnlyOkGoesOn) {
    struct Case {
        const char* input;
        int status;
    };
    // Ctrl-D at the start of a line ends the input.
    for (const Case& c :
         {Case{"ok\ny\n", ks::lib::kCompatAnswerOkNeverAgain}, Case{"OK\n\n", ks::lib::kCompatAnswerOk},
          Case{"o\nno\n", ks::lib::kCompatAnswerOk}, Case{"\x1b\n", ks::lib::kCompatAnswerCancel},
          Case{"cancel\n", ks::lib::kCompatAnswerCancel}, Case{"\x04", ks::lib::kCompatAnswerCancel}}) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(AskOnPty(c.input).status, c.status);
    }
}

}  // namespace
