/*
 * Shows the model's folders as a tree widget. Each item carries its folder's model name in
 * kNameRole, while the visible text is a label with a count. Rebuild and Insert recreate every
 * item from the live entries; RefreshLabels only rewrites texts. Selection, expansion, label edits
 * and drops write back to the model or the main frame, and rebuilding_ keeps the signals Qt raises
 * during a rebuild from echoing back. Drops of devices or folders become model moves, not Qt's own
 * item moves.
 */
#include "left_view.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <functional>

#include "ks_plus_doc.h"
#include "main_frame.h"
#include "platform/prompts.h"
#include "right_view.h"
#include "top_view.h"
#include "view_text.h"

namespace ks::shell {

namespace {

// Editing starts with the plain folder name; its end goes through the tree's checks.
class FolderLabelDelegate final : public QStyledItemDelegate {
  public:
    // Parented to the view, so Qt deletes the delegate with it.
    explicit FolderLabelDelegate(CLeftView& view) : QStyledItemDelegate(&view), view_(view) {}
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* line = static_cast<QLineEdit*>(editor);
        // The editor gets the bare name from kNameRole, not the displayed label with its count.
        line->setText(index.data(kNameRole).toString());
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        // The item model is bypassed: the rename goes through the view's EndLabelEdit, which
        // decides whether anything changes.
        view_.EndLabelEdit(view_.itemFromIndex(index), static_cast<QLineEdit*>(editor)->text());
    }

  private:
    CLeftView& view_;
};

}  // namespace

CLeftView::CLeftView(CMainFrame& frame, QWidget* parent) : QTreeWidget(parent), frame_(frame) {
    setObjectName("folderTree");
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing starts only from the edit key or a click on an already-selected item.
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setItemDelegate(new FolderLabelDelegate(*this));
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    QPalette p = palette();
    p.setColor(QPalette::Base, FromColorRef(kColourTreeBackground));
    setPalette(p);
    setAutoFillBackground(true);
    connect(this, &QTreeWidget::itemSelectionChanged, this, &CLeftView::OnSelectionChanged);
    const auto storeExpanded = [this](QTreeWidgetItem* item, bool expanded) {
        // Expansion that Rebuild restores from saved state must not be written back to the model.
        if (rebuilding_) {
            return;
        }
        auto& model = frame_.Doc().model;
        // The lock spans both the lookup and the write, so the index still names the same entry
        // when it is written.
        auto lock = model.Hold();
        const int index = model.IndexOfName(item->data(0, kNameRole).toString().toStdString());
        // A name the model does not know gives -1 and is skipped.
        if (index >= 0) {
            model.Entry(index).windowOpen = expanded ? 1 : 0;
        }
    };
    connect(this, &QTreeWidget::itemExpanded, this,
            [=](QTreeWidgetItem* item) { storeExpanded(item, true); });
    connect(this, &QTreeWidget::itemCollapsed, this,
            [=](QTreeWidgetItem* item) { storeExpanded(item, false); });
}

void CLeftView::Insert(QTreeWidgetItem* parent, const std::string& folder) {
    // The live entries are copied once; the recursion scans this copy at every folder level.
    const std::vector<model::UIEntry> live = frame_.Doc().model.LiveEntries();
    std::function<void(QTreeWidgetItem*, const std::string&)> add = [&](QTreeWidgetItem* under,
                                                                        const std::string& name) {
        for (const model::UIEntry& e : live) {
            // Skips devices, entries under other parents, and a folder that names itself as
            // parent, which would otherwise recurse without end.
            if (!e.IsFolder() || e.parent != name || e.name == name) {
                continue;
            }
            // A null `under` puts the item at the tree's top level.
            auto* item = under ? new QTreeWidgetItem(under) : new QTreeWidgetItem(this);
            item->setText(0, QString::fromStdString(model::FolderLabel(e.name.view(), e.itemCount())));
            item->setData(0, kNameRole, QString::fromStdString(e.name.str()));
            item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
                           Qt::ItemIsDropEnabled);
            // Depth first: sibling order follows the order of the live entries, not names.
            add(item, e.name.str());
            if (e.windowOpen) {
                item->setExpanded(true);
            }
        }
    };
    add(parent, folder);
}

