// Two consoles on one D-Bus session bus: this process's console and a second one in a process of its own
// (shell_bus_peer), both on fake device links. The test runs its own bus daemon on a private socket.
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "ks_plus_app.h"
#include "main_frame.h"
#include "message_hub.h"
#include "platform/prompts.h"
#include "status_bar.h"
#include "versioned_link.h"

// The process's environment block, handed to posix_spawnp so the daemon inherits this process's
// variables.
extern char** environ;

namespace ks::shell {
namespace {

using namespace std::chrono_literals;
using model::testing::FakeLink;
using testing::VersionedLink;

// A session bus daemon of our own, listening on a socket in a temporary folder, stopped by its pid.
class PrivateBus {
  public:
    // Empty when the bus is up; else why not.
    std::string Start() {
        // mkdtemp replaces the trailing six X characters in place, so the pattern string itself
        // becomes the path of the folder it made; data() gives it the writable buffer it needs.
        std::string pattern = (std::filesystem::temp_directory_path() / "ksbus.XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            return "cannot make a temporary folder";
        }
        // folder_ is set only once the folder exists, so Stop removes nothing when creation
        // failed.
        folder_ = pattern;
        const std::filesystem::path socket = folder_ / "bus";
        const std::filesystem::path config = folder_ / "bus.conf";
        // A session bus that listens only on the socket in the temporary folder, with EXTERNAL
        // authentication and a default policy that lets any connection own any name and send to
        // any destination, so both consoles can register and reach each other.
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n  <type>session</type>\n  <listen>unix:path="
            << socket.string()
            << "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n"
               "</busconfig>\n";
        const std::string configArgument = "--config-file=" + config.string();
        // --nofork keeps the daemon as the spawned child, so pid_ names the daemon itself for
        // waitpid and kill; --nopidfile keeps it from writing a pid file.
        const char* argv[] = {"dbus-daemon", "--nofork", "--nopidfile", configArgument.c_str(), nullptr};
        // posix_spawnp searches PATH for the program; on a nonzero return pid_ is reset so Stop
        // sends no signal to a stale value.
        if (posix_spawnp(&pid_, "dbus-daemon", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            pid_ = 0;
            return "dbus-daemon cannot be started (Debian package dbus)";
        }
        // The socket file comes with bind(), a little before the daemon listens: ready once a connect goes.
        for (int i = 0; i < 100 && !Accepts(socket); ++i) {
            int status = 0;
            // WNOHANG polls without blocking; a return equal to pid_ means the daemon has already
            // exited and is now reaped, so there is nothing left for Stop to kill.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return "dbus-daemon stopped at once (is the Debian package dbus installed?)";
            }
            std::this_thread::sleep_for(50ms);
        }
        // One more probe after the loop, which ends either on a successful connect or after its
        // last sleep.
        if (!Accepts(socket)) {
            // Stop ends the daemon and removes the temporary folder before the reason is returned.
            Stop();
            return "dbus-daemon did not listen on its socket within 5 s";
        }
        // Set only on success, in the form DBUS_SESSION_BUS_ADDRESS takes.
        address_ = "unix:path=" + socket.string();
        return {};
    }

    // Can run twice: both halves reset their state, so a second call does nothing.
    void Stop() {
        if (pid_ > 0) {
            // SIGTERM first, then up to 50 polls 20 ms apart (about 1 s) for the daemon to exit
            // before SIGKILL.
            kill(pid_, SIGTERM);
            int status = 0;
            bool gone = false;
            for (int i = 0; i < 50 && !gone; ++i) {
                gone = waitpid(pid_, &status, WNOHANG) == pid_;
                if (!gone) {
                    std::this_thread::sleep_for(20ms);
                }
            }
            if (!gone) {
                kill(pid_, SIGKILL);
                // The blocking wait reaps the killed daemon so no zombie is left.
                waitpid(pid_, &status, 0);
            }
            pid_ = 0;
        }
        if (!folder_.empty()) {
            std::error_code ec;
            // The error_code overload keeps a failed removal from throwing out of teardown; the
            // failure is ignored.
            std::filesystem::remove_all(folder_, ec);
            folder_.clear();
        }
    }

    const std::string& Address() const { return address_; }

