// Message boxes of the console: QMessageBox with the exact text, title, icon and buttons.
#pragma once

#include <QObject>

#include "platform/prompts.h"

class QWidget;

namespace ks::shell {

class QtPrompter final : public QObject, public platform::Prompter {
    Q_OBJECT
  public:
    explicit QtPrompter(QWidget* parent = nullptr);
    void SetParentWindow(QWidget* parent) { parent_ = parent; }
    // From another thread the box is shown on the GUI thread, and the caller waits for the answer.
    platform::PromptAnswer Ask(const std::string& text, const std::string& title, platform::PromptIcon icon,
                               platform::PromptButtons buttons) override;

  private:
    platform::PromptAnswer AskHere(const std::string& text, const std::string& title,
                                   platform::PromptIcon icon, platform::PromptButtons buttons);
    QWidget* parent_;
};

}  // namespace ks::shell
