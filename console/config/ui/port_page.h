// "Port Settings": one port's serial, TCP and UDP settings at a time over the item list of all ports, the
// current-port switch, "Clone Port", the summary and the factory-default button.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <map>
#include <vector>

#include "config/settings_record.h"
#include "settings_page.h"
#include "summary_dlg.h"

namespace ks::platform {
class Prompter;
}

namespace ks::config::ui {

inline constexpr int kPortScrollHeight = 985;
inline constexpr char kFactoryDefaultQuestion[] =
    "You have asked to set the configuration of ALL PORTS to Factory Default settings!\t\n\nPlease note that "
    "during this process the device will be rebooted and the current\nwindow will be closed "
    "automatically.\n\nAre you sure you want to continue?";
inline constexpr char kFactoryDefaultTitle[] = "Warning ....";

class CPortSettingsPage final : public CSettingsPage {
    Q_OBJECT
  public:
    explicit CPortSettingsPage(platform::Prompter* prompter, QWidget* parent = nullptr);

    // Before the record arrives: the model's port count (at most 32) sets the port list and the Mode list.
    void SetPortCount(int count);
    int PortCount() const { return portCount_; }
    // Whether the device delivered a security record: the factory-default button is shown only then.
    void SetHasSecurityRecord(bool has);

    // Merges the record's items into the item list and shows the current port again.
    void ShowRecord(const std::string& record) override;
    std::string BuildRecord() override;
    void ShowStored() override;

    int CurrentPort() const { return current_; }
    // Stores the shown port, then shows `port`.
    void SetCurrentPort(int port);
    // The item list with the edits stored so far (the shown port's edits only after a switch).
    const std::vector<RecordItem>& Items() const { return items_; }

    QComboBox* PortList() const { return portList_; }
    QWidget* Control(std::string_view code) const;
    QPushButton* FactoryDefaultButton() const { return factory_; }
    CSummaryDlg* Summary() const { return summary_; }

  signals:
    // The user agreed to set all ports to factory defaults.
    void RestorePortDefaults();

  protected:
    void Reset(const std::string& record) override;
    void UpdateEnabling() override;

  private:
    void ShowPort(int port);
    void StorePort(int port);
    void OpenSummary();

    platform::Prompter* prompter_;
    int portCount_ = 1;
    int current_ = 1;
    bool hasSecurity_ = false;
    std::vector<RecordItem> items_;
    std::map<std::string, QWidget*, std::less<>> controls_;  // by key code
    QComboBox* portList_;
    QPushButton* summaryButton_;
    QPushButton* factory_;
    QPointer<CSummaryDlg> summary_;
};

}  // namespace ks::config::ui
