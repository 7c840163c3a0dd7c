// "Summary Report": the serial and TCP settings and the connection status of every port side by side, one
// column per port, from the port page's item list. A worker fills the cells while the dialog is usable.
#pragma once

#include <QDialog>
#include <QTableWidget>
#include <thread>
#include <vector>

#include "config/settings_record.h"

namespace ks::config::ui {

class CSummaryDlg final : public QDialog {
    Q_OBJECT
  public:
    CSummaryDlg(std::vector<RecordItem> items, int portCount, QWidget* parent = nullptr);
    ~CSummaryDlg() override;

    QTableWidget* Report() const { return report_; }
    // Whether the worker has delivered its cells.
    bool IsFilled() const { return filled_; }

  signals:
    void Filled();

  protected:
    // The columns follow the list's width.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void SizeColumns();

    const std::vector<RecordItem> items_;  // read by the worker only
    int portCount_;
    bool filled_ = false;
    QTableWidget* report_;
    std::thread worker_;
};

}  // namespace ks::config::ui
