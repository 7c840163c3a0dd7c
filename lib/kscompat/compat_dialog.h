// The Ravelink compatibility warning as a dialog: the texts, the "Never show this message again" box, OK and
// Cancel. Enter and Escape choose Cancel wherever the focus is, so that only a deliberate OK goes on.
#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;

namespace kscompat {

class CompatDialog : public QDialog {
  public:
    explicit CompatDialog(QWidget* parent = nullptr);

    // The library's answer code (compat_answer.h) for how the dialog ended.
    int Answer() const;

    QCheckBox* neverShowBox() const { return neverShow_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QCheckBox* neverShow_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

}  // namespace kscompat
