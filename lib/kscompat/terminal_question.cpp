/*
 * Asks the compatibility warning on the controlling terminal and returns the same answer codes as
 * the dialog. AskOnTerminal opens /dev/tty itself, so the question reaches the user even when
 * stdin and stdout are redirected. It prints the shared texts and reads one or two lines through
 * ReadAnswer. Any answer other than OK ends as Cancel.
 */
#include "terminal_question.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "compat_answer.h"
#include "compat_texts.h"

namespace kscompat {
namespace {

// The line typed, trimmed and in lower case; empty at the end of input.
std::string ReadAnswer(FILE* tty) {
    char line[128];
    if (!std::fgets(line, sizeof line, tty)) {
        return {};
    }
    std::string answer;
    // All whitespace is dropped, not just the ends: ' O K\n' becomes 'ok'.
    for (const char* p = line; *p; ++p) {
        if (!std::isspace(static_cast<unsigned char>(*p))) {
            answer += char(std::tolower(static_cast<unsigned char>(*p)));
        }
    }
    return answer;
}

}  // namespace

int AskOnTerminal() {
    // O_NOCTTY keeps this open from making /dev/tty the process's controlling terminal, and
    // O_CLOEXEC keeps the descriptor from child processes.
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    FILE* tty = fd >= 0 ? ::fdopen(fd, "r+") : nullptr;
    if (!tty) {
        // fdopen failed, so the descriptor is still owned here and must be closed. After a
        // successful fdopen, fclose below owns it.
        if (fd >= 0) {
            ::close(fd);
        }
        std::fprintf(stderr, "kscompat: no display and no terminal to show the %s on\n", kTitle);
        return ks::lib::kCompatAnswerNotCreated;
    }
    std::fprintf(tty, "\n%s\n\n%s\n\n", kTitle, kHeading);
    for (const char* text : kParagraphs) {
        std::fprintf(tty, "%s\n\n", text);
    }
    std::fprintf(tty, "[%s / %s] ", kOk, kCancel);
    std::fflush(tty);
    int answer = ks::lib::kCompatAnswerCancel;
    // Escape arrives as a control character, not whitespace, so it survives ReadAnswer and never
    // equals 'ok'.
    if (const std::string choice = ReadAnswer(tty); choice == "ok" || choice == "o") {
        std::fprintf(tty, "%s? [y/N] ", kNeverShow);
        std::fflush(tty);
        const std::string never = ReadAnswer(tty);
        answer =
            never == "y" || never == "yes" ? ks::lib::kCompatAnswerOkNeverAgain : ks::lib::kCompatAnswerOk;
    }
    std::fclose(tty);
    return answer;
}

}  // namespace kscompat
