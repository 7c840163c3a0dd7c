// The About box.
#pragma once

#include <QDialog>
#include <QLineEdit>

namespace ks::shell {

class CAboutDlg final : public QDialog {
    Q_OBJECT
  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    QString VersionText() const;

  private:
    // A Qt child of the dialog, set once in the constructor and read by VersionText.
    QLineEdit* version_;
};

}  // namespace ks::shell
