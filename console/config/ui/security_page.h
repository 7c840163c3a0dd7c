// "Security Settings": the five switches A0-A4; those the device's record lacks are disabled and left out.
#pragma once

#include <QCheckBox>

#include "settings_page.h"

namespace ks::config::ui {

class CSecuritySettingsPage final : public CSettingsPage {
    Q_OBJECT
  public:
    explicit CSecuritySettingsPage(QWidget* parent = nullptr);
    void ShowRecord(const std::string& record) override;
    std::string BuildRecord() override;

  protected:
    void UpdateEnabling() override;

  private:
    QCheckBox* secureData_;
    QCheckBox* secureConfig_;
    QCheckBox* telnet_;
    QCheckBox* snmp_;
    QCheckBox* monitoring_;
};

}  // namespace ks::config::ui
