/*
 * Lays out the Email Settings page from the settings key table: four address fields, then one
 * check box per message flag, each control named by its key code. ShowRecord finds controls by
 * those names to fill them from a record, and BuildRecord reads them back by array index into
 * EmailValues.
 */
#include "email_page.h"

#include <QFormLayout>
#include <QLabel>

#include "config/settings_keys.h"
#include "config/settings_record.h"
#include "help_contexts.h"
#include "widgets.h"

namespace ks::config::ui {

CEmailSettingsPage::CEmailSettingsPage(QWidget* parent)
    : CSettingsPage("Email Settings", "Email Settings Help", kHelpEmailPage, kEmailScrollHeight, parent) {
    const auto table = SettingsKeyTable();
    auto* form = new QFormLayout(Body());
    form->addRow(new QLabel("<<  Server Configuration >>", Body()));
    // Only the first slot is an IP field; the loop below creates plain line edits for the slots
    // that are still null.
    texts_[0] = new CIpField(Body());
    const char* labels[] = {
        "SMTP Server IP Address :", "SMTP Sender Host Name :", "Email Recipient :", "Email Sender :"};
    for (std::size_t i = 0; i < texts_.size(); ++i) {
        if (!texts_[i]) {
            texts_[i] = new QLineEdit(Body());
        }
        texts_[i]->setObjectName(Q(table[kEmailRowFirst + i].code));
        form->addRow(labels[i], texts_[i]);
    }
    form->addRow(new QLabel("<< Message Configuration >>", Body()));
    // Flag rows follow the text rows directly in the key table, so with four texts flag i uses row
    // kEmailRowFirst + 4 + i.
    const std::size_t firstFlagRow = kEmailRowFirst + texts_.size();
    for (std::size_t i = 0; i < flags_.size(); ++i) {
        const SettingsKey& key = table[firstFlagRow + i];
        flags_[i] = new QCheckBox(Q(key.name), Body());
        flags_[i]->setObjectName(Q(key.code));
        form->addRow(flags_[i]);
    }
}

void CEmailSettingsPage::ShowRecord(const std::string& record) {
    for (const RecordItem& item : SplitRecord(record)) {
        // Items whose key names no control on the page are skipped.
        if (auto* box = Body()->findChild<QCheckBox*>(Q(item.key))) {
            SetFlag(box, item.value);
        } else if (auto* edit = Body()->findChild<QLineEdit*>(Q(item.key))) {
            edit->setText(Q(item.value));
        }
    }
}

std::string CEmailSettingsPage::BuildRecord() {
    EmailValues values{
        S(texts_[0]->text()), S(texts_[1]->text()), S(texts_[2]->text()), S(texts_[3]->text()), {}};
    for (std::size_t i = 0; i < flags_.size(); ++i) {
        values.messages[i] = flags_[i]->isChecked();
    }
    return BuildEmailRecord(values);
}

}  // namespace ks::config::ui
