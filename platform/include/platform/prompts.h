// How logic shows a message box or asks a question without knowing the user interface. The GUI, the CLI and
// the tests each implement Prompter; logic receives one by reference.
#pragma once

#include <deque>
#include <string>
#include <vector>

namespace ks::platform {

enum class PromptIcon { None, Information, Warning, Error, Question };
enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class PromptAnswer { Ok, Cancel, Yes, No };

class Prompter {
public:
    virtual ~Prompter() = default;
    // A message box with the exact text and title; returns the button pressed (Ok for a plain box).
    virtual PromptAnswer Ask(const std::string& text, const std::string& title, PromptIcon icon,
                             PromptButtons buttons) = 0;
    void Show(const std::string& text, const std::string& title, PromptIcon icon) {
        Ask(text, title, icon, PromptButtons::Ok);
    }
};

// Records every prompt and answers from a queue (then with the first button of the box).
class RecordingPrompter : public Prompter {
public:
    struct Entry {
        std::string text;
        std::string title;
        PromptIcon icon;
        PromptButtons buttons;
    };
    PromptAnswer Ask(const std::string& text, const std::string& title, PromptIcon icon,
                     PromptButtons buttons) override;
    std::vector<Entry> entries;
    std::deque<PromptAnswer> answers;
};

// Prints boxes on stderr as "title: text" and reads answers from the terminal; without a terminal on stdin it
// answers with the box's default (Ok, Yes, or Cancel for three buttons) and says so.
class TerminalPrompter : public Prompter {
public:
    PromptAnswer Ask(const std::string& text, const std::string& title, PromptIcon icon,
                     PromptButtons buttons) override;
};

}  // namespace ks::platform
