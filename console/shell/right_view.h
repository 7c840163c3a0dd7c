// The device list: the devices of the current folder in six columns, sorted, coloured by status, with label
// editing and drags onto the folder tree.
#pragma once

#include <QTreeWidget>
#include <string>
#include <vector>

namespace ks::shell {

class CMainFrame;

class CRightView final : public QTreeWidget {
    Q_OBJECT
  public:
    explicit CRightView(CMainFrame& frame, QWidget* parent = nullptr);

    // The list anew from the model, keeping the selection by name.
    void Refresh();
    // The one-time set-up: columns restored from the stored placement, then a refresh.
    void InitialSetUp();
    std::vector<std::string> SelectedNames() const;
    void EndLabelEdit(QTreeWidgetItem* item, const QString& text);
    QString ToolTipAt(const QPoint& viewportPos) const;

  protected:
    bool viewportEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions actions) override;

  private:
    CMainFrame& frame_;
    bool refreshing_ = false;
};

}  // namespace ks::shell
