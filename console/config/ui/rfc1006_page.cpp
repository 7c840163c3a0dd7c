/*
 * Builds the RFC1006 Settings page: a listen-port field and one row of four edits per possible
 * connection, each edit named by its key code and connection number. SetConnectionCount shows only
 * the first rows; ShowRecord fills edits by name, and BuildRecord reads back only the shown rows.
 * Leaving the listen field schedules a check that reports an invalid port and returns the focus.
 */
#include "rfc1006_page.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "config/page_records.h"
#include "config/settings_record.h"
#include "config/window_rules.h"
#include "help_contexts.h"
#include "platform/prompts.h"
#include "widgets.h"

namespace ks::config::ui {

namespace {
constexpr char kRowHeader[] =
    "Port #      Local TSAP                          IP                               Port              TSAP";
// Column codes in the header's order: local TSAP, IP, port, TSAP.
constexpr std::array<std::string_view, 4> kRowCodes{"81", "82", "83", "84"};
}  // namespace

CIsoOverTcpSettingsPage::CIsoOverTcpSettingsPage(platform::Prompter* prompter, QWidget* parent)
    : CSettingsPage("RFC1006 Settings", "RFC1006 Settings Help", kHelpRfc1006Page, 0, parent),
      prompter_(prompter),
      listen_(new QLineEdit(Body())) {
    listen_->setObjectName("80");
    // The page watches this field's focus-out events in eventFilter.
    listen_->installEventFilter(this);
    auto* layout = new QVBoxLayout(Body());
    auto* listenRow = new QHBoxLayout;
    listenRow->addWidget(new QLabel("Listen on TCP Port", Body()));
    listenRow->addWidget(listen_);
    listenRow->addStretch();
    layout->addLayout(listenRow);
    layout->addWidget(new QLabel("Connect To", Body()), 0, Qt::AlignHCenter);
    layout->addWidget(new QLabel(kRowHeader, Body()));
    for (int n = 1; n <= kMaxPorts; ++n) {
        auto* row = new QWidget(Body());
        auto* grid = new QHBoxLayout(row);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->addWidget(new QLabel(QString::number(n), row));
        for (std::string_view code : kRowCodes) {
            QLineEdit* edit = code == "82"   ? new CIpField(row)
                              : code == "83" ? NumberEdit(row, 5)
                                             : new QLineEdit(row);
            // ShowRecord and BuildRecord look up these same PortKey names.
            edit->setObjectName(Q(PortKey(code, n)));
            grid->addWidget(edit);
        }
        rows_[static_cast<std::size_t>(n - 1)] = row;
        layout->addWidget(row);
    }
    layout->addStretch();
    // All rows stay shown until a connection count is set.
    SetConnectionCount(kMaxPorts);
}

void CIsoOverTcpSettingsPage::SetConnectionCount(int count) {
    // A count of 0 hides every row; the scroll height grows by one row height per shown row, so 3
    // rows give 3 * kRfc1006RowHeight + kRfc1006ScrollBase.
    count_ = std::clamp(count, 0, kMaxPorts);
    for (int n = 1; n <= kMaxPorts; ++n) {
        rows_[static_cast<std::size_t>(n - 1)]->setVisible(n <= count_);
    }
    SetScrollHeight(kRfc1006RowHeight * count_ + kRfc1006ScrollBase);
}

void CIsoOverTcpSettingsPage::ShowRecord(const std::string& record) {
    // Hidden rows are filled too when the record holds their keys.
    for (const RecordItem& item : SplitRecord(record)) {
        if (auto* edit = Body()->findChild<QLineEdit*>(Q(item.key))) {
            edit->setText(Q(item.value));
        }
    }
}

std::string CIsoOverTcpSettingsPage::BuildRecord() {
    Rfc1006Values values;
    values.listenPort = S(listen_->text());
    // Only the first count_ rows are read, so connection n sits at index n - 1; every row exists,
    // so findChild finds each edit.
    for (int n = 1; n <= count_; ++n) {
        const auto text = [&](std::string_view code) {
            return S(Body()->findChild<QLineEdit*>(Q(PortKey(code, n)))->text());
        };
        values.connections.push_back({text("81"), text("82"), text("83"), text("84")});
    }
    return BuildRfc1006Record(values);
}

bool CIsoOverTcpSettingsPage::eventFilter(QObject* watched, QEvent* event) {
    // While checking_ is set, focus-out events of the field schedule no further check.
    if (watched == listen_ && event->type() == QEvent::FocusOut && !checking_) {
        // After the focus change has settled, so that giving the focus back is not undone by it.
        QTimer::singleShot(0, this, &CIsoOverTcpSettingsPage::CheckListenPort);
    }
    // The event is always passed on to the base class.
    return CSettingsPage::eventFilter(watched, event);
}

void CIsoOverTcpSettingsPage::CheckListenPort() {
    if (IsListenPortText(S(listen_->text()))) {
        return;
    }
    // An invalid text shows the error if a prompter is set, then puts the focus back in the field.
    checking_ = true;
    if (prompter_) {
        prompter_->Show(kListenPortError, kErrorTitle, platform::PromptIcon::Error);
    }
    listen_->setFocus(Qt::OtherFocusReason);
    checking_ = false;
}

}  // namespace ks::config::ui
