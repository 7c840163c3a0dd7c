// The main window's status bar: the help line and six panes whose width follows their text.
#pragma once

#include <QLabel>
#include <QStatusBar>
#include <map>

namespace ks::shell {

inline constexpr int kPaneProgress = 188;
inline constexpr int kPaneFolder = 189;
inline constexpr int kPaneDevices = 190;
inline constexpr int kPaneSelected = 191;
inline constexpr int kPaneStatus = 192;
inline constexpr int kPaneMessages = 193;
inline constexpr int kPixelsPerCharacter = 6;
inline constexpr int kPanePadding = 10;  // room for the label's margins around the text
inline constexpr char kHelpLine[] = "For Help, press F1";

class CKSStatusBar final : public QStatusBar {
    Q_OBJECT
  public:
    explicit CKSStatusBar(QWidget* parent = nullptr);

    // Panes 188 to 193 only: the pane's width becomes 6 pixels per character (1 for an empty text).
    void SetPaneText(int pane, const QString& text, bool redraw);
    QString PaneText(int pane) const;
    QLabel* Pane(int pane) const;
    // The first pane: the help line, or the hovered command's help while a menu or button is under the
    // pointer.
    QString HelpText() const { return currentMessage(); }

  private:
    std::map<int, QLabel*> panes_;
};

}  // namespace ks::shell
