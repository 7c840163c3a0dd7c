/*
 * Builds the compatibility warning dialog from the shared texts and turns the way it ended into
 * the library's answer code. The constructor lays out the heading, the paragraphs, the never-show
 * box and OK/Cancel, with Cancel as the default button. An application-wide event filter maps
 * Return, Enter and Escape onto Cancel. After exec returns, Answer reads the result and the box.
 */
#include "compat_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "compat_answer.h"
#include "compat_texts.h"

namespace kscompat {

CompatDialog::CompatDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(kTitle);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(kHeading, this);
    QFont font = heading->font();
    font.setBold(true);
    // The heading is drawn in bold at one and a half times the label's own point size.
    font.setPointSizeF(font.pointSizeF() * 1.5);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    for (const char* text : kParagraphs) {
        auto* label = new QLabel(text, this);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    neverShow_ = new QCheckBox(kNeverShow, this);
    layout->addWidget(neverShow_);
    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(kOk, QDialogButtonBox::AcceptRole);
    cancel_ = buttons->addButton(kCancel, QDialogButtonBox::RejectRole);
    cancel_->setDefault(true);
    layout->addWidget(buttons);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    setMinimumWidth(460);
    // Key presses reach the focused child first: watch them all.
    qApp->installEventFilter(this);
}

int CompatDialog::Answer() const {
    // Only an accepted dialog can give an OK answer; closing the window any other way counts as
    // Cancel.
    if (result() != QDialog::Accepted) {
        return ks::lib::kCompatAnswerCancel;
    }
    return neverShow_->isChecked() ? ks::lib::kCompatAnswerOkNeverAgain : ks::lib::kCompatAnswerOk;
}

bool CompatDialog::eventFilter(QObject* watched, QEvent* event) {
    // isVisible keeps the filter inert while the dialog is not shown, so keys meant for other
    // windows pass through untouched.
    if (event->type() == QEvent::KeyPress && isVisible()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            // Clicking Cancel follows the same path as the mouse. Returning true keeps the key
            // from the focused widget, so Enter pressed on OK still cancels.
            cancel_->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace kscompat
