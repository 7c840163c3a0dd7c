// The folder tree: one item per folder with its on-line count, the current folder, label editing and the
// drops of devices and folders.
#pragma once

#include <QIcon>
#include <QTreeWidget>
#include <string>

namespace ks::shell {

class CMainFrame;

inline constexpr char kDevicesMime[] = "application/x-kestrava-devices";
inline constexpr char kFolderMime[] = "application/x-kestrava-folder";
inline constexpr int kNameRole = Qt::UserRole;

class CLeftView final : public QTreeWidget {
    Q_OBJECT
  public:
    explicit CLeftView(CMainFrame& frame, QWidget* parent = nullptr);

    // All items anew from the model; the current folder's item selected again.
    void Rebuild();
    // Every label recomputed from the model's folder counts.
    void RefreshLabels();
    QTreeWidgetItem* ItemOf(std::string_view folder) const;
    // The end of a label edit (also the delegate's path).
    void EndLabelEdit(QTreeWidgetItem* item, const QString& text);
    // The drop of devices or a folder on `target` (null: the top level).
    void DropDevices(const QStringList& names, QTreeWidgetItem* target);
    void DropFolder(const QString& name, QTreeWidgetItem* target);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void OnSelectionChanged();
    void Insert(QTreeWidgetItem* parent, const std::string& folder);
    CMainFrame& frame_;
    bool rebuilding_ = false;
    QIcon folderIcon_;
};

}  // namespace ks::shell
