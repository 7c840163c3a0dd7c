/*
 * Builds a frameless, top-most tool window holding one centred label and shows it centred over
 * another widget. ShowOver sizes the window before placing it, so rect() already has its final
 * size. Because of WA_DeleteOnClose, the delayed close also deletes the window.
 */
#include "driver_notice.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace ks::shell {

CPleaseWaitWnd::CPleaseWaitWnd(const QString& text, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint) {
    setObjectName("pleaseWait");
    setWindowTitle("Please Wait ...");
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(text, this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    setMinimumSize(260, 60);
    setAttribute(Qt::WA_DeleteOnClose);
}

void CPleaseWaitWnd::ShowOver(QWidget* over, int closeAfterMs) {
    adjustSize();
    if (over) {
        const QRect area = over->frameGeometry();
        move(area.center() - rect().center());
    }
    show();
    if (closeAfterMs > 0) {
        QTimer::singleShot(closeAfterMs, this, &QWidget::close);
    }
}

}  // namespace ks::shell
