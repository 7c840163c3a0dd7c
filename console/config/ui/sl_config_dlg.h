// "Field Selection": the settings to save to or load from a configuration file, as a tree of check boxes.
//
// Use: build the tree with BuildFieldTree (console/config/field_selection.h), then
//     CSLConfigDlg dialog(tree, parentWindow);
//     dialog.exec();                        // "Done" (or the close box) ends it
//     ChangeList keys = CollectSelection(tree);
// or hand a CQtFieldSelector to the logic that asks (SaveDeviceConfigToFile, LoadConfigFileIntoDevice, ...).
// Checking follows the tree's rules (an item checks or unchecks everything below it, "Clone Port" items are
// left out and exclude each other); the dialog only shows the tree and passes the clicks on.
#pragma once

#include <QDialog>
#include <QTreeWidget>

#include "config/field_selection.h"

namespace ks::config::ui {

class CSLConfigDlg final : public QDialog {
    Q_OBJECT
  public:
    // `tree` must outlive the dialog; its check marks are changed in place.
    explicit CSLConfigDlg(FieldTree& tree, QWidget* parent = nullptr);

    QTreeWidget* Tree() const { return view_; }
    // The item showing `node`, or nullptr.
    QTreeWidgetItem* ItemOf(const FieldNode& node) const;

  private:
    void AddNode(QTreeWidgetItem* parentItem, FieldNode& node);
    void Refresh();
    static FieldNode* NodeOf(const QTreeWidgetItem* item);

    FieldTree& tree_;
    QTreeWidget* view_;
    bool refreshing_ = false;
};

// The field selection of the GUI: the dialog, modal over `parent`.
class CQtFieldSelector final : public FieldSelector {
  public:
    explicit CQtFieldSelector(QWidget* parent) : parent_(parent) {}
    void Choose(FieldTree& tree) override;

  private:
    QWidget* parent_;
};

}  // namespace ks::config::ui
