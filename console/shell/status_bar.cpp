/*
 * Builds the status bar's six permanent panes as framed labels, left to right in the order of
 * kPanes, keyed by pane id for later lookup. The help line is kept as the temporary message
 * whenever no other message is shown. SetPaneText sizes a pane to its text before setting the
 * text.
 */
#include "status_bar.h"

#include <array>

namespace ks::shell {

namespace {

struct PaneSpec {
    int id;
    const char* toolTip;
    const char* initial;
};
constexpr std::array<PaneSpec, 6> kPanes{{{kPaneMessages, "Message Center", " "},
                                          {kPaneProgress, "Progress Bar", " "},
                                          {kPaneFolder, "Current Folder", " "},
                                          {kPaneDevices, "Total Number of Devices", "0"},
                                          {kPaneSelected, "Number of Selected Devices", "0"},
                                          {kPaneStatus, "Status", "Ready "}}};

}  // namespace

CKSStatusBar::CKSStatusBar(QWidget* parent) : QStatusBar(parent) {
    setObjectName("statusBar");
    for (const PaneSpec& spec : kPanes) {
        auto* label = new QLabel(this);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setToolTip(spec.toolTip);
        label->setObjectName(QString("pane%1").arg(spec.id));
        addPermanentWidget(label);
        // Ids not in this map find no entry, so Pane returns null for them and SetPaneText does
        // nothing.
        panes_[spec.id] = label;
        SetPaneText(spec.id, spec.initial, false);
    }
    showMessage(kHelpLine);
    // A hover that ends clears the message: the help line comes back. The pane's tool tip is its own text.
    connect(this, &QStatusBar::messageChanged, this, [this](const QString& text) {
        if (text.isEmpty()) {
            showMessage(kHelpLine);
            return;
        }
        setToolTip(text);
    });
}

void CKSStatusBar::SetPaneText(int pane, const QString& text, bool redraw) {
    QLabel* label = Pane(pane);
    if (!label) {
        return;
    }
    // For "Ready " (6 characters) this gives 36 pixels; twice the frame width and 10 pixels of
    // padding are then added.
    const int width = text.isEmpty() ? 1 : kPixelsPerCharacter * static_cast<int>(text.size());
    // The frame and margins come on top of the text's room.
    label->setFixedWidth(width + 2 * label->frameWidth() + kPanePadding);
    label->setText(text);
    // The whole bar is repainted only when the caller asks for it.
    if (redraw) {
        update();
    }
}

QString CKSStatusBar::PaneText(int pane) const {
    const QLabel* label = Pane(pane);
    return label ? label->text() : QString();
}

QLabel* CKSStatusBar::Pane(int pane) const {
    const auto it = panes_.find(pane);
    return it == panes_.end() ? nullptr : it->second;
}

}  // namespace ks::shell
