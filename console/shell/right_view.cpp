/*
 * Fills a QTreeWidget with the devices of the frame's current folder and keeps it in step with the
 * document. Refresh takes the live entries and has them sorted by the frame's settings. It reuses
 * the existing rows when the count is unchanged, rewrites only the cells that changed and restores
 * the selection by device name. The delegate paints each cell in its status colour, frames shared
 * addresses and sends finished label edits to EndLabelEdit, which renames through the session.
 * Header clicks, double clicks, Delete, the context menu and drags are all handed on to the frame
 * or carry the selected names.
 */
#include "right_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

#include "ks_plus_doc.h"
#include "left_view.h"
#include "main_frame.h"
#include "model/console_settings.h"
#include "platform/prompts.h"
#include "view_text.h"

namespace ks::shell {

namespace {

// Every cell drawn in its status colour; a shared address framed without its marker.
class CellDelegate final : public QStyledItemDelegate {
  public:
    explicit CellDelegate(CRightView& view) : QStyledItemDelegate(&view), view_(view) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const std::string text = opt.text.toStdString();
        const bool selected = (opt.state & QStyle::State_Selected) != 0;
        const bool shared = HasSharedMarker(text);
        // Both the normal and the highlighted text colour are set, so a selected row keeps its
        // status colour.
        if (const auto colour = CellColour(text, selected)) {
            opt.palette.setColor(QPalette::Text, *colour);
            opt.palette.setColor(QPalette::HighlightedText, *colour);
        }
        // The marker is a suffix of the cell text: it is chopped off before drawing and replaced
        // by the frame drawn below.
        if (shared) {
            opt.text.chop(static_cast<int>(kSharedMarker.size()));
        }
        // Drawn from the adjusted option: the base class would take the text from the model again.
        const QWidget* widget = opt.widget;
        (widget ? widget->style() : QApplication::style())
            ->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        if (shared) {
            const QColor frame = FromColorRef(selected ? kColourOffLineSelected : kColourOffLine);
            // The frame is 6 pixels wider than the text, capped at the cell width less 2. Text 50
            // pixels wide gives a 56-pixel box in an 80-pixel cell and a 38-pixel box in a
            // 40-pixel cell.
            const int width = opt.fontMetrics.horizontalAdvance(opt.text) + 6;
            QRect box = opt.rect.adjusted(1, 1, 0, -2);
            box.setWidth(std::min(width, opt.rect.width() - 2));
            painter->save();
            painter->setPen(frame);
            painter->drawRect(box);
            painter->restore();
        }
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        static_cast<QLineEdit*>(editor)->setText(index.data().toString());
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        // The edited text is not written to the model here; EndLabelEdit decides what the item
        // ends up showing.
        view_.EndLabelEdit(view_.itemFromIndex(index), static_cast<QLineEdit*>(editor)->text());
    }

  private:
    CRightView& view_;
};

}  // namespace

CRightView::CRightView(CMainFrame& frame, QWidget* parent) : QTreeWidget(parent), frame_(frame) {
    setObjectName("deviceList");
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Editing starts only by the edit key or by a click on an already selected row, because a
    // double click opens configuration instead.
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setItemDelegate(new CellDelegate(*this));
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setColumnCount(kListColumns);
    QStringList titles;
    for (const ColumnSpec& c : kColumnSpecs) {
        titles << c.title;
    }
    setHeaderLabels(titles);
    header()->setSectionsMovable(true);
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    for (int i = 0; i < kListColumns; ++i) {
        setColumnWidth(i, kColumnSpecs[i].width);
    }
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) { frame_.SortBy(column); });
    // While Refresh rebuilds the selection item by item, these changes are ignored, and the frame
    // is updated once at its end.
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!refreshing_) {
            frame_.UpdateSelectionDisplay();
        }
    });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this] { frame_.Command(kCmdConfigure); });
}

void CRightView::InitialSetUp() {
    const model::Placement placement = model::LoadPlacement();
    for (int i = 0; i < kListColumns; ++i) {
        // Only columns with a stored width override the designed width set in the constructor.
        if (const auto width = placement.columns[static_cast<std::size_t>(i)]) {
            setColumnWidth(i, *width);
        }
    }
    Refresh();
}

