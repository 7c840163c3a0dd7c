/*
 * Tests for starting programs: splitting a command line into argument words, running a program to
 * its end with RunAndWait, and starting one with LaunchDetached. RunAndWait is expected to report
 * the exit code, or 128 plus the signal number, with stdout and stderr collected into one output
 * string. Both runners must tell a program that cannot be found (NotFound) from one that exists
 * but cannot be started (StartFailed), with a non-empty error for each. The only shared state is
 * PATH, which FindsProgramsInPath changes and puts back before any assertion can end the test.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "temp_dir.h"

namespace ks::platform {
namespace {

using testing::TempDir;

TEST(SplitCommandLine, SplitsAsAShellWouldWithoutExpansion) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    // Double quotes drop backslashes only before a quote, so \n stays two characters; single
    // quotes keep every backslash; a bare backslash joins a space into the word; quoted parts glue
    // onto bare text; $, * and | stay literal; an unterminated quote runs to the end of the line;
    // an empty quoted pair still yields an empty word.
    const Case cases[] = {
        {"systemctl start ksdrv.socket", {"systemctl", "start", "ksdrv.socket"}},
        {"  a \t b  ", {"a", "b"}},
        {"", {}},
        {"putty -ssh \"my host\" 'a b'", {"putty", "-ssh", "my host", "a b"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\" ''", {"", ""}},
        {"\"say \\\"hi\\\" \\n\"", {"say \"hi\" \\n"}},
        {"'no \\escape'", {"no \\escape"}},
        {"a\\ b", {"a b"}},
        {"$HOME *.txt a|b", {"$HOME", "*.txt", "a|b"}},
        {"\"unterminated here", {"unterminated here"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SplitCommandLine(c.line), c.words);
    }
}

TEST(RunAndWait, ReturnsExitCodeAndBothOutputs) {
    ProcessResult r = RunAndWait({"sh", "-c", "echo out; echo err >&2; exit 3"});
    // A nonzero exit is still status Ok; the status reports whether the program could run, not
    // what it returned.
    ASSERT_EQ(r.status, ProcessStatus::Ok) << r.error;
    EXPECT_EQ(r.exitCode, 3);
    // Both streams land in one string, in the order the shell wrote them.
    EXPECT_EQ(r.output, "out\nerr\n");

    r = RunAndWait({"true"});
    EXPECT_EQ(r.status, ProcessStatus::Ok);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "");
}

TEST(RunAndWait, ReportsDeathBySignal) {
    ProcessResult r = RunAndWait({"sh", "-c", "kill -TERM $$"});
    ASSERT_EQ(r.status, ProcessStatus::Ok) << r.error;
    // The shell signals itself, so the code is 128 plus the signal number: 143 where SIGTERM is
    // 15.
    EXPECT_EQ(r.exitCode, 128 + SIGTERM);
}

TEST(RunAndWait, ReadsMoreOutputThanAPipeHolds) {
    // 300000 bytes is more than a pipe buffer holds, so RunAndWait must drain output while the
    // child runs; waiting first would leave the child blocked on a full pipe.
    ProcessResult r = RunAndWait({"sh", "-c", "head -c 300000 /dev/zero"});
    ASSERT_EQ(r.status, ProcessStatus::Ok) << r.error;
    EXPECT_EQ(r.output.size(), 300000u);
}

TEST(RunAndWait, ReturnsWhenTheProgramEndsThoughABackgroundChildHoldsThePipe) {
    TempDir dir;
    const auto pidFile = dir.path() / "pid";
    // The background sleep inherits the output pipe and keeps it open for 30 seconds; RunAndWait
    // is expected to return once sh exits, not when the pipe closes. The sleeper's pid goes to a
    // file so the test can kill it.
    ProcessResult r = RunAndWait({"sh", "-c", "sleep 30 & echo $! > " + pidFile.string() + "; echo done"});
    ASSERT_EQ(r.status, ProcessStatus::Ok) << r.error;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "done\n");
    pid_t sleeper = 0;
    std::ifstream(pidFile) >> sleeper;
    ASSERT_GT(sleeper, 0);
    kill(sleeper, SIGKILL);
}

class ProgramFiles : public ::testing::Test {
  protected:
    std::filesystem::path Make(const char* name, const char* content, std::filesystem::perms perms) {
        auto file = dir_.path() / name;
        testing::WriteBytes(file, content);
        std::filesystem::permissions(file, perms);
        return file;
    }
    TempDir dir_;
};

TEST_F(ProgramFiles, TellsNotFoundFromStartFailed) {
    using std::filesystem::perms;
    const auto notExecutable = Make("plain", "#!/bin/sh\nexit 0\n", perms::owner_read | perms::owner_write);
    const auto folder = dir_.path() / "folder";
    std::filesystem::create_directory(folder);
    struct Case {
        std::string program;
        ProcessStatus expected;
    };
    // A name not on PATH, a missing absolute path, a path under a missing folder and an empty name
    // are NotFound; a file without execute permission and a folder exist but cannot start.
    const Case cases[] = {
        {"ks-no-such-program-anywhere", ProcessStatus::NotFound},
        {(dir_.path() / "missing").string(), ProcessStatus::NotFound},
        {(dir_.path() / "missing" / "deeper").string(), ProcessStatus::NotFound},
        {"", ProcessStatus::NotFound},
        {notExecutable.string(), ProcessStatus::StartFailed},
        {folder.string(), ProcessStatus::StartFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        ProcessResult run = RunAndWait({c.program});
        EXPECT_EQ(run.status, c.expected);
        EXPECT_FALSE(run.error.empty());
        ProcessResult launch = LaunchDetached({c.program});
        EXPECT_EQ(launch.status, c.expected);
        EXPECT_FALSE(launch.error.empty());
    }
    EXPECT_EQ(RunAndWait({}).status, ProcessStatus::NotFound);
    EXPECT_EQ(LaunchDetached({}).status, ProcessStatus::NotFound);
}

TEST_F(ProgramFiles, FindsProgramsInPath) {
    using std::filesystem::perms;
    Make("ks-test-tool", "#!/bin/sh\necho tool \"$@\"\n", perms::owner_all);
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    // The folder goes first so the test tool is found before any program of the same name. PATH is
    // restored before the ASSERT, which would return early and leave it changed.
    setenv("PATH", (dir_.path().string() + ":" + saved).c_str(), 1);
    ProcessResult r = RunAndWait({"ks-test-tool", "a b"});
    setenv("PATH", saved.c_str(), 1);
    ASSERT_EQ(r.status, ProcessStatus::Ok) << r.error;
    EXPECT_EQ(r.output, "tool a b\n");
}

// Reads field `index` (1-based, after the command name) of /proc/<pid>/stat-style text.
long StatField(const std::string& stat, int index) {
    // The command name sits in parentheses and may itself hold spaces or ')', so parsing starts
    // two bytes after the last ')', at field 3. The loop reads fields 3 to index and keeps the
    // last: for index 6 it reads fields 3, 4, 5 and 6.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= index; ++i) {
        rest >> field;
    }
    return std::stol(field);
}

TEST(LaunchDetached, StartsTheProgramInItsOwnSessionAndLeavesNoChild) {
    TempDir dir;
    // The program writes a .part file and renames it, so the polling loop below never reads
    // half-written text. The word after the script is $0 and the path is $1.
    const auto out = dir.path() / "stat";
    ProcessResult r =
        LaunchDetached({"sh", "-c", "cat /proc/self/stat > \"$1.part\" && mv \"$1.part\" \"$1\"; sleep 0.2",
                        "sh", out.string()});
    ASSERT_EQ(r.status, ProcessStatus::Ok) << r.error;
    // The middle child has been reaped, and the program is not ours to reap.
    errno = 0;
    // waitpid on -1 fails with ECHILD only when this process has no children at all, so neither
    // the intermediate child nor the program may be left as ours.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    std::string stat;
    // Up to 500 tries at 10 ms: about five seconds for the program to run.
    for (int i = 0; i < 500 && stat.empty(); ++i) {
        SleepMs(10);
        stat = testing::ReadBytes(out);
    }
    ASSERT_FALSE(stat.empty()) << "the detached program did not run";
    // Another session proves the program called setsid or was started that way; another parent
    // proves it was not started directly by the test.
    EXPECT_NE(StatField(stat, 6), static_cast<long>(getsid(0)));  // field 6: session id
    EXPECT_NE(StatField(stat, 4), static_cast<long>(getpid()));   // field 4: parent
}

}  // namespace
}  // namespace ks::platform
