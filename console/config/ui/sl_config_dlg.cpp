/*
 * Mirrors a FieldTree in a QTreeWidget: AddNode builds one checkable item per node, recursively,
 * and each item carries a pointer to its node. A click goes to SetChecked on the tree, and Refresh
 * then rewrites every item's mark from the nodes, so the tree's rules decide all marks. The
 * refreshing_ flag keeps Refresh's own setCheckState calls from re-entering the click handler.
 */
#include "sl_config_dlg.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets.h"

namespace ks::config::ui {

namespace {
// A role of its own for the node pointer, apart from the item's text and check state.
constexpr int kNodeRole = Qt::UserRole + 1;
}

CSLConfigDlg::CSLConfigDlg(FieldTree& tree, QWidget* parent)
    : QDialog(parent), tree_(tree), view_(new QTreeWidget(this)) {
    setObjectName("Field Selection");
    setWindowTitle(Q(tree.title));
    resize(420, 520);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Q(tree.prompt), this));
    view_->setHeaderHidden(true);
    layout->addWidget(view_, 1);
    auto* done = new QPushButton("Done", this);
    done->setObjectName("Done");
    layout->addWidget(done, 0, Qt::AlignRight);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);

    AddNode(nullptr, tree_.root);
    // The first top-level item is the root, created by the AddNode call just above.
    view_->topLevelItem(0)->setExpanded(true);
    Refresh();
    connect(view_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        if (refreshing_) {
            return;
        }
        if (FieldNode* node = NodeOf(item)) {
            SetChecked(tree_, *node, item->checkState(0) == Qt::Checked);
            Refresh();
        }
    });
}

void CSLConfigDlg::AddNode(QTreeWidgetItem* parentItem, FieldNode& node) {
    auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(view_);
    item->setText(0, Q(node.text));
    // The pointer stays valid only while the node does; `tree` outlives the dialog.
    item->setData(0, kNodeRole, QVariant::fromValue(static_cast<void*>(&node)));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    for (FieldNode& child : node.children) {
        AddNode(item, child);
    }
}

FieldNode* CSLConfigDlg::NodeOf(const QTreeWidgetItem* item) {
    return static_cast<FieldNode*>(item->data(0, kNodeRole).value<void*>());
}

QTreeWidgetItem* CSLConfigDlg::ItemOf(const FieldNode& node) const {
    // A linear walk over every item, comparing node addresses.
    for (QTreeWidgetItemIterator it(view_); *it; ++it) {
        if (NodeOf(*it) == &node) {
            return *it;
        }
    }
    return nullptr;
}

void CSLConfigDlg::Refresh() {
    refreshing_ = true;
    for (QTreeWidgetItemIterator it(view_); *it; ++it) {
        (*it)->setCheckState(0, NodeOf(*it)->checked ? Qt::Checked : Qt::Unchecked);
    }
    refreshing_ = false;
}

void CQtFieldSelector::Choose(FieldTree& tree) {
    CSLConfigDlg dialog(tree, parent_);
    // Blocks until "Done" or the close box; the result is not read, since the marks are already in
    // `tree`.
    dialog.exec();
}

}  // namespace ks::config::ui