  private:
    // The socket file exists from bind() on, so only a connect that succeeds shows the daemon
    // listens.
    static bool Accepts(const std::filesystem::path& socket) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most size - 1 bytes into the zeroed struct, so the path stays terminated even
        // if it were cut.
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        // SOCK_CLOEXEC keeps the probe's descriptor out of any process spawned while it is open.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // connect is tried only when socket() gave a descriptor; either failure yields false.
        const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        return ok;
    }

    pid_t pid_ = 0;
    std::filesystem::path folder_;
    std::string address_;
};

// The bus comes up before the application object, so that every connection of this process goes to it.
class BusEnvironment : public ::testing::Environment {
  public:
    // An offscreen platform is chosen only when the caller set none, so the tests run without a
    // display.
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        // On failure the reason is kept and the bus address stays unset; every ShellBusTest then
        // skips with that reason instead of failing.
        skipReason_ = bus_.Start();
        if (skipReason_.empty()) {
            setenv("DBUS_SESSION_BUS_ADDRESS", bus_.Address().c_str(), 1);
        }
        // Static, because QApplication keeps references to argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "shell_bus_test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override {
        // The application, with its bus connections, goes before the daemon it is connected to.
        app_.reset();
        bus_.Stop();
    }
    static const std::string& SkipReason() { return skipReason_; }

  private:
    // Static so ShellBusTest can read it through SkipReason without a handle on the environment
    // object.
    static inline std::string skipReason_;
    PrivateBus bus_;
    std::unique_ptr<QApplication> app_;
};
// gtest takes ownership of the environment; the constant only makes the registration run at static
// initialisation, before main.
[[maybe_unused]] const auto* const kBusEnvironment = ::testing::AddGlobalTestEnvironment(new BusEnvironment);

// The second console, driven by lines on its stdin and read by the lines it prints.
class PeerConsole {
  public:
    // Each peer gets data and configuration folders of its own under root, so its session, log and
    // settings stay apart from this process's console.
    explicit PeerConsole(const std::filesystem::path& root) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        std::filesystem::create_directories(root / "data");
        std::filesystem::create_directories(root / "config");
        env.insert("KSPLUS_DATA_DIR", QString::fromStdString((root / "data").string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((root / "config").string()));
        process_.setProcessEnvironment(env);
        // The peer's stderr goes straight to the test's output, while its stdout stays buffered
        // for WaitFor.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The peer's one argument, which it takes as its library file, is its own path: a file
        // that exists for as long as the test runs.
        process_.start(KS_BUS_PEER, {KS_BUS_PEER});
    }
    ~PeerConsole() {
        if (process_.state() != QProcess::NotRunning) {
            // The peer ends on end of stdin; if it is still running after 5 s it is killed.
            process_.closeWriteChannel();  // its stdin ends: it leaves
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
    }
    void Send(const char* command) {
        process_.write(command);
        process_.write("\n");
    }
    // Waits (bounded) for the line, skipping the lines before it.
    bool WaitFor(const QByteArray& line, int ms = 5000) {
        // found is shared by every call of read, so once the line is seen later calls return true
        // without reading on.
        bool found = false;
        const auto read = [&] {
            // Only whole lines are taken; a partial line stays buffered until its newline arrives.
            while (!found && process_.canReadLine()) {
                found = process_.readLine().trimmed() == line;
            }
            return found;
        };
        (void)QTest::qWaitFor([&] { return read() || process_.state() == QProcess::NotRunning; }, ms);
        // A last read picks up lines that arrived in the peer's final output or after the wait ran
        // out.
        return read();
    }
    bool Finished(int ms) { return process_.waitForFinished(ms); }
    int ExitCode() const { return process_.exitCode(); }

  private:
    QProcess process_;
};

class ShellBusTest : public model::testing::TempFolderTest {
  protected:
    void SetUp() override {
        // The skip comes before any console is made, so no test here touches the user's real
        // session bus.
        if (!BusEnvironment::SkipReason().empty()) {
            GTEST_SKIP() << "no D-Bus session bus for the test: " << BusEnvironment::SkipReason();
        }
        TempFolderTest::SetUp();
        // Start-up refuses a library path with no file behind it, so a file with some content is
        // written there.
        libraryFile_ = root_ / "libkslib.so.1";
        std::ofstream(libraryFile_) << "library";
        // The last argument is true here, where the shell fixture passes false, and OnBus below
        // confirms this console joined the private bus.
        app_ = std::make_unique<CKSPlusApp>(link_, fake_, libraryFile_, &prompter_, true);
        ASSERT_TRUE(app_->Hub().OnBus());
        ASSERT_TRUE(app_->InitInstance({"ksplus", "--no-splash"}));
        // A blocking call to the daemon, answered only after this connection's earlier requests,
        // so this console's match rule is in place before a test posts.
        QDBusConnection::sessionBus().interface()->serviceOwner("org.freedesktop.DBus");
    }
    void TearDown() override {
        app_.reset();
        TempFolderTest::TearDown();
    }
    CMainFrame& Frame() { return *app_->Frame(); }

