/*
 * Base of the settings pages: an Options button above a scroll area whose resizable body holds a
 * page's controls. Load stores the record, marks the page loaded, passes it to the virtual Reset
 * and then calls UpdateEnabling, in that order, so enabling sees the new record. The options menu
 * is built fresh on each button click or right-click and is deleted when it closes; its actions
 * re-emit as the page's navigation, window and help signals.
 */
#include "settings_page.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace ks::config::ui {

CSettingsPage::CSettingsPage(const QString& title, const QString& helpItem, int helpContext, int scrollHeight,
                             QWidget* parent)
    : QWidget(parent),
      title_(title),
      helpItem_(helpItem),
      helpContext_(helpContext),
      options_(new QPushButton(tr("Options"), this)),
      scroll_(new QScrollArea(this)),
      body_(new QWidget) {
    setObjectName(title);
    setFocusPolicy(Qt::ClickFocus);
    options_->setObjectName("Options");
    options_->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    // An empty help item hides the button, and contextMenuEvent returns early too, so such a page
    // has no menu at all.
    options_->setVisible(!helpItem.isEmpty());
    connect(options_, &QPushButton::clicked, this, [this] {
        QMenu* menu = BuildOptionsMenu(this);
        // Opens just below the button's left edge.
        menu->popup(options_->mapToGlobal(QPoint(0, options_->height())));
    });
    scrollHeight_ = scrollHeight;
    scroll_->setWidget(body_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(options_, 0, Qt::AlignLeft);
    layout->addWidget(scroll_, 1);
}

void CSettingsPage::Load(const std::string& record) {
    stored_ = record;
    loaded_ = true;
    Reset(record);
    UpdateEnabling();
}

void CSettingsPage::UpdateEnabling() {
    // An empty record disables the body even after it was loaded.
    body_->setEnabled(loaded_ && !stored_.empty());
}

QMenu* CSettingsPage::BuildOptionsMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // first_ and last_ come from SetEnds; the first page grays out "Previous", the last one
    // "Next".
    menu->addAction(kNextItem, this, &CSettingsPage::NextPage)->setEnabled(!last_);
    menu->addAction(kPreviousItem, this, &CSettingsPage::PreviousPage)->setEnabled(!first_);
    menu->addSeparator();
    menu->addAction(kRestoreWindowItem, this, &CSettingsPage::RestoreWindow);
    menu->addAction(kMaximizeWindowItem, this, &CSettingsPage::MaximizeWindow);
    menu->addSeparator();
    menu->addAction(helpItem_, this, [this] { emit HelpWanted(helpContext_); });
    return menu;
}

void CSettingsPage::contextMenuEvent(QContextMenuEvent* event) {
    if (helpItem_.isEmpty()) {
        return;
    }
    BuildOptionsMenu(this)->popup(event->globalPos());
}

// While hidden the height is only kept, and showEvent applies it. Example: 200 pixels asked with
// controls needing 350 gives a body of 350.
void CSettingsPage::SetScrollHeight(int pixels) {
    scrollHeight_ = pixels;
    if (isVisible()) {
        body_->setMinimumHeight(std::max(scrollHeight_, body_->sizeHint().height()));
    }
}

void CSettingsPage::showEvent(QShowEvent* event) {
    body_->setMinimumHeight(std::max(scrollHeight_, body_->sizeHint().height()));
    QWidget::showEvent(event);
}

void CSettingsPage::mousePressEvent(QMouseEvent* event) {
    // A click anywhere on the page takes the focus, so the control that had it loses it.
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

}  // namespace ks::config::ui
