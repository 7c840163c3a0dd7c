// "Network Settings": the IP mode, the address fields (also the window's fields for a device without web
// settings) and the keys 13-15.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "settings_page.h"
#include "widgets.h"

namespace ks::config::ui {

// The entry's address state: 0 disabled (255.255.255.255), 1 DHCP (0.0.0.0), 2 static.
enum class IpMode { Disabled = 0, Dhcp = 1, Static = 2 };
inline constexpr char kDisabledIpText[] = "255.255.255.255";
inline constexpr char kDhcpIpText[] = "0.0.0.0";

class CNetworkSettingsPage final : public CSettingsPage {
    Q_OBJECT
  public:
    explicit CNetworkSettingsPage(QWidget* parent = nullptr);

    void ShowRecord(const std::string& record) override;
    std::string BuildRecord() override;

    // The device's address from the working copy, put back by "Static IP".
    void SetDeviceIp(const std::string& ip) { deviceIp_ = ip; }
    // Sets the mode and its enabling without touching the IP field (opening, undo).
    void SetMode(IpMode mode);
    IpMode Mode() const { return mode_; }
    void SetAddresses(const std::string& ip, const std::string& mask, const std::string& gateway);
    std::string IpAddress() const { return S(ip_->text()); }
    std::string SubnetMask() const { return S(mask_->text()); }
    std::string Gateway() const { return S(gateway_->text()); }
    QLineEdit* IpField() const { return ip_; }

  protected:
    void UpdateEnabling() override;

  private:
    void ChooseMode(IpMode mode);
    void UpdateAddressEnabling();

    IpMode mode_ = IpMode::Static;
    std::string deviceIp_;
    bool hasBootloader_ = false;
    QRadioButton* disabled_;
    QRadioButton* dhcp_;
    QRadioButton* static_;
    CIpField* ip_;
    CIpField* mask_;
    CIpField* gateway_;
    QLabel* keepaliveLabel_;
    QLineEdit* keepalive_;
    QLabel* rxPollLabel_;
    QLineEdit* rxPoll_;
    QLabel* bootloaderLabel_;
    QLineEdit* bootloader_;
};

}  // namespace ks::config::ui
