// The "Log File Viewer": the entries of a log file, filtered, exported to a text file or erased.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace ks::shell {

class CKSPlusDoc;

class CLogViewDlg final : public QDialog {
    Q_OBJECT
  public:
    CLogViewDlg(CKSPlusDoc& doc, QWidget* parent = nullptr);

    void ViewLog();
    void ExportToNotepad();
    void EraseLog();
    void Browse();

    QLineEdit* FileField() const { return file_; }
    QCheckBox* DeviceBox() const { return device_; }
    QCheckBox* AppBox() const { return app_; }
    QCheckBox* SkipPollingBox() const { return skipPolling_; }
    QString Text() const { return text_->toPlainText(); }

  private:
    CKSPlusDoc& doc_;
    QLineEdit* file_;
    QCheckBox* device_;
    QCheckBox* app_;
    QCheckBox* skipPolling_;
    QPlainTextEdit* text_;
};

}  // namespace ks::shell
