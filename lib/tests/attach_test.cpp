// The library's attach and detach, each run loading the real libkslib.so in a process of its own: the
// conflicting-driver check, the compatibility dialog and its remembered answer, the frame service commands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "compat_answer.h"
#include "conflict_check.h"
#include "kslib.h"
#include "lifecycle.h"
#include "platform/clock.h"

namespace ks::lib {
namespace {

namespace fs = std::filesystem;

// Result of one child run: the exit status and everything the child wrote to stdout and stderr,
// which both feed the same pipe.
struct ProbeRun {
    int status = -1;  // exit status, or -1 when killed
    std::string output;
};

// Runs `program` with the environment changes (an empty value unsets), without a controlling terminal and
// without a display; killed after 60 s.
ProbeRun RunProgram(const std::string& program, const std::map<std::string, std::string>& env) {
    // One pipe takes both output streams. O_CLOEXEC keeps the parent's copies out of the exec'd
    // program, while the dup2 copies on 1 and 2 stay open in it. The read loop therefore ends only
    // when the child, and anything it started that still holds its output, has closed them.
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    // In the child, setsid drops the controlling terminal and the two unsetenv calls remove the
    // display. A dialog that needs either therefore has nowhere to appear. Exit code 127 marks a
    // program that execl could not start.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        // An empty value means unset rather than set to an empty string, so a test can remove a
        // variable such as KSLIB_TRACE.
        for (const auto& [name, value] : env) {
            value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1);
        }
        // Standard input comes from /dev/null, so the child can never block reading the test
        // runner's own input.
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    ProbeRun run;
    // The deadline is absolute, so each poll waits only for what remains: with 20 s already gone,
    // a poll waits at most 40 s.
    const uint64_t deadline = ks::platform::TickMs() + 60000;
    char buffer[4096];
    for (;;) {
        const uint64_t now = ks::platform::TickMs();
        pollfd p{out[0], POLLIN, 0};
        // A poll timeout (0) or error counts as a hang. The child is killed, and waitpid below
        // then reaps it, so the status ends as -1.
        if (now >= deadline || ::poll(&p, 1, int(deadline - now)) <= 0) {
            ADD_FAILURE() << program << " did not end";
            ::kill(pid, SIGKILL);
            break;
        }
        // A read of 0 means every writer has closed its end of the pipe, which normally happens
        // when the child exits.
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        run.output.append(buffer, std::size_t(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Only a normal exit gives a status; death by any signal, including the SIGKILL above, maps to
    // -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Gives an empty string when the file cannot be opened, which is how Load reports a run that left
// no journal.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates or truncates the file; the temporary stream flushes and closes at the end of the
// statement.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

// Each test owns a fresh temporary folder holding the scripts, the drivers folder, the config home
// and the journal, and env_ points the library at them. TearDown deletes the whole folder, so
// nothing carries over between tests.
class AttachTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the Xs in place, so the name must live in a writable array; each test
        // gets a folder of its own.
        char folder[] = "/tmp/kslib-attach-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        dir_ = folder;
        fs::create_directories(dir_ / "drivers.d");
        fs::create_directories(dir_ / "config");
        // Each command and the dialog leave a word in the journal, so the order of the attach shows.
        WriteScript("start", "echo start >> " + Journal().string());
        WriteScript("stop", "echo stop >> " + Journal().string());
        // The default answer is cancel, so a test that reaches the dialog without picking an
        // answer sees the load refused.
        SetDialogAnswer(kCompatAnswerCancel);
        // Each path the library reads comes from here. The conflict-device path does not exist
        // until MakeConflictingDevice creates it, and nothing is created at the socket path.
        env_ = {
            {"XDG_CONFIG_HOME", (dir_ / "config").string()},
            {"KSLIB_CONFLICT_DEVICE", (dir_ / "zarnet").string()},
            {"KSLIB_DRIVERS_DIR", (dir_ / "drivers.d").string()},
            {"KSLIB_COMPAT_DIALOG", (dir_ / "dialog").string()},
            {"KSDRV_START_COMMAND", (dir_ / "start").string()},
            {"KSDRV_STOP_COMMAND", (dir_ / "stop").string()},
            {"KSDRV_SOCKET", (dir_ / "no-service.sock").string()},
            {"KSLIB_TRACE", ""},
        };
    }
    void TearDown() override { fs::remove_all(dir_); }

    void WriteScript(const std::string& name, const std::string& body) {
        WriteFile(dir_ / name, "#!/bin/sh\n" + body + "\n");
        // owner_all makes the script executable and replaces whatever permission bits it had.
        fs::permissions(dir_ / name, fs::perms::owner_all);
    }
    void SetDialogAnswer(int answer) {
        // The script logs its word and then exits with the answer code, which the library takes as
        // the user's choice.
        WriteScript("dialog", "echo dialog >> " + Journal().string() + "\nexit " + std::to_string(answer));
    }
    // An empty file is enough: these tests only need the device path to exist.
    void MakeConflictingDevice() { WriteFile(dir_ / "zarnet", ""); }
    void AddDriver(const std::string& file, const std::string& manufacturer, const std::string& version) {
        WriteFile(dir_ / "drivers.d" / file,
                  "[Driver]\r\nManufacturer=" + manufacturer + "\r\nDriverVersion=" + version + "\r\n");
    }
    fs::path Journal() const { return dir_ / "journal"; }
    // The library's settings key as stored under the XDG_CONFIG_HOME set in SetUp.
    fs::path SettingsFile() const { return dir_ / "config/kestrava/Software/Norvane/Kestrava/KSLib.ini"; }
    // Gives the text after "name=" up to the next line end, or nullopt when the name is absent.
    // For "...Warning=1\r\n" it gives "1".
    std::optional<std::string> StoredValue() const {
        const std::string text = ReadFile(SettingsFile());
        const std::string key = std::string(kNoCompatWarningValue) + "=";
        const std::size_t at = text.find(key);
        if (at == std::string::npos) {
            return std::nullopt;
        }
        return text.substr(at + key.size(), text.find_first_of("\r\n", at) - at - key.size());
    }

    // Loads the library in a new process; the journal of that run.
    std::string Load(ProbeRun* run = nullptr) {
        // The old journal goes first, so a run that writes nothing reads back as empty instead of
        // as the previous run's words.
        fs::remove(Journal());
        const ProbeRun result = RunProgram(KS_ATTACH_PROBE, env_);
        if (run) {
            *run = result;
        }
        return ReadFile(Journal());
    }

    fs::path dir_;
    std::map<std::string, std::string> env_;
};

// Without the conflict file, the attach runs the start script and the detach the stop script. The
// settings folder is never created, since the store is touched only when there is a conflict.
TEST_F(AttachTest, NoConflictingDriverLoadsWithoutDialogOrSettings) {
    ProbeRun run;
    EXPECT_EQ(Load(&run), "start\nstop\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "attached\n");
    EXPECT_FALSE(fs::exists(dir_ / "config/kestrava")) << "no settings-store access without a conflict";
}

// A stored 1 skips the dialog, even though the conflicting device is present.
TEST_F(AttachTest, RememberedAnswerSkipsTheDialog) {
    MakeConflictingDevice();
    fs::create_directories(SettingsFile().parent_path());
    WriteFile(SettingsFile(), "[Values]\r\nNoZarnetCompatibilityWarning=1\r\n");
    ProbeRun run;
    EXPECT_EQ(Load(&run), "start\nstop\n");
    EXPECT_EQ(run.status, 0);
}

TEST_F(AttachTest, ValueOfAnotherTypeOrSizeOrZeroStillAsks) {
    MakeConflictingDevice();
    fs::create_directories(SettingsFile().parent_path());
    // Zero, a word, a value too large for 32 bits and an empty value each fail the check. Every
    // load therefore runs the dialog, whose default cancel stops it before the start script.
    for (const char* value : {"0", "yes", "4294967296", ""}) {
        SCOPED_TRACE(value);
        WriteFile(SettingsFile(), std::string("[Values]\r\nNoZarnetCompatibilityWarning=") + value + "\r\n");
        EXPECT_EQ(Load(), "dialog\n");
    }
}

TEST_F(AttachTest, CancelRefusesToLoad) {
    MakeConflictingDevice();
    ProbeRun run;
    // Neither the frame service start nor the detach: the process ends inside the attach.
    EXPECT_EQ(Load(&run), "dialog\n");
    // Exit status 1 with this message shows that the library ended the process inside the attach,
    // and a cancel stores nothing.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "libkslib: not loaded: cancelled at the Ravelink compatibility warning\n");
    EXPECT_FALSE(StoredValue());
}

TEST_F(AttachTest, OkWithTheBoxCheckedIsRemembered) {
    MakeConflictingDevice();
    SetDialogAnswer(kCompatAnswerOkNeverAgain);
    ProbeRun run;
    EXPECT_EQ(Load(&run), "dialog\nstart\nstop\n");
    EXPECT_EQ(run.output, "attached\n");
    EXPECT_EQ(StoredValue(), "1");
    // After the answer is remembered, a cancelling dialog changes nothing because the dialog is no
    // longer run.
    SetDialogAnswer(kCompatAnswerCancel);
    EXPECT_EQ(Load(), "start\nstop\n");
}

TEST_F(AttachTest, OkWithoutTheBoxAsksAgainNextTime) {
    MakeConflictingDevice();
    SetDialogAnswer(kCompatAnswerOk);
    // A plain OK loads the library but stores nothing, so the next load asks again.
    EXPECT_EQ(Load(), "dialog\nstart\nstop\n");
    EXPECT_FALSE(StoredValue());
    EXPECT_EQ(Load(), "dialog\nstart\nstop\n");
}

TEST_F(AttachTest, CompatibleDriverDescriptionClearsTheConflict) {
    MakeConflictingDevice();
    struct Case {
        const char* manufacturer;
        const char* version;
        bool compatible;
    };
    // The older description from the same manufacturer is always present, so the outcome rests on
    // the candidate alone. One matching description clears the conflict. The longer manufacturer
    // name fails even with a good version, so the manufacturer must match as a whole string.
    for (const Case& c : {Case{"Norvane", "1.9.6.0", true}, Case{"Norvane", "1.9.5.9", false},
                          Case{"Norvane Corporation", "2.0.14.3", false}, Case{"Norvane", "2.1", true},
                          Case{"Other Works", "3.0.0.0", false}}) {
        SCOPED_TRACE(std::string(c.manufacturer) + " " + c.version);
        // The folder is emptied each round, so an earlier case's candidate cannot linger.
        fs::remove_all(dir_ / "drivers.d");
        fs::create_directories(dir_ / "drivers.d");
        AddDriver("older.ini", "Norvane", "1.0.0.0");
        AddDriver("candidate.ini", c.manufacturer, c.version);
        EXPECT_EQ(Load(), c.compatible ? "start\nstop\n" : "dialog\n");
    }
}

// A drivers folder that cannot be listed counts as a conflict, even though a compatible
// description was written to the configured folder.
TEST_F(AttachTest, UnlistableDriverDescriptionsAreAConflict) {
    MakeConflictingDevice();
    AddDriver("ok.ini", "Norvane", "2.1.0.0");
    env_["KSLIB_DRIVERS_DIR"] = (dir_ / "missing").string();
    EXPECT_EQ(Load(), "dialog\n");
}

TEST_F(AttachTest, DialogThatCannotBeCreatedRefusesToLoad) {
    MakeConflictingDevice();
    // The real kscompat beside the library, with neither a display nor a terminal.
    env_["KSLIB_COMPAT_DIALOG"] = "";
    ProbeRun run;
    EXPECT_EQ(Load(&run), "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(
        run.output,
        "libkslib: not loaded: the Ravelink compatibility warning could not be shown (kscompat: no display "
        "and no terminal to show the Ravelink Compatibility Warning on)\n");

    // A dialog program that does not exist is refused the same way.
    env_["KSLIB_COMPAT_DIALOG"] = (dir_ / "no-such-dialog").string();
    EXPECT_EQ(Load(&run), "");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("libkslib: not loaded: the Ravelink compatibility warning could not be shown"),
              std::string::npos);
}

TEST_F(AttachTest, FrameServiceCommandThatCannotStartIsReportedAndTheLibraryLoads) {
    // A start command that cannot be run is only reported: attach and main still finish with
    // status 0. The unset stop command means the detach runs nothing, so the journal stays empty.
    env_["KSDRV_START_COMMAND"] = (dir_ / "no-such-command").string();
    env_["KSDRV_STOP_COMMAND"] = "";
    ProbeRun run;
    EXPECT_EQ(Load(&run), "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "libkslib: ERROR: Error creating process: " + (dir_ / "no-such-command").string() +
                              ": program not found\nattached\n");
}

TEST(DriverVersion, RuleOfTheFourParts) {
    struct Case {
        const char* version;
        bool compatible;
    };
    for (const Case& c :
         {Case{"1.9.6", true}, Case{"1.9.6.0", true}, Case{"1.9.10.1", true}, Case{"1.9.5", false},
          Case{"1.9.5.99", false}, Case{"1.10.9", false}, Case{"2.0.0", false}, Case{"2.0.x", false},
          Case{"2.0.99.99", false}, Case{"2.1", true}, Case{"2", false}, Case{"3", true},
          Case{"10.0.0.0", true}, Case{"", false}, Case{"x.1", false}, Case{"1.9", false}}) {
        EXPECT_EQ(IsCompatibleDriverVersion(c.version), c.compatible) << c.version;
    }
}

// This test runs in the test process itself. With no stop command the call returns 1. A stop
// command that cannot be started returns 0. A start command that exits with 3 still returns 1.
TEST(DriverCommands, StopRunsNothingUnlessConfigured) {
    ::unsetenv("KSDRV_STOP_COMMAND");
    EXPECT_EQ(KSStopProtocolDriver(), 1);
    ::setenv("KSDRV_STOP_COMMAND", "/nonexistent/ksdrv-stop", 1);
    EXPECT_EQ(KSStopProtocolDriver(), 0);
    ::setenv("KSDRV_START_COMMAND", "sh -c 'exit 3'", 1);
    EXPECT_EQ(KSStartProtocolDriver(), 1) << "the command's exit status is not examined";
    ::unsetenv("KSDRV_STOP_COMMAND");
    ::unsetenv("KSDRV_START_COMMAND");
}

}  // namespace
}  // namespace ks::lib
