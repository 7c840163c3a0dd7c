/*
 * Shows a log file's entries, built by model::BuildViewerText and filtered by the three check
 * boxes, in a read-only pane. Export and erasure are handed to model functions that report through
 * the document's prompter. The file field starts at the document log's file name and Browse can
 * change it. Every view, refresh and erase uses the file named in the field at that moment.
 */
#include "log_view_dlg.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <ctime>

#include "driver_notice.h"
#include "ks_plus_doc.h"
#include "model/log_viewer.h"
#include "platform/folders.h"

namespace ks::shell {

CLogViewDlg::CLogViewDlg(CKSPlusDoc& doc, QWidget* parent) : QDialog(parent), doc_(doc) {
    setWindowTitle("Log File Viewer");
    setObjectName("logViewer");
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Log File:", this), 0, 0);
    file_ = new QLineEdit(QString::fromStdString(doc.log.FileName().string()), this);
    grid->addWidget(file_, 0, 1, 1, 3);
    auto* browse = new QPushButton("Browse", this);
    grid->addWidget(browse, 0, 4);
    device_ = new QCheckBox("Device-Level Events", this);
    app_ = new QCheckBox("Application-Level Events", this);
    skipPolling_ = new QCheckBox("Skip \"Polling ...\" messages", this);
    // Both event kinds start checked, with polling messages not skipped.
    device_->setChecked(true);
    app_->setChecked(true);
    grid->addWidget(device_, 1, 0, 1, 2);
    grid->addWidget(app_, 1, 2);
    grid->addWidget(skipPolling_, 1, 3, 1, 2);
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    // Long entries wrap at the edge instead of running past it.
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text_->setObjectName("logText");
    grid->addWidget(text_, 2, 0, 1, 5);
    auto* view = new QPushButton("View Log / Refresh View", this);
    auto* exportButton = new QPushButton("Export to Notepad", this);
    auto* erase = new QPushButton("Erase Log File Contents", this);
    auto* done = new QPushButton("Done", this);
    auto* row = new QHBoxLayout;
    for (QPushButton* b : {view, exportButton, erase, done}) {
        row->addWidget(b);
    }
    grid->addLayout(row, 3, 0, 1, 5);
    connect(browse, &QPushButton::clicked, this, &CLogViewDlg::Browse);
    connect(view, &QPushButton::clicked, this, &CLogViewDlg::ViewLog);
    connect(exportButton, &QPushButton::clicked, this, &CLogViewDlg::ExportToNotepad);
    connect(erase, &QPushButton::clicked, this, &CLogViewDlg::EraseLog);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    resize(720, 460);
    // The viewer opens on the log as it is, not on an empty page.
    ViewLog();
}

void CLogViewDlg::Browse() {
    const QString name = QFileDialog::getOpenFileName(this, "Open Log File...", file_->text(),
                                                      "Log Files (*.ksl);;All Files (*.*)");
    if (!name.isEmpty()) {
        file_->setText(name);
    }
}

void CLogViewDlg::ViewLog() {
    const std::filesystem::path file = file_->text().toStdString();
    model::ViewerFilter filter;
    filter.deviceEvents = device_->isChecked();
    filter.appEvents = app_->isChecked();
    filter.skipPolling = skipPolling_->isChecked();
    // The QPointer becomes null if the notice is deleted while the text is built, and the close
    // below is then skipped.
    QPointer<CPleaseWaitWnd> notice;
    // The wait notice appears only for logs with more than kLongLogNotice events.
    if (model::ReadEventsCount(file) > model::kLongLogNotice) {
        notice = new CPleaseWaitWnd("Please Wait ...", this);
        notice->ShowOver(this, 0);
    }
    std::string text = model::BuildViewerText(file, filter, std::time(nullptr));
    // Longer text is truncated to kViewerTextLimit bytes before it is shown.
    if (text.size() > model::kViewerTextLimit) {
        text.resize(model::kViewerTextLimit);
    }
    text_->setPlainText(QString::fromStdString(text));
    if (notice) {
        notice->close();
    }
}

void CLogViewDlg::ExportToNotepad() {
    // Exports what the pane shows now, not a fresh read of the file.
    model::ExportViewerText(text_->toPlainText().toStdString(), platform::DataFolder(), doc_.prompter);
}

void CLogViewDlg::EraseLog() {
    // Erases the file named in the field, which may differ from the document log's file.
    model::EraseLogContents(file_->text().toStdString(), doc_.log, doc_.settings, doc_.prompter);
}

}  // namespace ks::shell
