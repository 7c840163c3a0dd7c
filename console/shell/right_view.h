// The device list: the devices of the current folder in six columns, sorted, coloured by status, with label
// editing and drags onto the folder tree.
#pragma once

#include <QIcon>
#include <QTreeWidget>
#include <map>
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
    // A column's width before the user sets one: the designed width grown to this font, never narrower than
    // the column's title.
    int DefaultColumnWidth(int column) const;

  protected:
    bool viewportEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions actions) override;

  private:
    void SetDeviceImage(QTreeWidgetItem* item, const std::string& modelName, const std::string& statusText);

    CMainFrame& frame_;
    bool refreshing_ = false;
    // One image per model and lamp colour, drawn once.
    std::map<QString, QIcon> images_;
};

}  // namespace ks::shell