    FakeLink fake_;
    VersionedLink link_{fake_};
    platform::RecordingPrompter prompter_;
    std::filesystem::path libraryFile_;
    std::unique_ptr<CKSPlusApp> app_;
};

TEST_F(ShellBusTest, ALockInEitherConsoleDisablesTheOthersMainWindowUntilUnlocked) {
    PeerConsole peer(root_ / "peer");
    ASSERT_TRUE(peer.WaitFor("ready", 20000));
    // The spy starts after the peer is ready, so it sees only this test's four messages.
    QSignalSpy messages(&app_->Hub(), &QtMessageHub::Message);

    // Posted here, the lock reaches the peer over the bus, which reports its window disabled.
    app_->Hub().Post(kLockMessage);
    ASSERT_TRUE(peer.WaitFor("enabled 0"));
    app_->Hub().Post(kUnlockMessage);
    ASSERT_TRUE(peer.WaitFor("enabled 1"));
    EXPECT_TRUE(Frame().isEnabled());

    // Now the other way round: the peer posts on a line from its stdin and this console's window
    // must follow.
    peer.Send("lock");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Frame().isEnabled(); }, 5000));
    peer.Send("unlock");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frame().isEnabled(); }, 5000));
    // Our own two messages came once each, not a second time from the bus, before the peer's two.
    ASSERT_EQ(messages.count(), 4);
    EXPECT_EQ(messages.at(0).at(0).toString().toStdString(), kLockMessage);
    EXPECT_EQ(messages.at(1).at(0).toString().toStdString(), kUnlockMessage);
    EXPECT_EQ(messages.at(2).at(0).toString().toStdString(), kLockMessage);
    EXPECT_EQ(messages.at(3).at(0).toString().toStdString(), kUnlockMessage);
}

TEST_F(ShellBusTest, OneConsolesExitMakesTheOtherRestartTheFrameService) {
    PeerConsole peer(root_ / "peer");
    ASSERT_TRUE(peer.WaitFor("ready", 20000));

    // The peer leaves: this console restarts the frame service a second later.
    peer.Send("exit");
    // The peer's exit procedure ends its process with code 0, its recording prompter answering the
    // exit question.
    ASSERT_TRUE(peer.Finished(10000));
    EXPECT_EQ(peer.ExitCode(), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Frame().StatusBar()->PaneText(kPaneMessages) == "Reinitializing ..."; }, 5000));
    EXPECT_EQ(Frame().StatusBar()->PaneText(kPaneStatus), "Busy");
    // The status already reads Busy but the restart has not happened yet: it comes later, on its
    // own.
    EXPECT_EQ(link_.driverStarts, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return link_.driverStarts == 1; }, 5000));
    EXPECT_EQ(Frame().StatusBar()->PaneText(kPaneStatus), "Ready ");
    EXPECT_EQ(Frame().StatusBar()->PaneText(kPaneMessages), "");

    // This console leaves: a new peer restarts it, and the leaving console does not restart it itself.
    PeerConsole second(root_ / "second");
    ASSERT_TRUE(second.WaitFor("ready", 20000));
    Frame().RunExitProcedure();
    EXPECT_FALSE(Frame().isVisible());
    // The peer prints this line for each start of its frame service, here after this console's
    // exit.
    EXPECT_TRUE(second.WaitFor("driver started"));
    // Time for a restart this console must not make; its count stays at the 1 from the first half.
    QTest::qWait(300);
    EXPECT_EQ(link_.driverStarts, 1);
}

}  // namespace
}  // namespace ks::shell
