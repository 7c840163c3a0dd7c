/*
 * Draws the splash window: the SVG drawing scaled to the fixed window size, with three texts over
 * it in fixed boxes. FittedFont shrinks each text's font until the text fits its box. The fonts
 * are recomputed on every paint, so they follow the widget's current font. ShowOver centres the
 * window over a rectangle, then closes and deletes it after a delay.
 */
#include "splash_wnd.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTimer>

#include "svg_picture.h"

namespace ks::shell {

namespace {

constexpr QSize kSplashSize{420, 260};
constexpr int kTextLeft = 150;
constexpr int kTextRight = 400;  // inside the drawing's frame line
constexpr int kMinimumPixelSize = 8;
constexpr QRgb kTitleColour = 0xffffff;
constexpr QRgb kTextColour = 0xdbe9f7;  // the drawing's frame line

struct TextSpec {
    const char* text;
    QRect box;
    int pixelSize;
    bool bold;
    QRgb colour;
    int flags;  // alignment and text flags of QPainter::drawText
};
// The title and subtitle right of the device drawing, the start-up note centred at the bottom.
const TextSpec kTexts[] = {
    {kSplashTitle, QRect(kTextLeft, 62, kTextRight - kTextLeft, 46), 34, true, kTitleColour,
     Qt::AlignLeft | Qt::AlignVCenter},
    {kSplashSubtitle, QRect(kTextLeft, 112, kTextRight - kTextLeft, 40), 15, false, kTextColour,
     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap},
    {kSplashStarting, QRect(20, 212, 380, 20), 12, false, kTextColour, Qt::AlignCenter},
};

// The largest font up to `spec.pixelSize` whose text fits its box.
QFont FittedFont(const QFont& base, const TextSpec& spec) {
    QFont font = base;
    font.setBold(spec.bold);
    // If no size down to 8 pixels fits, the loop ends with the font left at 8 pixels.
    for (int size = spec.pixelSize; size >= kMinimumPixelSize; --size) {
        font.setPixelSize(size);
        const QRect needed = QFontMetrics(font).boundingRect(
            QRect(0, 0, spec.box.width(), 10 * spec.box.height()), spec.flags, spec.text);
        if (needed.width() <= spec.box.width() && needed.height() <= spec.box.height()) {
            break;
        }
    }
    return font;
}

}  // namespace

CSplashWnd::CSplashWnd()
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("splash");
    setFixedSize(kSplashSize);
}

std::vector<CSplashWnd::TextPlace> CSplashWnd::TextPlaces() const {
    std::vector<TextPlace> places;
    for (const TextSpec& spec : kTexts) {
        places.push_back({QString::fromUtf8(spec.text), spec.box, FittedFont(font(), spec)});
    }
    return places;
}

void CSplashWnd::ShowOver(const QRect& over, int closeAfterMs) {
    // The timer's close then also deletes the window.
    setAttribute(Qt::WA_DeleteOnClose);
    // For a 960 by 640 rectangle at the origin, its centre (479, 319) less the splash's centre
    // (209, 129) places the window at (270, 190).
    move(over.center() - rect().center());
    show();
    QTimer::singleShot(closeAfterMs, this, &QWidget::close);
}

void CSplashWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    PaintSvg(p, ":/res/splash.svg", QRectF(rect()));
    const std::vector<TextPlace> places = TextPlaces();
    for (std::size_t i = 0; i < places.size(); ++i) {
        p.setFont(places[i].font);
        p.setPen(QColor(kTexts[i].colour));
        p.drawText(places[i].box, kTexts[i].flags, places[i].text);
    }
}

}  // namespace ks::shell
