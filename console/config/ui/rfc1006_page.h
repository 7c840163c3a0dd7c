// "RFC1006 Settings": the listen port (80) and one row of Local TSAP, IP, port and TSAP per connection.
#pragma once

#include <QLineEdit>
#include <QWidget>
#include <array>

#include "config/settings_keys.h"
#include "settings_page.h"

namespace ks::platform {
class Prompter;
}

namespace ks::config::ui {

inline constexpr char kListenPortError[] = "Invalid value for the 'Listen on TCP Port'!";
inline constexpr char kErrorTitle[] = "Error ...";
inline constexpr int kRfc1006RowHeight = 30;
inline constexpr int kRfc1006ScrollBase = 70;

class CIsoOverTcpSettingsPage final : public CSettingsPage {
    Q_OBJECT
  public:
    // Listen-port refusals are told through `prompter` (none: not told).
    explicit CIsoOverTcpSettingsPage(platform::Prompter* prompter, QWidget* parent = nullptr);
    void ShowRecord(const std::string& record) override;
    std::string BuildRecord() override;

    // The model's port count: rows above it are hidden.
    void SetConnectionCount(int count);
    int ConnectionCount() const { return count_; }
    QLineEdit* ListenPort() const { return listen_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CheckListenPort();

    platform::Prompter* prompter_;
    int count_ = kMaxPorts;
    bool checking_ = false;
    QLineEdit* listen_;
    std::array<QWidget*, kMaxPorts> rows_{};
};

}  // namespace ks::config::ui