void CLeftView::Rebuild() {
    // The current folder is read before clear() removes its item.
    const std::string select = frame_.CurrentFolder();
    rebuilding_ = true;
    clear();
    Insert(nullptr, std::string(model::kRootFolder));
    // A folder that no longer exists leaves nothing selected.
    if (QTreeWidgetItem* item = ItemOf(select)) {
        setCurrentItem(item);
    }
    rebuilding_ = false;
}

void CLeftView::RefreshLabels() {
    const std::vector<model::UIEntry> live = frame_.Doc().model.LiveEntries();
    // For each item, a linear search of the live entries; an item whose folder is gone keeps its
    // old label.
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        const std::string name = (*it)->data(0, kNameRole).toString().toStdString();
        for (const model::UIEntry& e : live) {
            if (e.IsFolder() && e.name == name) {
                const QString label = QString::fromStdString(model::FolderLabel(name, e.itemCount()));
                // Text is set only when it differs, sparing itemChanged signals and repaints.
                if ((*it)->text(0) != label) {
                    (*it)->setText(0, label);
                }
                break;
            }
        }
    }
}

QTreeWidgetItem* CLeftView::ItemOf(std::string_view folder) const {
    // Converted once so the loop compares QStrings; the first item in tree order with that name is
    // returned.
    const QString name = QString::fromUtf8(folder.data(), static_cast<qsizetype>(folder.size()));
    // The const_cast is there only because the iterator takes a non-const tree; nothing is
    // modified.
    for (QTreeWidgetItemIterator it(const_cast<CLeftView*>(this)); *it; ++it) {
        if ((*it)->data(0, kNameRole).toString() == name) {
            return *it;
        }
    }
    return nullptr;
}

void CLeftView::OnSelectionChanged() {
    // clear() and setCurrentItem in Rebuild raise selection signals that must not reset the notes
    // pane or list.
    if (rebuilding_) {
        return;
    }
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    // Single selection mode means only the front item can be selected.
    frame_.SetCurrentFolder(selected.front()->data(0, kNameRole).toString().toStdString());
    frame_.Notes()->ShowPicture("NONE");
    frame_.Notes()->ShowNotes("Folder");
    frame_.List()->Refresh();
    frame_.UpdateCommandStates();
}

void CLeftView::mousePressEvent(QMouseEvent* event) {
    // A press on empty space deselects and returns to the root folder, and Qt still handles the
    // press afterwards.
    if (!itemAt(event->position().toPoint())) {
        clearSelection();
        setCurrentItem(nullptr);
        frame_.SetCurrentFolder(model::kRootFolder);
        frame_.List()->Refresh();
        frame_.UpdateCommandStates();
    }
    QTreeWidget::mousePressEvent(event);
}

void CLeftView::contextMenuEvent(QContextMenuEvent* event) {
    // A right-click on an item makes it current; on empty space the current item stays.
    if (QTreeWidgetItem* item = itemAt(event->pos())) {
        setCurrentItem(item);
    }
    frame_.Notes()->ShowPicture("NONE");
    frame_.Notes()->ShowNotes("Folder");
    frame_.SetActivePane(ActiveView::Tree);
    frame_.UpdateCommandStates();
    frame_.FolderMenu()->popup(event->globalPos());
}

