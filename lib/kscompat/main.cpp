// kscompat: the Ravelink compatibility warning that libkslib.so shows while it loads, as a program of its own
// so that the library needs no GUI toolkit. Its exit status is the answer (compat_answer.h). Without a
// display the same question is asked on the terminal.
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "compat_dialog.h"
#include "terminal_question.h"

// Sanitizer builds: fontconfig keeps its configuration until the process ends, which must not turn the answer
// into a leak report's exit status.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}

namespace {

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            return true;
        }
    }
    return false;
}

// Qt ends the program when the display named cannot be opened: the terminal is asked instead.
void AskOnTerminalWhenQtFails(QtMsgType type, const QMessageLogContext&, const QString& message) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    if (type == QtFatalMsg) {
        std::fflush(stderr);
        ::_exit(kscompat::AskOnTerminal());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!HasDisplay()) {
        return kscompat::AskOnTerminal();
    }
    qInstallMessageHandler(AskOnTerminalWhenQtFails);
    QApplication app(argc, argv);
    kscompat::CompatDialog dialog;
    dialog.exec();
    return dialog.Answer();
}
