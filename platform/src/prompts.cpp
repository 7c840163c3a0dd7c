/*
 * Asks the user a question with a set of buttons and returns the chosen answer. RecordingPrompter
 * records each call and replays queued answers, while TerminalPrompter prints to stderr and reads
 * a letter from stdin. The helpers give each button set its default answer, its choice hint and
 * the answers it allows.
 */
#include "platform/prompts.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <iostream>

#include "platform/ansi_text.h"

namespace ks::platform {

namespace {

// The answer used when nobody can answer: Cancel for YesNoCancel, Yes for YesNo, Ok for the
// others.
PromptAnswer DefaultAnswer(PromptButtons buttons) {
    switch (buttons) {
        case PromptButtons::Ok:
        case PromptButtons::OkCancel:
            return PromptAnswer::Ok;
        case PromptButtons::YesNo:
            return PromptAnswer::Yes;
        case PromptButtons::YesNoCancel:
            return PromptAnswer::Cancel;
    }
    return PromptAnswer::Ok;
}

const char* Choices(PromptButtons buttons) {
    switch (buttons) {
        case PromptButtons::Ok:
            return "";
        case PromptButtons::OkCancel:
            return " [o]k/[c]ancel";
        case PromptButtons::YesNo:
            return " [y]es/[n]o";
        case PromptButtons::YesNoCancel:
            return " [y]es/[n]o/[c]ancel";
    }
    return "";
}

bool Allowed(PromptButtons buttons, PromptAnswer answer) {
    switch (buttons) {
        case PromptButtons::Ok:
            return answer == PromptAnswer::Ok;
        case PromptButtons::OkCancel:
            return answer == PromptAnswer::Ok || answer == PromptAnswer::Cancel;
        case PromptButtons::YesNo:
            return answer == PromptAnswer::Yes || answer == PromptAnswer::No;
        case PromptButtons::YesNoCancel:
            return answer == PromptAnswer::Yes || answer == PromptAnswer::No ||
                   answer == PromptAnswer::Cancel;
    }
    return false;
}

}  // namespace

// Every call is recorded, and queued answers are handed out first in, first out. Once they run
// out, the answer is Yes for Yes/No button sets and Ok otherwise, which for YesNoCancel differs
// from the terminal default of Cancel.
PromptAnswer RecordingPrompter::Ask(const std::string& text, const std::string& title, PromptIcon icon,
                                    PromptButtons buttons) {
    entries.push_back({text, title, icon, buttons});
    if (!answers.empty()) {
        PromptAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    return buttons == PromptButtons::YesNo || buttons == PromptButtons::YesNoCancel ? PromptAnswer::Yes
                                                                                    : PromptAnswer::Ok;
}

PromptAnswer TerminalPrompter::Ask(const std::string& text, const std::string& title, PromptIcon,
                                   PromptButtons buttons) {
    // Box texts carry names and values in the console's code page.
    std::fprintf(stderr, "%s: %s\n", AnsiToUtf8(title).c_str(), AnsiToUtf8(text).c_str());
    // An Ok-only box needs no answer, so nothing is read.
    if (buttons == PromptButtons::Ok) {
        return PromptAnswer::Ok;
    }
    const PromptAnswer fallback = DefaultAnswer(buttons);
    if (!isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "(no terminal to answer on: taking the default)\n");
        return fallback;
    }
    // Bounded: a closed or unreadable terminal ends the question with the default answer.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::fprintf(stderr, "%s ", Choices(buttons));
        std::string line;
        if (!std::getline(std::cin, line)) {
            return fallback;
        }
        // Only the first character counts, in either case, so "Yes", "y" and "yeah" all mean Yes;
        // an empty line asks again rather than taking the default.
        const char c =
            line.empty() ? '\0' : static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
        PromptAnswer answer = c == 'y'   ? PromptAnswer::Yes
                              : c == 'n' ? PromptAnswer::No
                              : c == 'o' ? PromptAnswer::Ok
                              : c == 'c' ? PromptAnswer::Cancel
                                         : fallback;
        // A letter the buttons do not offer, such as "o" for YesNo, also asks again, until the
        // five attempts are used up.
        if (c != '\0' && Allowed(buttons, answer)) {
            return answer;
        }
    }
    return fallback;
}

}  // namespace ks::platform