void CLeftView::keyPressEvent(QKeyEvent* event) {
    // Delete while a label is being edited belongs to the editor, not to folder deletion.
    if (event->key() == Qt::Key_Delete && currentItem() && state() != QAbstractItemView::EditingState) {
        frame_.Command(kCmdDeleteFolder);
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void CLeftView::EndLabelEdit(QTreeWidgetItem* item, const QString& text) {
    if (!item) {
        return;
    }
    const std::string oldName = item->data(0, kNameRole).toString().toStdString();
    std::string newName;
    // Rename reports the final name through newName; any outcome other than Done leaves the tree
    // untouched.
    if (commands::Rename(frame_.Session(), oldName, text.toStdString(), &newName) !=
        commands::Outcome::Done) {
        return;
    }
    frame_.SetCurrentFolder(newName);
    // The item goes away in the rebuild: leave the delegate's call first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            Rebuild();
            // The list follows the renamed current folder.
            frame_.List()->Refresh();
        },
        Qt::QueuedConnection);
}

// Replaces Qt's drag so the payload is just the folder name under kFolderMime.
void CLeftView::startDrag(Qt::DropActions) {
    QTreeWidgetItem* item = currentItem();
    if (!item) {
        return;
    }
    auto* mime = new QMimeData;
    mime->setData(kFolderMime, item->data(0, kNameRole).toString().toUtf8());
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
}

void CLeftView::dragEnterEvent(QDragEnterEvent* event) {
    // Only the two custom formats are accepted, so drags of other content are refused.
    if (event->mimeData()->hasFormat(kDevicesMime) || event->mimeData()->hasFormat(kFolderMime)) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void CLeftView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasFormat(kDevicesMime) || event->mimeData()->hasFormat(kFolderMime)) {
        // The base call keeps the drop indicator and auto-scrolling; accepting afterwards
        // overrides its verdict for the item under the cursor.
        QTreeWidget::dragMoveEvent(event);
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void CLeftView::dropEvent(QDropEvent* event) {
    // A drop on empty space gives a null target, which means the root folder.
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    const QMimeData* mime = event->mimeData();
    if (mime->hasFormat(kDevicesMime)) {
        // Device names arrive newline-separated; empty pieces are dropped.
        DropDevices(QString::fromUtf8(mime->data(kDevicesMime)).split('\n', Qt::SkipEmptyParts), target);
    } else if (mime->hasFormat(kFolderMime)) {
        DropFolder(QString::fromUtf8(mime->data(kFolderMime)), target);
    } else {
        event->ignore();
        return;
    }
    // The model moved the entries; Qt must not move items itself.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CLeftView::DropDevices(const QStringList& names, QTreeWidgetItem* target) {
    // With a null target the devices go to the root folder.
    const std::string to =
        target ? target->data(0, kNameRole).toString().toStdString() : std::string(model::kRootFolder);
    std::vector<std::string> moved;
    for (const QString& name : names) {
        moved.push_back(name.toStdString());
    }
    // Labels and list are refreshed whatever Move returns, since folder counts may have changed.
    commands::Move(frame_.Session(), to, moved);
    // A device move changes only labels, so the tree is not rebuilt.
    RefreshLabels();
    frame_.List()->Refresh();
}

void CLeftView::DropFolder(const QString& name, QTreeWidgetItem* target) {
    // A folder dropped on itself or on one of its own sub-folders stays where it is.
    for (QTreeWidgetItem* up = target; up; up = up->parent()) {
        if (up->data(0, kNameRole).toString() == name) {
            return;
        }
    }
    const std::string to =
        target ? target->data(0, kNameRole).toString().toStdString() : std::string(model::kRootFolder);
    if (commands::Move(frame_.Session(), to, {name.toStdString()}) != commands::Outcome::Done) {
        return;
    }
    // The moved folder is made current so Rebuild selects it again.
    frame_.SetCurrentFolder(name.toStdString());
    Rebuild();
    if (QTreeWidgetItem* moved = ItemOf(name.toStdString())) {
        // Only the moved folder's level is re-sorted; a top-level folder re-sorts the top items.
        if (moved->parent()) {
            moved->parent()->sortChildren(0, Qt::AscendingOrder);
        } else {
            sortItems(0, Qt::AscendingOrder);
        }
        setCurrentItem(moved);
    }
    frame_.List()->Refresh();
}

}  // namespace ks::shell
