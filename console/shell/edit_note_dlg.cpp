/*
 * Edits a device's notes in a plain text box cut to kMaxNotesLength characters, keeping the
 * starting text in original_. OK accepts at once. Cancel goes through the overridden reject, which
 * asks the prompter before discarding changed notes.
 */
#include "edit_note_dlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "ansi_qt.h"
#include "platform/prompts.h"

namespace ks::shell {

CEditNoteDlg::CEditNoteDlg(const std::string& deviceName, const QString& notes, platform::Prompter& prompter,
                           QWidget* parent)
    : QDialog(parent), original_(notes), prompter_(prompter) {
    setWindowTitle(FromAnsi("Edit Notes : " + deviceName));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        ">>> Using the box below, you can assign notes to the selected device  (Max. 2048 letters) ", this));
    edit_ = new QPlainTextEdit(this);
    edit_->setPlainText(notes);
    // The field holds at most 2047 characters, as the design's edit control did.
    connect(edit_, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = edit_->toPlainText();
        if (text.size() > kMaxNotesLength) {
            // Setting the text inside the textChanged handler fires it again, but the cut text is
            // within the limit, so the second round does nothing. setPlainText puts the cursor at
            // the start, hence the move to the end. Pasting 2100 characters keeps the first
            // kMaxNotesLength.
            edit_->setPlainText(text.left(kMaxNotesLength));
            edit_->moveCursor(QTextCursor::End);
        }
    });
    layout->addWidget(edit_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CEditNoteDlg::reject);
    layout->addWidget(buttons);
    resize(480, 320);
}

void CEditNoteDlg::reject() {
    // Only a Yes answer discards changed notes; any other answer keeps the dialog open, and
    // unchanged notes close without a question.
    if (Changed() && prompter_.Ask(kDiscardText, kDiscardTitle, platform::PromptIcon::Warning,
                                   platform::PromptButtons::YesNo) != platform::PromptAnswer::Yes) {
        return;
    }
    QDialog::reject();
}

}  // namespace ks::shell
