/*
 * Shows the console's prompts as modal QMessageBox dialogs and returns the button the user
 * pressed. Ask can be called from any thread. On the object's own thread it calls AskHere
 * directly. From any other thread it queues AskHere onto the object's thread and blocks until the
 * answer comes back. AskHere turns the platform icon and button choices into QMessageBox settings,
 * runs the box and maps the pressed button back to a PromptAnswer.
 */
#include "qt_prompter.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include "ansi_qt.h"

namespace ks::shell {

using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

QtPrompter::QtPrompter(QWidget* parent) : parent_(parent) {}

PromptAnswer QtPrompter::Ask(const std::string& text, const std::string& title, PromptIcon icon,
                             PromptButtons buttons) {
    // A blocking queued call made from the object's own thread would wait on itself forever, so
    // that case runs directly.
    if (QThread::currentThread() == thread()) {
        return AskHere(text, title, icon, buttons);
    }
    // Stays Cancel if the queued call never runs. The lambda may capture these locals by reference
    // because the caller stays blocked until it has finished.
    PromptAnswer answer = PromptAnswer::Cancel;
    QMetaObject::invokeMethod(
        this, [&] { answer = AskHere(text, title, icon, buttons); }, Qt::BlockingQueuedConnection);
    return answer;
}

PromptAnswer QtPrompter::AskHere(const std::string& text, const std::string& title, PromptIcon icon,
                                 PromptButtons buttons) {
    QMessageBox box(parent_);
    box.setText(FromAnsi(text));
    box.setWindowTitle(FromAnsi(title));
    switch (icon) {
        case PromptIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case PromptIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case PromptIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case PromptIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case PromptIcon::None:
            break;
    }
    switch (buttons) {
        case PromptButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case PromptButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case PromptButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case PromptButtons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Yes:
            return PromptAnswer::Yes;
        case QMessageBox::No:
            return PromptAnswer::No;
        case QMessageBox::Ok:
            return PromptAnswer::Ok;
        // Any other result of exec is reported as Cancel.
        default:
            return PromptAnswer::Cancel;
    }
}

}  // namespace ks::shell
