// shell_bus_peer LIBRARY_FILE: a second console for the bus test, in a process of its own on a fake device
// link. It reads commands on stdin, one a line: "lock" and "unlock" post those messages, "exit" runs the exit
// procedure. It reports on stdout, one a line: "ready" once it listens on the bus, then "enabled 0" or
// "enabled 1" when its main window is disabled or enabled, and "driver started" for each start of the frame
// service. The end of stdin ends it at once.
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <string>

#include "ks_plus_app.h"
#include "main_frame.h"
#include "message_hub.h"
#include "platform/prompts.h"
#include "versioned_link.h"

namespace {

void Report(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: shell_bus_peer LIBRARY_FILE\n");
        return 2;
    }
    QApplication app(argc, argv);
    ks::model::testing::FakeLink fake;
    ks::shell::testing::VersionedLink link(fake);
    ks::platform::RecordingPrompter prompter;  // answers Yes to the exit question
    ks::shell::CKSPlusApp console(link, fake, argv[1], &prompter, true);
    if (!console.Hub().OnBus()) {
        Report("no bus");
        return 1;
    }
    if (!console.InitInstance({"ksplus", "--no-splash"})) {
        return 1;
    }
    // A call answered by the bus comes after our match rule on this connection: the rule is in place.
    QDBusConnection::sessionBus().interface()->serviceOwner("org.freedesktop.DBus");

    ks::shell::CMainFrame& frame = *console.Frame();
    bool enabled = frame.isEnabled();
    int starts = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (frame.isEnabled() != enabled) {
            enabled = frame.isEnabled();
            Report(enabled ? "enabled 1" : "enabled 0");
        }
        for (; starts < link.driverStarts; ++starts) {
            Report("driver started");
        }
    });
    watch.start(10);

    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string command = pending.substr(0, end);
            if (command == "lock") {
                console.Hub().Post(ks::shell::kLockMessage);
            } else if (command == "unlock") {
                console.Hub().Post(ks::shell::kUnlockMessage);
            } else if (command == "exit") {
                frame.RunExitProcedure();
            }
        }
    });
    Report("ready");
    return QApplication::exec();
}
