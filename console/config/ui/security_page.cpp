/*
 * Shows and edits five security switches whose object names, A0 to A4, are the record's keys.
 * ShowRecord sets each box whose name matches an item's key; BuildRecord starts from the options
 * parsed out of the stored record and overwrites the five flags with the boxes' states.
 * UpdateEnabling enables the secure-mode and monitoring boxes only when the stored record offers
 * them.
 */
#include "security_page.h"

#include <QVBoxLayout>

#include "config/page_records.h"
#include "config/settings_record.h"
#include "help_contexts.h"
#include "widgets.h"

namespace ks::config::ui {

CSecuritySettingsPage::CSecuritySettingsPage(QWidget* parent)
    : CSettingsPage("Security Settings", "Security Settings Help", kHelpSecurityPage, 0, parent),
      secureData_(new QCheckBox("Enable Secure Data Mode", Body())),
      secureConfig_(new QCheckBox("Enable Secure Config Mode", Body())),
      telnet_(new QCheckBox("Enable Telnet/ssh", Body())),
      snmp_(new QCheckBox("Enable SNMP", Body())),
      monitoring_(new QCheckBox("Enable Monitoring Secure Data via Telnet", Body())) {
    // The object names are what ShowRecord looks up, so they must stay equal to the record keys.
    telnet_->setObjectName("A0");
    snmp_->setObjectName("A1");
    secureData_->setObjectName("A2");
    secureConfig_->setObjectName("A3");
    monitoring_->setObjectName("A4");
    auto* layout = new QVBoxLayout(Body());
    // The boxes are laid out in this order, not in key order.
    for (QCheckBox* box : {secureData_, secureConfig_, telnet_, snmp_, monitoring_}) {
        layout->addWidget(box);
    }
    layout->addStretch();
}

void CSecuritySettingsPage::ShowRecord(const std::string& record) {
    for (const RecordItem& item : SplitRecord(record)) {
        if (auto* box = Body()->findChild<QCheckBox*>(Q(item.key))) {
            SetFlag(box, item.value);
        }
    }
}

std::string CSecuritySettingsPage::BuildRecord() {
    // Starting from the stored record keeps what SecurityOptionsOf parsed besides the five flags
    // for BuildSecurityRecord.
    SecurityValues values = SecurityOptionsOf(StoredRecord());
    values.telnet = telnet_->isChecked();
    values.snmp = snmp_->isChecked();
    values.secureData = secureData_->isChecked();
    values.secureConfig = secureConfig_->isChecked();
    values.monitoring = monitoring_->isChecked();
    return BuildSecurityRecord(values);
}

void CSecuritySettingsPage::UpdateEnabling() {
    // The base first disables the whole body without a record; then the per-box offers apply.
    CSettingsPage::UpdateEnabling();
    const SecurityValues offered = SecurityOptionsOf(StoredRecord());
    secureData_->setEnabled(offered.hasSecureModes);
    secureConfig_->setEnabled(offered.hasSecureModes);
    monitoring_->setEnabled(offered.hasMonitoring);
}

}  // namespace ks::config::ui
