/*
 * Builds the Network Settings page: three exclusive IP mode buttons, the address fields and the
 * keys 13-15, each edit named by its key code so that record items find it by name. The mode lives
 * in mode_; SetMode sets it without touching the IP field, while a click goes through ChooseMode,
 * which also writes that mode's IP text. ShowRecord decides from the stored record which optional
 * rows show, then fills the fields, and BuildRecord reads them back into NetworkValues.
 */
#include "network_page.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QHBoxLayout>

#include "config/page_records.h"
#include "config/settings_record.h"
#include "help_contexts.h"

namespace ks::config::ui {

CNetworkSettingsPage::CNetworkSettingsPage(QWidget* parent)
    : CSettingsPage("Network Settings", "Network Settings Help", kHelpNetworkPage, 0, parent),
      disabled_(new QRadioButton("Disable IP", Body())),
      dhcp_(new QRadioButton("DHCP IP", Body())),
      static_(new QRadioButton("Static IP", Body())),
      ip_(new CIpField(Body())),
      mask_(new CIpField(Body())),
      gateway_(new CIpField(Body())),
      keepaliveLabel_(new QLabel("TCP Keepalive Timeout :", Body())),
      keepalive_(NumberEdit(Body())),
      rxPollLabel_(new QLabel("Rx Polling Interval :", Body())),
      rxPoll_(NumberEdit(Body())),
      bootloaderLabel_(new QLabel("Bootloader Timeout :", Body())),
      bootloader_(NumberEdit(Body())) {
    // The object names are the record's key codes, which ShowRecord matches with findChild.
    ip_->setObjectName("10");
    mask_->setObjectName("11");
    gateway_->setObjectName("12");
    keepalive_->setObjectName("13");
    rxPoll_->setObjectName("14");
    bootloader_->setObjectName("15");
    auto* modes = new QHBoxLayout;
    auto* group = new QButtonGroup(this);
    for (QRadioButton* radio : {disabled_, dhcp_, static_}) {
        modes->addWidget(radio);
        group->addButton(radio);
    }
    // Static is checked to match the initial mode_.
    static_->setChecked(true);
    connect(disabled_, &QRadioButton::clicked, this, [this] { ChooseMode(IpMode::Disabled); });
    connect(dhcp_, &QRadioButton::clicked, this, [this] { ChooseMode(IpMode::Dhcp); });
    connect(static_, &QRadioButton::clicked, this, [this] { ChooseMode(IpMode::Static); });

    auto* form = new QFormLayout(Body());
    form->addRow(modes);
    form->addRow("IP Address :", ip_);
    form->addRow("Subnet Mask :", mask_);
    form->addRow("Default Gateway :", gateway_);
    form->addRow(keepaliveLabel_, keepalive_);
    form->addRow(rxPollLabel_, rxPoll_);
    form->addRow(bootloaderLabel_, bootloader_);
}

void CNetworkSettingsPage::ShowRecord(const std::string& record) {
    // An empty stored record hides the keys 13 and 14 and the options button; the bootloader row
    // shows only when the stored record holds a ',15,"' item.
    const bool web = !StoredRecord().empty();
    hasBootloader_ = StoredRecord().find(",15,\"") != std::string::npos;
    for (QWidget* w : std::initializer_list<QWidget*>{keepaliveLabel_, keepalive_, rxPollLabel_, rxPoll_}) {
        w->setVisible(web);
    }
    bootloaderLabel_->setVisible(hasBootloader_);
    bootloader_->setVisible(hasBootloader_);
    OptionsButton()->setVisible(web);
    for (const RecordItem& item : SplitRecord(record)) {
        if (QLineEdit* edit = Body()->findChild<QLineEdit*>(Q(item.key))) {
            edit->setText(Q(item.value));
        }
    }
}

std::string CNetworkSettingsPage::BuildRecord() {
    // Without a bootloader item the timeout goes in as an empty string, whatever the hidden field
    // holds.
    NetworkValues values{S(ip_->text()),      S(mask_->text()),
                         S(gateway_->text()), S(keepalive_->text()),
                         S(rxPoll_->text()),  hasBootloader_ ? S(bootloader_->text()) : std::string()};
    return BuildNetworkRecord(values);
}

void CNetworkSettingsPage::SetMode(IpMode mode) {
    mode_ = mode;
    (mode == IpMode::Disabled ? disabled_ : mode == IpMode::Dhcp ? dhcp_ : static_)->setChecked(true);
    UpdateAddressEnabling();
}

void CNetworkSettingsPage::ChooseMode(IpMode mode) {
    // Clicking the mode that is already checked returns here, so a typed IP address is not
    // overwritten.
    if (mode == mode_) {
        return;
    }
    SetMode(mode);
    ip_->setText(mode == IpMode::Disabled ? kDisabledIpText
                 : mode == IpMode::Dhcp   ? kDhcpIpText
                                          : Q(deviceIp_));
}

void CNetworkSettingsPage::SetAddresses(const std::string& ip, const std::string& mask,
                                        const std::string& gateway) {
    ip_->setText(Q(ip));
    mask_->setText(Q(mask));
    gateway_->setText(Q(gateway));
}

void CNetworkSettingsPage::UpdateEnabling() {
    // The address part stays usable without web settings: the window sends it over the admin protocol.
    Body()->setEnabled(true);
    UpdateAddressEnabling();
}

void CNetworkSettingsPage::UpdateAddressEnabling() {
    // Static leaves all three fields editable, DHCP only the mask and gateway, Disabled none of
    // them.
    ip_->setEnabled(mode_ == IpMode::Static);
    mask_->setEnabled(mode_ != IpMode::Disabled);
    gateway_->setEnabled(mode_ != IpMode::Disabled);
}

}  // namespace ks::config::ui
