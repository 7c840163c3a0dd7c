// The small top-most "Please Wait ..." window: the short driver notice, and the note shown while a long log
// is read.
#pragma once

#include <QWidget>

namespace ks::shell {

inline constexpr char kDriverNoticeText[] = "Protocol Driver is not responding!";
inline constexpr int kDriverNoticeMs = 2000;

class CPleaseWaitWnd final : public QWidget {
    Q_OBJECT
  public:
    explicit CPleaseWaitWnd(const QString& text, QWidget* parent = nullptr);
    // Shows the window centred over `over`; with `closeAfterMs` > 0 it closes and deletes itself then.
    void ShowOver(QWidget* over, int closeAfterMs);
};

}  // namespace ks::shell
