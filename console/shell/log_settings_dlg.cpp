/*
 * Builds the log settings dialog from the document's current settings and writes them back only
 * through model::ApplyLogSettings on OK. The tree of folders and devices is filled after the event
 * loop starts, and each item holds its model slot index. A checkbox change calls SetWatchTree for
 * that slot and mirrors the check down the item's sub-items in the widget. The filling_ flag keeps
 * these programmatic check changes from being treated as user clicks.
 */
#include "log_settings_dlg.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "ansi_qt.h"
#include "ks_plus_doc.h"

namespace ks::shell {

namespace {
// Item data role holding a tree item's model slot index.
constexpr int kSlotRole = Qt::UserRole;
}

CLogSettingsDlg::CLogSettingsDlg(CKSPlusDoc& doc, QWidget* parent) : QDialog(parent), doc_(doc) {
    setWindowTitle("Log File Settings");
    setObjectName("logSettings");
    const model::ConsoleSettings& s = doc.settings;
    auto* grid = new QGridLayout(this);
    enable = new QCheckBox("Enable logging", this);
    clear = new QCheckBox("Clear the existing contents of the log file", this);
    device = new QCheckBox("Log device-level events", this);
    app = new QCheckBox("Log application-level events", this);
    polling = new QCheckBox("Do not log \"Polling ...\" messages", this);
    limit = new QCheckBox("Limit the size of the log file to ", this);
    size = new QSpinBox(this);
    // The spin box clamps to 1..4095, so a stored size outside that range is shown clamped.
    size->setRange(1, 4095);
    overwrite =
        new QCheckBox("When size limit is reached, overwrite the earliest entries ( Keep it current )", this);
    file = new QLineEdit(this);
    auto* saveAs = new QPushButton("Save Log As ...", this);
    tree_ = new QTreeWidget(this);
    tree_->setHeaderHidden(true);
    watchAll = new QCheckBox("Log events for ALL devices", this);
    auto* note = new QLabel(kWatchNote, this);
    note->setWordWrap(true);

    enable->setChecked(s.enableLogging != 0);
    device->setChecked(s.logDeviceEvents != 0);
    app->setChecked(s.logAppEvents != 0);
    polling->setChecked(s.dontLogPolling != 0);
    limit->setChecked(s.limitLogSize != 0);
    size->setValue(s.maxLogSize);
    overwrite->setChecked(s.overwriteLogEntries != 0);
    file->setText(QString::fromStdString(s.logFilename));
    watchAll->setChecked(s.watchAllDevices != 0);

    // Rows count from zero; column 3 holds the note, tree and watchAll beside the left-hand
    // options.
    int row = 0;
    grid->addWidget(enable, row++, 0, 1, 3);
    grid->addWidget(clear, row++, 0, 1, 3);
    grid->addWidget(device, row++, 0, 1, 3);
    grid->addWidget(app, row++, 0, 1, 3);
    grid->addWidget(polling, row++, 0, 1, 3);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(limit);
    sizeRow->addWidget(size);
    sizeRow->addWidget(new QLabel(" megabytes", this));
    sizeRow->addStretch();
    grid->addLayout(sizeRow, row++, 0, 1, 3);
    grid->addWidget(overwrite, row++, 0, 1, 3);
    grid->addWidget(file, row, 0, 1, 2);
    grid->addWidget(saveAs, row++, 2);
    grid->addWidget(note, 0, 3);
    // The tree spans from row 1 to the row above watchAll: the file row leaves row at 8, so the
    // tree covers rows 1..6, watchAll sits on row 7 and the buttons on row 8.
    grid->addWidget(tree_, 1, 3, row - 2, 1);
    grid->addWidget(watchAll, row - 1, 3);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK goes to this class's accept, which can keep the dialog open; Cancel uses QDialog's plain
    // reject.
    connect(buttons, &QDialogButtonBox::accepted, this, &CLogSettingsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, row, 0, 1, 4);
    connect(saveAs, &QPushButton::clicked, this, [this] {
        const QString name = QFileDialog::getSaveFileName(this, "Select a log file or enter a new name",
                                                          file->text(), "Log Files (*.ksl);;All Files (*.*)");
        // A cancelled file dialog returns an empty name and the field keeps its text.
        if (!name.isEmpty()) {
            file->setText(name);
        }
    });
    connect(tree_, &QTreeWidget::itemChanged, this, &CLogSettingsDlg::OnItemChanged);
    // A zero-delay timer fills the tree once the event loop runs, after the dialog has appeared.
    QTimer::singleShot(0, this, &CLogSettingsDlg::FillTree);
    resize(760, 420);
}

void CLogSettingsDlg::FillTree() {
    // If the tree is already filled, a second call does nothing, so items are not duplicated.
    if (tree_->topLevelItemCount() > 0) {
        return;
    }
    // The setCheckState calls below raise itemChanged; filling_ makes OnItemChanged ignore them.
    filling_ = true;
    const std::vector<model::UIEntry> live = doc_.model.LiveEntries();
    const auto lock = doc_.model.Hold();
    std::function<void(QTreeWidgetItem*, const std::string&)> add = [&](QTreeWidgetItem* under,
                                                                        const std::string& folder) {
        // Walks the model's slots by index so each item can store its slot number i for
        // SetWatchTree.
        for (int i = 0; i < doc_.model.Count(); ++i) {
            const model::UIEntry& e = doc_.model.Entry(i);
            // Skips free slots, other parents, and a folder that names itself as parent, which
            // would recurse without end.
            if (!e.inUse || e.parent != folder || e.name == folder) {
                continue;
            }
            // Folders get a " [Folder]" suffix; names pass through FromAnsi for display.
            const QString label = FromAnsi(e.isFolder ? e.name.str() + " [Folder]" : e.name.str());
            auto* item = under ? new QTreeWidgetItem(under, {label}) : new QTreeWidgetItem(tree_, {label});
            item->setData(0, kSlotRole, i);
            item->setCheckState(0, e.watch ? Qt::Checked : Qt::Unchecked);
            if (e.isFolder) {
                add(item, e.name.str());
                // Folders open expanded so every device can be seen.
                item->setExpanded(true);
            }
        }
    };
    add(nullptr, std::string(model::kRootFolder));
    filling_ = false;
}

void CLogSettingsDlg::OnItemChanged(QTreeWidgetItem* item, int) {
    if (filling_) {
        return;
    }
    // Only a full check counts as on.
    const bool on = item->checkState(0) == Qt::Checked;
    // The model is called once, for the clicked item's slot; the loop below changes only the
    // widget's checks.
    doc_.model.SetWatchTree(item->data(0, kSlotRole).toInt(), on);
    // A folder's check reaches everything below it.
    filling_ = true;
    std::function<void(QTreeWidgetItem*)> mark = [&](QTreeWidgetItem* parent) {
        for (int i = 0; i < parent->childCount(); ++i) {
            parent->child(i)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
            mark(parent->child(i));
        }
    };
    mark(item);
    filling_ = false;
}

model::LogSettingsInput CLogSettingsDlg::Input() const {
    model::LogSettingsInput in;
    in.enableLogging = enable->isChecked();
    in.clearLog = clear->isChecked();
    in.logDeviceEvents = device->isChecked();
    in.logAppEvents = app->isChecked();
    in.dontLogPolling = polling->isChecked();
    in.limitLogSize = limit->isChecked();
    // Already within 1..4095, the spin box's range.
    in.maxLogSize = size->value();
    in.overwriteLogEntries = overwrite->isChecked();
    in.logFilename = file->text().toStdString();
    in.watchAllDevices = watchAll->isChecked();
    return in;
}

void CLogSettingsDlg::accept() {
    // ApplyLogSettings works from the current settings, the dialog's input and the log; the
    // document's settings are replaced only when it accepts.
    model::LogSettingsResult result = model::ApplyLogSettings(doc_.settings, Input(), doc_.log);
    if (!result.accepted) {
        // Refused: the dialog stays open with the user's entries kept.
        return;
    }
    doc_.settings = result.applied;
    QDialog::accept();
}

}  // namespace ks::shell
