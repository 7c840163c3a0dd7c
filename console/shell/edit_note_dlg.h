// The notes dialog of one device.
#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <string>

namespace ks::platform {
class Prompter;
}

namespace ks::shell {

inline constexpr int kMaxNotesLength = 2047;
inline constexpr char kDiscardText[] =
    "Your recent changes haven't been saved !\t\nDo you still want to continue?";
inline constexpr char kDiscardTitle[] = "Discard Changes?";

class CEditNoteDlg final : public QDialog {
    Q_OBJECT
  public:
    CEditNoteDlg(const std::string& deviceName, const QString& notes, platform::Prompter& prompter,
                 QWidget* parent = nullptr);
    QString Text() const { return edit_->toPlainText(); }
    // True when the field's text differs from the notes the dialog opened with; a change typed and
    // then undone counts as unchanged.
    bool Changed() const { return Text() != original_; }
    // Gives callers the edit widget itself.
    QPlainTextEdit* Field() const { return edit_; }

  public slots:
    void reject() override;

  private:
    QPlainTextEdit* edit_;
    QString original_;
    // Held by reference: the prompter must outlive the dialog.
    platform::Prompter& prompter_;
};

}  // namespace ks::shell
