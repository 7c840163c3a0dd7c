// "Configure Device": the configuration window of one device. It reads the device's settings on a worker,
// shows them on its pages, applies changes, undoes edits, reboots the device, restores its ports to factory
// defaults and saves or loads configuration files. While a worker talks to the device the window alone is
// disabled and shows "Please Wait ..."; the other windows stay usable.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "config/config_kind.h"
#include "model/ui_entry.h"
#include "window_context.h"

namespace ks::config::ui {

class CEmailSettingsPage;
class CIsoOverTcpSettingsPage;
class CNetworkSettingsPage;
class CPortSettingsPage;
class CProtocolSettingsPage;
class CSecuritySettingsPage;
class CSettingsPage;

inline constexpr char kWindowTitlePrefix[] = "Configure Device : ";
inline constexpr char kLocalDetection[] = "LOCAL";
inline constexpr char kRemoteDetection[] = "REMOTE";
inline constexpr char kUnknownModelText[] = "Device Model is unknown";
inline constexpr char kRebootQuestion[] = "Are you sure you want to REBOOT the device?";
inline constexpr char kCloseQuestion[] =
    "Some of the settings have changed since you opened this window!\t\nDo you want to apply these settings "
    "to the device?\t";
inline constexpr int kNameLimit = 127;
inline constexpr int kRestoreSettleMs = 2000;

// Registered messages the window answers to (the others it handles are the console's own names).
inline constexpr char kHideChildrenMessage[] = "Hide all the child windows";
inline constexpr char kShowChildrenMessage[] = "Show all the child windows";
inline constexpr char kFlashTitleMessage[] = "Flash the window title";
inline constexpr char kRestorePortsMessage[] = "Restore all Streamhold port Settings";

// The picture control: a right click on a connector offers "What's this?".
class CKSStatic final : public QLabel {
    Q_OBJECT
  public:
    explicit CKSStatic(QWidget* parent = nullptr) : QLabel(parent) {}
    void SetPicture(int32_t picture) { picture_ = picture; }
    // The help context a right click at `at` (picture pixels) would offer, if any.
    std::optional<int> ConnectorAt(QPoint at) const;

  signals:
    void HelpWanted(int context);

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    int32_t picture_ = 0;
};

class CDeviceDlg final : public QWidget {
    Q_OBJECT
  public:
    // The window of `deviceName`; nothing happens before Open.
    CDeviceDlg(DeviceWindowContext context, std::string deviceName, QWidget* parent = nullptr);
    ~CDeviceDlg() override;

    // Opening: marks the device's window open, shows the window and reads the device on a worker. Opened()
    // follows once the pages are shown. False when the device is unknown.
    bool Open();

    const std::string& DeviceName() const { return deviceName_; }
    ConfigKind Kind() const { return kind_; }
    bool IsBusy() const { return busy_; }
    bool IsRebootPending() const { return rebootPending_; }
    const std::string& OpeningIp() const { return openingIp_; }
    // Whether anything differs from what the device holds, as the close question sees it.
    bool HasChanges();

    // The commands. Each that talks to the device runs on a worker and calls `done` (if any) afterwards.
    void ApplyChanges(std::function<void()> done = {});
    void UndoChanges();
    void RebootDevice(std::function<void()> done = {});
    void SaveSettingsToFile();
    void LoadSettingsFromFile();
    void RestorePortDefaults();
    void ShowHelp();

    // A registered message by name.
    void OnMessage(const QString& name, qintptr parameter);
    // Brings the window to the front and flashes its title.
    void Flash();

    QTabWidget* Sheet() const { return sheet_; }
    QLineEdit* NameEdit() const { return name_; }
    QComboBox* DetectionList() const { return detection_; }
    QLabel* WaitText() const { return wait_; }
    CKSStatic* Picture() const { return picture_; }
    CNetworkSettingsPage* NetworkPage() const { return network_; }
    CSecuritySettingsPage* SecurityPage() const { return security_; }
    CEmailSettingsPage* EmailPage() const { return email_; }
    CIsoOverTcpSettingsPage* Rfc1006Page() const { return rfc1006_; }
    CPortSettingsPage* PortPage() const { return port_; }
    CProtocolSettingsPage* ProtocolPage() const { return protocol_; }

  signals:
    void Opened();
    // A command that ran on a worker has finished (its continuation ran).
    void OperationDone();
    void Closed(const QString& deviceName);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    class WaitBox;

    void BuildControls();
    void FillFromEntry();
    void BuildPages(const SettingsRecordSet& records);
    void AddPage(CSettingsPage* page);
    // Runs `job` on the worker with the window disabled and `text` shown; the continuation it returns runs
    // on the GUI thread afterwards.
    void Run(const std::string& text, std::function<std::function<void()>()> job);
    void SetBusy(bool busy, const std::string& text = {});
    void UpdateEnabled();
    ConfigServices WorkerServices();
    void Broadcast();
    void RefreshWorkingCopy();
    void RebootWithoutAsking(std::function<void()> done);
    void Reboot(bool ask, std::function<void()> done);
    void StartClosing();
    void FinishClosing();
    std::vector<CSettingsPage*> LoadedPages() const;
    SettingsRecordSet PageRecords();
    int PortCount() const;
    void SetTitle();
    void ShowChildren(bool show);
    FieldSelector& Selector();

    DeviceWindowContext context_;
    std::string deviceName_;
    model::UIEntry working_;
    std::string openingIp_;
    ConfigKind kind_ = ConfigKind::NetworkOnly;
    bool rebootPending_ = false;
    bool askBeforeReboot_ = true;
    bool busy_ = false;
    bool locked_ = false;
    bool closing_ = false;
    bool marked_ = false;
    std::unique_ptr<WaitBox> waitBox_;
    std::unique_ptr<FieldSelector> dialogSelector_;
    std::thread worker_;

    CKSStatic* picture_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* mac_ = nullptr;
    QLabel* modelName_ = nullptr;
    QComboBox* detection_ = nullptr;
    QWidget* controls_ = nullptr;
    QLabel* wait_ = nullptr;
    QTabWidget* sheet_ = nullptr;
    CNetworkSettingsPage* network_ = nullptr;
    CSecuritySettingsPage* security_ = nullptr;
    CEmailSettingsPage* email_ = nullptr;
    CIsoOverTcpSettingsPage* rfc1006_ = nullptr;
    CPortSettingsPage* port_ = nullptr;
    CProtocolSettingsPage* protocol_ = nullptr;
};

}  // namespace ks::config::ui
