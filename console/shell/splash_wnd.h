// The splash screen: the console's drawing with its name, shown over the main window while it starts.
#pragma once

#include <QRect>
#include <QWidget>
#include <vector>

namespace ks::shell {

inline constexpr char kSplashTitle[] = "Kestrava Voro";
inline constexpr char kSplashSubtitle[] = "Management console for serial device servers";
inline constexpr char kSplashStarting[] = "Starting ...";

class CSplashWnd final : public QWidget {
    Q_OBJECT
  public:
    CSplashWnd();

    // Shows the splash centred over `over` (the main window's rectangle, shown or not yet) and closes it
    // after `closeAfterMs`.
    void ShowOver(const QRect& over, int closeAfterMs);
    // The rectangle each text is drawn in and its font, so that no text is cut whatever the system's fonts.
    struct TextPlace {
        QString text;
        QRect box;
        QFont font;
    };
    std::vector<TextPlace> TextPlaces() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ks::shell
