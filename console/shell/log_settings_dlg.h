// The "Log File Settings" dialog: what is logged, where, how large the log may grow, and which devices are
// watched.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QSpinBox>
#include <QTreeWidget>
#include <vector>

#include "model/log_settings.h"

namespace ks::shell {

class CKSPlusDoc;

inline constexpr char kWatchNote[] =
    "In order to log device-level events you either have to select a number of devices from this list or "
    "check "
    "the box below to cover all devices.";

class CLogSettingsDlg final : public QDialog {
    Q_OBJECT
  public:
    CLogSettingsDlg(CKSPlusDoc& doc, QWidget* parent = nullptr);

    // The dialog's fields as OK reads them.
    model::LogSettingsInput Input() const;
    // The tree of folders and devices, filled once by the timer after the dialog opened.
    void FillTree();
    QTreeWidget* Tree() const { return tree_; }

    QCheckBox *enable, *clear, *device, *app, *polling, *limit, *overwrite, *watchAll;
    QSpinBox* size;
    QLineEdit* file;

  public slots:
    // OK: the settings applied in order with their events; the dialog stays open when the log cannot be
    // opened.
    void accept() override;

  private:
    void OnItemChanged(QTreeWidgetItem* item, int column);
    CKSPlusDoc& doc_;
    QTreeWidget* tree_;
    bool filling_ = false;
};

}  // namespace ks::shell
