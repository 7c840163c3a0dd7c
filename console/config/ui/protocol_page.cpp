#include "protocol_page.h"

#include <QVBoxLayout>

#include "config/protocol_record.h"
#include "widgets.h"

namespace ks::config::ui {

CProtocolSettingsPage::CProtocolSettingsPage(QWidget* parent)
    : CSettingsPage("Protocol Settings", QString(), 0, 0, parent), text_(new QPlainTextEdit(Body())) {
    text_->setObjectName("ProtocolText");
    auto* layout = new QVBoxLayout(Body());
    layout->addWidget(text_);
}

void CProtocolSettingsPage::ShowRecord(const std::string& record) {
    // The edit keeps line feeds only; the page's text form is rebuilt with CR LF when read back.
    QString text = Q(ProtocolPageText(record));
    text.replace("\r\n", "\n");
    text_->setPlainText(text);
}

std::string CProtocolSettingsPage::BuildRecord() {
    QString text = text_->toPlainText();
    text.replace("\n", "\r\n");
    return ProtocolRecordFromPageText(S(text));
}

}  // namespace ks::config::ui
