// "Protocol Settings": the groups of a protocol-firmware device in one text, a group header and each
// parameter on a line of its own.
#pragma once

#include <QPlainTextEdit>

#include "settings_page.h"

namespace ks::config::ui {

class CProtocolSettingsPage final : public CSettingsPage {
    Q_OBJECT
  public:
    explicit CProtocolSettingsPage(QWidget* parent = nullptr);
    void ShowRecord(const std::string& record) override;
    std::string BuildRecord() override;

  private:
    QPlainTextEdit* text_;
};

}  // namespace ks::config::ui
