/*
 * Lays out an empty report table of one label column plus one column per port, then starts a
 * worker thread that computes the cells from the item list. The worker posts the cells back as a
 * queued call in the dialog's thread, which fills the table, sets filled_ and emits Filled. Column
 * widths are set again on each resize of the table's viewport, and the destructor joins the
 * worker.
 */
#include "summary_dlg.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include "config/settings_keys.h"
#include "config/window_rules.h"
#include "widgets.h"

namespace ks::config::ui {

namespace {
// Column widths as parts of the list's width: the labels a quarter, each port three twentieths.
constexpr double kLabelColumnShare = 0.25;
// Example: a viewport 800 pixels wide gives the labels 200 and each port 120; with 32 ports the
// columns add up to more than five widths, so the table scrolls sideways.
constexpr double kPortColumnShare = 0.15;
}  // namespace

CSummaryDlg::CSummaryDlg(std::vector<RecordItem> items, int portCount, QWidget* parent)
    : QDialog(parent),
      items_(std::move(items)),
      portCount_(std::clamp(portCount, 0, kMaxPorts)),
      report_(new QTableWidget(this)) {
    setWindowTitle("Summary Report");
    setObjectName("Summary Report");
    resize(760, 520);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Summary Report", this));
    layout->addWidget(report_, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);

    const auto& labels = SummaryRowLabels();
    report_->setShowGrid(true);
    report_->setSelectionBehavior(QAbstractItemView::SelectRows);
    report_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    report_->verticalHeader()->hide();
    report_->setColumnCount(portCount_ + 1);
    report_->setRowCount(static_cast<int>(labels.size()));
    QStringList headers{"Parameter's name"};
    for (int port = 1; port <= portCount_; ++port) {
        headers << QString("Port %1").arg(port);
    }
    report_->setHorizontalHeaderLabels(headers);
    for (int row = 0; row < static_cast<int>(labels.size()); ++row) {
        report_->setItem(row, 0, new QTableWidgetItem(Q(labels[static_cast<std::size_t>(row)])));
    }
    // Resizes of the viewport reach eventFilter, which keeps the column shares.
    report_->viewport()->installEventFilter(this);
    SizeColumns();

    // The worker reads only the const items_, which nothing changes after construction.
    worker_ = std::thread([this] {
        std::vector<SummaryCell> cells = SummaryCells(items_);
        // The table is touched only in the dialog's thread; the call is bound to `this`, so it is
        // dropped if the dialog is deleted before it runs.
        QMetaObject::invokeMethod(
            this,
            [this, cells = std::move(cells)] {
                for (const SummaryCell& cell : cells) {
                    // Cells for a port outside 1 to portCount_, for example port 33 in a 32-column
                    // report, are dropped.
                    if (cell.port >= 1 && cell.port <= portCount_) {
                        report_->setItem(cell.row, cell.port, new QTableWidgetItem(Q(cell.text)));
                    }
                }
                filled_ = true;
                emit Filled();
            },
            Qt::QueuedConnection);
    });
}

CSummaryDlg::~CSummaryDlg() {
    // Waits for SummaryCells to finish, so closing the dialog early blocks until the worker ends.
    worker_.join();
}

bool CSummaryDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == report_->viewport() && event->type() == QEvent::Resize) {
        SizeColumns();
    }
    return QDialog::eventFilter(watched, event);
}

void CSummaryDlg::SizeColumns() {
    const int width = report_->viewport()->width();
    report_->setColumnWidth(0, static_cast<int>(width * kLabelColumnShare));
    for (int column = 1; column <= portCount_; ++column) {
        report_->setColumnWidth(column, static_cast<int>(width * kPortColumnShare));
    }
}

}  // namespace ks::config::ui