std::vector<std::string> CRightView::SelectedNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->isSelected()) {
            names.push_back(topLevelItem(i)->text(0).toStdString());
        }
    }
    return names;
}

void CRightView::Refresh() {
    refreshing_ = true;
    // Read before any clear below, since clearing the rows drops the selection.
    const std::vector<std::string> wasSelected = SelectedNames();
    header()->setSortIndicator(frame_.SortColumn(),
                               frame_.SortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
    const std::vector<model::UIEntry> live = frame_.Doc().model.LiveEntries();
    const std::vector<model::UIEntry> rows =
        SortedDevices(live, frame_.CurrentFolder(), frame_.SortColumn(), frame_.SortAscending());
    // With the same number of rows the items are reused; with a different count every row is
    // rebuilt.
    if (static_cast<int>(rows.size()) != topLevelItemCount()) {
        clear();
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::vector<std::string> cells = CellTexts(rows[r], SharesIp(live, rows[r]));
        QTreeWidgetItem* item = topLevelItem(static_cast<int>(r));
        if (!item) {
            item = new QTreeWidgetItem(this);
            item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
        }
        for (int c = 0; c < kListColumns; ++c) {
            const QString text = QString::fromStdString(cells[static_cast<std::size_t>(c)]);
            // Only changed cells are rewritten. A changed row is deselected here and reselected
            // below only if its name was selected before, so a row that now holds another device
            // loses the selection.
            if (item->text(c) != text) {
                item->setText(c, text);
                item->setSelected(false);
            }
        }
    }
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        const std::string name = item->text(0).toStdString();
        if (std::find(wasSelected.begin(), wasSelected.end(), name) != wasSelected.end()) {
            item->setSelected(true);
        }
    }
    refreshing_ = false;
    frame_.UpdateSelectionDisplay();
}

void CRightView::EndLabelEdit(QTreeWidgetItem* item, const QString& text) {
    if (!item) {
        return;
    }
    const std::string oldName = item->text(0).toStdString();
    std::string newName;
    // The session may store a name other than the one typed, so the item shows the returned
    // newName. On any other outcome the item keeps its old text.
    if (commands::Rename(frame_.Session(), oldName, text.toStdString(), &newName) ==
        commands::Outcome::Done) {
        item->setText(0, QString::fromStdString(newName));
    }
}

QString CRightView::ToolTipAt(const QPoint& viewportPos) const {
    const QTreeWidgetItem* item = itemAt(viewportPos);
    // Tips appear only over the first 30 pixels of a row and show the one-based row number: the
    // third row shows #3.
    if (!item || viewportPos.x() >= 30) {
        return {};
    }
    return QString::asprintf("#%d", indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) + 1);
}

bool CRightView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = ToolTipAt(help->pos());
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), tip, viewport());
        }
        // Tool tip events are always consumed here, so the base class never shows a tip of its
        // own.
        return true;
    }
    return QTreeWidget::viewportEvent(event);
}

void CRightView::contextMenuEvent(QContextMenuEvent* event) {
    // The list becomes the active pane, and the selection and command states are updated before
    // the menu opens, so its entries match this pane.
    frame_.SetActivePane(ActiveView::List);
    frame_.UpdateSelectionDisplay();
    frame_.UpdateCommandStates();
    frame_.DeviceMenu()->popup(event->globalPos());
}

void CRightView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete && !selectedItems().isEmpty() &&
        state() != QAbstractItemView::EditingState) {
        frame_.Command(kCmdDeleteDevice);
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void CRightView::startDrag(Qt::DropActions) {
    const std::vector<std::string> names = SelectedNames();
    if (names.empty()) {
        return;
    }
    QStringList list;
    for (const std::string& n : names) {
        list << QString::fromStdString(n);
    }
    auto* mime = new QMimeData;
    // The names travel one per line, as UTF-8, under the console's device MIME type.
    mime->setData(kDevicesMime, list.join('\n').toUtf8());
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
}

}  // namespace ks::shell
