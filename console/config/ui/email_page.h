// "Email Settings": the SMTP server and addresses (20-23) and the fifteen message flags (24-32).
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <array>

#include "config/page_records.h"
#include "settings_page.h"

namespace ks::config::ui {

inline constexpr int kEmailScrollHeight = 600;

class CEmailSettingsPage final : public CSettingsPage {
    Q_OBJECT
  public:
    explicit CEmailSettingsPage(QWidget* parent = nullptr);
    void ShowRecord(const std::string& record) override;
    std::string BuildRecord() override;

  private:
    std::array<QLineEdit*, 4> texts_{};  // 20-23
    std::array<QCheckBox*, kEmailFlagCount> flags_{};
};

}  // namespace ks::config::ui
