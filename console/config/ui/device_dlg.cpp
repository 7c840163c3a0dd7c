#include "device_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "config/config_transfer.h"
#include "config/web_form.h"
#include "config/window_rules.h"
#include "connector_areas.h"
#include "email_page.h"
#include "help_contexts.h"
#include "model/console_services.h"
#include "model/console_settings.h"
#include "model/device_status.h"
#include "model/model_table.h"
#include "model/text_helpers.h"
#include "model/ui_struct.h"
#include "network_page.h"
#include "platform/prompts.h"
#include "port_page.h"
#include "protocol_page.h"
#include "rfc1006_page.h"
#include "security_page.h"
#include "sl_config_dlg.h"
#include "widgets.h"

namespace ks::config::ui {

using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

namespace {

constexpr char kFileFilter[] = "Brevant Configuration Files (*.bvc);;All Files (*)";
constexpr char kApplyTitle[] = "Apply Changes ...";
constexpr char kWebApplyFailed[] =
    "Experienced some difficulty in uploading the new settings into the device";
constexpr char kProtocolApplyFailed[] =
    "Experienced some difficulty in uploading the new Protocol settings into the device";
constexpr char kProtocolIpFailed[] =
    "Experienced some difficulty in uploading new Network settings into the device!\t";
constexpr char kIpFailed[] = "Experienced some difficulty in uploading new settings into the device!\t";
constexpr char kRebootFailed[] = "Device did not reset properly!\t\n";
constexpr char kCloseTitle[] = "Close Window ...";

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string Quoted(const std::string& name) {
    return "\"" + name + "\"";
}

}  // namespace

// The "Please Wait ..." text of the window, set from the worker through the GUI thread.
class CDeviceDlg::WaitBox final : public PleaseWaitBox {
  public:
    explicit WaitBox(QLabel* label) : label_(label) {}
    void Show(std::string_view text) override {
        const QString shown = text == kPleaseWaitText ? Q(text) : Q(kPleaseWaitText) + "  " + Q(text);
        QMetaObject::invokeMethod(
            label_, [label = label_, shown] { label->setText(shown); }, Qt::QueuedConnection);
    }
    void Hide() override {}

  private:
    QLabel* label_;
};

std::optional<int> CKSStatic::ConnectorAt(QPoint at) const {
    return HitConnector(picture_, at.x(), at.y());
}

void CKSStatic::contextMenuEvent(QContextMenuEvent* event) {
    const std::optional<int> context = ConnectorAt(event->pos());
    if (!context) {
        return;
    }
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction("What's this?", this, [this, help = *context] { emit HelpWanted(help); });
    menu->popup(event->globalPos());
}

CDeviceDlg::CDeviceDlg(DeviceWindowContext context, std::string deviceName, QWidget* parent)
    : QWidget(parent, Qt::Window), context_(std::move(context)), deviceName_(std::move(deviceName)) {
    setObjectName("Device Configuration");
    BuildControls();
    waitBox_ = std::make_unique<WaitBox>(wait_);
}

CDeviceDlg::~CDeviceDlg() {
    if (worker_.joinable()) {
        worker_.join();
    }
    if (marked_) {
        context_.services.model.MarkWindowClosed(deviceName_);
    }
}

void CDeviceDlg::BuildControls() {
    resize(980, 680);
    auto* layout = new QVBoxLayout(this);
    auto* menuBar = new QMenuBar(this);
    layout->setMenuBar(menuBar);
    QMenu* menu = menuBar->addMenu("&Device");

    controls_ = new QWidget(this);
    auto* top = new QHBoxLayout(controls_);
    top->setContentsMargins(0, 0, 0, 0);
    picture_ = new CKSStatic(controls_);
    picture_->setFixedSize(kPictureWidth, kPictureHeight);
    picture_->setToolTip("Right-click on the connectors for detailed information.");
    connect(picture_, &CKSStatic::HelpWanted, this, [this](int help) {
        if (context_.openHelp) {
            context_.openHelp(help);
        }
    });
    top->addWidget(picture_);

    auto* fields = new QGridLayout;
    name_ = new QLineEdit(controls_);
    name_->setMaxLength(kNameLimit);
    name_->setToolTip("User-defined name of the device");
    mac_ = new QLineEdit(controls_);
    mac_->setReadOnly(true);
    mac_->setToolTip("MAC address of the device");
    modelName_ = new QLabel(controls_);
    detection_ = new QComboBox(controls_);
    detection_->addItems({kLocalDetection, kRemoteDetection});
    detection_->setToolTip("The location of the device on network");
    fields->addWidget(new QLabel("Device Name :", controls_), 0, 0);
    fields->addWidget(name_, 0, 1);
    fields->addWidget(new QLabel("MAC Address :", controls_), 1, 0);
    fields->addWidget(mac_, 1, 1);
    fields->addWidget(modelName_, 2, 0, 1, 2);
    fields->addWidget(new QLabel("Detection Type :", controls_), 3, 0);
    fields->addWidget(detection_, 3, 1);
    top->addLayout(fields, 1);

    struct Command {
        const char* text;
        const char* tip;
        void (CDeviceDlg::*run)();
    };
    const Command commands[] = {
        {"Apply Changes", "Apply all the changes to the device", nullptr},
        {"Undo Changes", "Dismiss all the recent changes", &CDeviceDlg::UndoChanges},
        {"Reboot Device", "Reboot the device", nullptr},
        {"Save Settings to a File", "Save the existing device configuration into a file",
         &CDeviceDlg::SaveSettingsToFile},
        {"Load Settings from a File", "Load an already saved configuration file",
         &CDeviceDlg::LoadSettingsFromFile},
        {"Help", "Get help from the online documentation", &CDeviceDlg::ShowHelp},
        {" Close", "Close the window ", nullptr},
    };
    auto* buttons = new QVBoxLayout;
    for (const Command& command : commands) {
        auto* button = new QPushButton(command.text, controls_);
        button->setObjectName(QString(command.text).trimmed());
        button->setToolTip(command.tip);
        button->setAutoDefault(false);
        buttons->addWidget(button);
        std::function<void()> run;
        if (command.run) {
            run = [this, f = command.run] { (this->*f)(); };
        } else if (QString(command.text) == "Apply Changes") {
            run = [this] { ApplyChanges(); };
        } else if (QString(command.text) == "Reboot Device") {
            run = [this] { RebootDevice(); };
        } else {
            run = [this] { close(); };
        }
        connect(button, &QPushButton::clicked, this, run);
        menu->addAction(QString(command.text).trimmed(), this, run);
    }
    top->addLayout(buttons);
    layout->addWidget(controls_);

    sheet_ = new QTabWidget(this);
    layout->addWidget(sheet_, 1);
    wait_ = new QLabel(this);
    wait_->setObjectName("PleaseWait");
    wait_->setAlignment(Qt::AlignCenter);
    wait_->hide();
    layout->addWidget(wait_);

    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, &CDeviceDlg::ShowHelp);

    network_ = new CNetworkSettingsPage(sheet_);
    AddPage(network_);
}

void CDeviceDlg::AddPage(CSettingsPage* page) {
    sheet_->addTab(page, page->Title());
    connect(page, &CSettingsPage::NextPage, this,
            [this] { sheet_->setCurrentIndex(sheet_->currentIndex() + 1); });
    connect(page, &CSettingsPage::PreviousPage, this,
            [this] { sheet_->setCurrentIndex(sheet_->currentIndex() - 1); });
    connect(page, &CSettingsPage::MaximizeWindow, this, [this] {
        OnMessage(kHideChildrenMessage, 0);
        showMaximized();
    });
    connect(page, &CSettingsPage::RestoreWindow, this, [this] {
        showNormal();
        OnMessage(kShowChildrenMessage, 0);
    });
    connect(page, &CSettingsPage::HelpWanted, this, [this](int help) {
        if (context_.openHelp) {
            context_.openHelp(help);
        }
    });
    for (int i = 0; i < sheet_->count(); ++i) {
        static_cast<CSettingsPage*>(sheet_->widget(i))->SetEnds(i == 0, i == sheet_->count() - 1);
    }
}

bool CDeviceDlg::Open() {
    model::CUIStruct& model = context_.services.model;
    {
        auto lock = model.Hold();
        const int index = model.IndexOfName(deviceName_);
        if (index < 0 || !model.Entry(index).IsDevice()) {
            return false;
        }
        working_ = model.Entry(index);
        model.MarkWindowOpen(deviceName_);
        marked_ = true;
    }
    openingIp_ = working_.ipAddress.str();
    rebootPending_ = false;
    SetTitle();
    FillFromEntry();
    askBeforeReboot_ = true;
    show();

    const std::string software = working_.software.str();
    Run(std::string(kPleaseWaitText), [this, software]() -> std::function<void()> {
        const ConfigServices services = WorkerServices();
        ConfigKind kind = ConfigKind::NetworkOnly;
        SettingsRecordSet records;
        if (IsProtocolFirmware(software)) {
            records = ReadProtocolSettings(services, deviceName_);
            kind = records.size() == 2 ? ConfigKind::Protocol : ConfigKind::NetworkOnly;
        } else if (HasWebSettings(software)) {
            records = ReadDeviceSettings(services, deviceName_);
            kind = records.size() >= kFullWebRecordCount ? ConfigKind::WebSettings : ConfigKind::NetworkOnly;
        }
        return [this, kind, records] {
            kind_ = kind;
            BuildPages(kind == ConfigKind::NetworkOnly ? SettingsRecordSet{} : records);
            // The entry's addresses stand over the record's.
            network_->SetAddresses(working_.ipAddress.str(), working_.subnetMask.str(),
                                   working_.gateway.str());
            emit Opened();
        };
    });
    return true;
}

void CDeviceDlg::SetTitle() {
    setWindowTitle(Q(kWindowTitlePrefix + deviceName_));
}

void CDeviceDlg::FillFromEntry() {
    mac_->setText(Q(working_.macAddress.str()));
    name_->setText(Q(working_.name.str()));
    detection_->setEnabled(!working_.macAddress.empty());
    const model::ModelInfo* info = model::FindModel(working_.model.view());
    modelName_->setText(info ? Q(info->longName) : QString(kUnknownModelText));
    picture_->SetPicture(info ? info->largePicture : 0);
    if (context_.picture) {
        picture_->setPixmap(context_.picture(working_.model.view()));
    }
    detection_->setCurrentIndex(working_.detection == model::kDetectionMac ? 0 : 1);
    network_->SetDeviceIp(working_.ipAddress.str());
    network_->SetMode(static_cast<IpMode>(std::clamp(working_.ipState, 0, 2)));
    network_->SetAddresses(working_.ipAddress.str(), working_.subnetMask.str(), working_.gateway.str());
}

int CDeviceDlg::PortCount() const {
    return std::min<int>(model::PortCountOfModel(working_.model.view()), kMaxPorts);
}

void CDeviceDlg::BuildPages(const SettingsRecordSet& records) {
    platform::Prompter* prompter = context_.services.prompter;
    if (kind_ == ConfigKind::WebSettings) {
        network_->Load(records[0]);
        const bool hasSecurity = records.size() > kFullWebRecordCount;
        if (hasSecurity) {
            security_ = new CSecuritySettingsPage(sheet_);
            security_->Load(records[kFullWebRecordCount]);
            AddPage(security_);
        }
        email_ = new CEmailSettingsPage(sheet_);
        email_->Load(records[1]);
        AddPage(email_);
        rfc1006_ = new CIsoOverTcpSettingsPage(prompter, sheet_);
        rfc1006_->SetConnectionCount(PortCount());
        rfc1006_->Load(records[2]);
        AddPage(rfc1006_);
        port_ = new CPortSettingsPage(prompter, sheet_);
        port_->SetPortCount(PortCount());
        port_->SetHasSecurityRecord(hasSecurity);
        port_->Load(records[3]);
        connect(
            port_, &CPortSettingsPage::RestorePortDefaults, this,
            [this] { OnMessage(kRestorePortsMessage, 0); }, Qt::QueuedConnection);
        AddPage(port_);
    } else {
        network_->Load(std::string());
        if (kind_ == ConfigKind::Protocol) {
            protocol_ = new CProtocolSettingsPage(sheet_);
            protocol_->Load(records[kProtocolRecordIndex]);
            AddPage(protocol_);
        }
    }
}

std::vector<CSettingsPage*> CDeviceDlg::LoadedPages() const {
    std::vector<CSettingsPage*> pages;
    for (CSettingsPage* page :
         std::initializer_list<CSettingsPage*>{network_, email_, rfc1006_, port_, security_, protocol_}) {
        if (page && page->IsLoaded()) {
            pages.push_back(page);
        }
    }
    return pages;
}

void CDeviceDlg::Run(const std::string& text, std::function<std::function<void()>()> job) {
    SetBusy(true, text);
    if (worker_.joinable()) {
        worker_.join();
    }
    worker_ = std::thread([this, job = std::move(job)] {
        std::function<void()> then;
        const auto exchange = [&] { then = job(); };
        if (context_.runExchange) {
            context_.runExchange(exchange);
        } else {
            exchange();
        }
        QMetaObject::invokeMethod(
            this,
            [this, then] {
                worker_.join();
                SetBusy(false);
                if (then) {
                    then();
                }
                emit OperationDone();
            },
            Qt::QueuedConnection);
    });
}

void CDeviceDlg::SetBusy(bool busy, const std::string& text) {
    busy_ = busy;
    const QString shown =
        text.empty() || text == kPleaseWaitText ? Q(kPleaseWaitText) : Q(kPleaseWaitText) + "  " + Q(text);
    wait_->setText(shown);
    wait_->setVisible(busy);
    UpdateEnabled();
}

void CDeviceDlg::UpdateEnabled() {
    const bool enabled = !busy_ && !locked_;
    controls_->setEnabled(enabled);
    sheet_->setEnabled(enabled);
    if (QWidget* bar = layout()->menuBar()) {
        bar->setEnabled(enabled);
    }
}

ConfigServices CDeviceDlg::WorkerServices() {
    ConfigServices services = context_.services;
    services.pleaseWait = waitBox_.get();
    return services;
}

void CDeviceDlg::Broadcast() {
    if (context_.hub) {
        context_.hub->Post(kUpdateUiMessage);
    }
}

void CDeviceDlg::RefreshWorkingCopy() {
    auto lock = context_.services.model.Hold();
    const int index = context_.services.model.IndexOfName(deviceName_);
    if (index >= 0) {
        working_ = context_.services.model.Entry(index);
    }
}

FieldSelector& CDeviceDlg::Selector() {
    if (context_.selector) {
        return *context_.selector;
    }
    if (!dialogSelector_) {
        dialogSelector_ = std::make_unique<CQtFieldSelector>(this);
    }
    return *dialogSelector_;
}

bool CDeviceDlg::HasChanges() {
    model::UIEntry entry = working_;
    {
        auto lock = context_.services.model.Hold();
        const int index = context_.services.model.IndexOfName(deviceName_);
        if (index >= 0) {
            entry = context_.services.model.Entry(index);
        }
    }
    const int32_t detection = detection_->currentIndex() == 0 ? model::kDetectionMac : model::kDetectionTcp;
    if (S(name_->text()) != working_.name.str() || network_->IpAddress() != working_.ipAddress.str() ||
        network_->Gateway() != entry.gateway.str() || network_->SubnetMask() != entry.subnetMask.str() ||
        detection != entry.detection) {
        return true;
    }
    if (kind_ == ConfigKind::NetworkOnly) {
        return false;
    }
    for (CSettingsPage* page : LoadedPages()) {
        if (page == network_ && page->StoredRecord().empty()) {
            continue;
        }
        if (Upper(page->BuildRecord()) != Upper(page->StoredRecord())) {
            return true;
        }
    }
    return false;
}

void CDeviceDlg::ApplyChanges(std::function<void()> done) {
    const ConfigServices& services = context_.services;
    model::CUIStruct& model = services.model;
    platform::Prompter* prompter = services.prompter;
    LogAppEvent(services, "Applying changes to device " + Quoted(deviceName_));

    const std::string name = S(name_->text());
    const std::string ip = network_->IpAddress();
    const auto finish = [done] {
        if (done) {
            done();
        }
    };
    if (name != deviceName_ && !model.IsNameFree(name)) {
        if (prompter) {
            prompter->Show("The name you have entered already exists!\t\nPlease enter another name.",
                           "Duplicate Name", PromptIcon::Error);
        }
        name_->setFocus();
        name_->selectAll();
        return finish();
    }
    if (!model.IsIpFree(deviceName_, ip)) {
        if (prompter) {
            prompter->Show("This IP address is assigned to multiple devices!\t\nPlease enter another IP.",
                           "Duplicate IP address", PromptIcon::Error);
        }
        network_->IpField()->setFocus();
        return finish();
    }

    bool changed = false;
    bool addressChanged = false;
    bool byMac = false;
    {
        auto lock = model.Hold();
        const int index = model.IndexOfName(deviceName_);
        if (index < 0) {
            return finish();
        }
        model::UIEntry& e = model.Entry(index);
        const auto copy = [&](model::AddressText& field, const std::string& value, bool address) {
            if (field != value) {
                field = value;
                changed = true;
                addressChanged = addressChanged || address;
            }
        };
        copy(e.ipAddress, ip, true);
        copy(e.subnetMask, network_->SubnetMask(), true);
        copy(e.gateway, network_->Gateway(), true);
        const auto mode = static_cast<int32_t>(network_->Mode());
        if (e.ipState != mode) {
            e.ipState = mode;
            changed = true;
        }
        const int32_t detection =
            detection_->currentIndex() == 0 ? model::kDetectionMac : model::kDetectionTcp;
        if (e.detection != detection) {
            e.detection = detection;
            const bool secured =
                e.status == model::kStatusOnLineSecured || e.status == model::kStatusOnLineTcpSecured;
            if (detection == model::kDetectionMac) {
                e.status = secured ? model::kStatusOnLineSecured : model::kStatusOnLine;
            } else {
                e.status = secured ? model::kStatusOnLineTcpSecured : model::kStatusOnLineTcp;
            }
            changed = true;
        }
        if (e.name != name) {
            e.name = name;
            deviceName_ = e.name.str();
            SetTitle();
            changed = true;
        }
        byMac = e.detection == model::kDetectionMac;
    }

    const std::string newIp = ip;
    // The device still answers at the address it had when the window opened.
    const auto atOpeningIp = [this, newIp](const std::function<int()>& write) {
        model::CUIStruct& m = context_.services.model;
        const auto setIp = [&](const std::string& value) {
            auto lock = m.Hold();
            const int index = m.IndexOfName(deviceName_);
            if (index >= 0) {
                m.Entry(index).ipAddress = value;
            }
        };
        setIp(openingIp_);
        const int result = write();
        setIp(newIp);
        return result;
    };

    if (kind_ == ConfigKind::WebSettings) {
        SettingsRecordSet records(kGroupCount);
        records[0] = network_->BuildRecord();
        records[1] = email_ && email_->IsLoaded() ? email_->BuildRecord() : std::string();
        records[2] = rfc1006_ && rfc1006_->IsLoaded() ? rfc1006_->BuildRecord() : std::string();
        records[3] = port_ && port_->IsLoaded() ? port_->BuildRecord() : std::string();
        ApplyScope scope{.addressChanged = addressChanged,
                         .emailLoaded = email_ && email_->IsLoaded(),
                         .rfc1006Loaded = rfc1006_ && rfc1006_->IsLoaded(),
                         .portLoaded = port_ && port_->IsLoaded(),
                         .securityChanged = false,
                         .portCount = PortCount()};
        if (security_ && security_->IsLoaded()) {
            const std::string record = security_->BuildRecord();
            if (record != security_->StoredRecord() && !security_->StoredRecord().empty()) {
                records[4] = record;
                scope.securityChanged = true;
                rebootPending_ = true;
            }
        }
        const ChangeList keys = ApplyChangeList(scope);
        Run(std::string(kPleaseWaitText), [this, keys, records, atOpeningIp, changed, finish] {
            const ConfigServices workerServices = WorkerServices();
            const int result =
                atOpeningIp([&] { return WriteDeviceSettings(workerServices, deviceName_, keys, records); });
            return std::function<void()>([this, result, records, changed, finish] {
                if (result != 0) {
                    RefreshWorkingCopy();
                    CSettingsPage* pages[] = {network_, email_, rfc1006_, port_, security_};
                    for (std::size_t i = 0; i < records.size(); ++i) {
                        if (!records[i].empty() && pages[i]) {
                            pages[i]->SetStoredRecord(records[i]);
                        }
                    }
                    rebootPending_ = rebootPending_ || result == 2;
                } else if (context_.services.prompter) {
                    context_.services.prompter->Show(kWebApplyFailed, kApplyTitle, PromptIcon::Error);
                }
                if (changed) {
                    Broadcast();
                }
                finish();
            });
        });
        return;
    }

    if (kind_ == ConfigKind::Protocol) {
        SettingsRecordSet records{network_->BuildRecord(), protocol_->BuildRecord()};
        const std::string protocolRecord = records[kProtocolRecordIndex];
        const ChangeList keys = ProtocolChangeList(protocolRecord);
        Run(std::string(kPleaseWaitText), [=, this]() mutable {
            const ConfigServices workerServices = WorkerServices();
            const int result = atOpeningIp(
                [&] { return WriteProtocolSettings(workerServices, deviceName_, keys, records); });
            const bool sendIp = addressChanged && byMac;
            const bool ipSent = sendIp && workerServices.deviceActions &&
                                workerServices.deviceActions->SendIpSettings(deviceName_);
            return std::function<void()>([=, this] {
                platform::Prompter* p = context_.services.prompter;
                if (result != 0) {
                    protocol_->SetStoredRecord(protocolRecord);
                } else if (p) {
                    p->Show(kProtocolApplyFailed, kApplyTitle, PromptIcon::Error);
                }
                if (sendIp && !ipSent) {
                    if (p) {
                        p->Show(kProtocolIpFailed, kApplyTitle, PromptIcon::Error);
                    }
                } else {
                    rebootPending_ = rebootPending_ || ipSent;
                    RefreshWorkingCopy();
                }
                Broadcast();
                finish();
            });
        });
        return;
    }

    if (!changed) {
        return finish();
    }
    Run(std::string(kPleaseWaitText), [=, this] {
        const bool sendIp = addressChanged && byMac;
        const bool ipSent = sendIp && context_.services.deviceActions &&
                            context_.services.deviceActions->SendIpSettings(deviceName_);
        return std::function<void()>([=, this] {
            if (sendIp && ipSent) {
                rebootPending_ = true;
            } else if (sendIp && context_.services.prompter) {
                context_.services.prompter->Show(kIpFailed, kApplyTitle, PromptIcon::Error);
            }
            RefreshWorkingCopy();
            Broadcast();
            finish();
        });
    });
}

void CDeviceDlg::UndoChanges() {
    name_->setText(Q(working_.name.str()));
    network_->SetMode(static_cast<IpMode>(std::clamp(working_.ipState, 0, 2)));
    detection_->setCurrentIndex(working_.detection == model::kDetectionMac ? 0 : 1);
    if (kind_ == ConfigKind::NetworkOnly) {
        network_->SetAddresses(working_.ipAddress.str(), working_.subnetMask.str(), working_.gateway.str());
        return;
    }
    for (CSettingsPage* page : LoadedPages()) {
        page->ShowStored();
    }
}

void CDeviceDlg::RebootDevice(std::function<void()> done) {
    Reboot(askBeforeReboot_, std::move(done));
}

void CDeviceDlg::RebootWithoutAsking(std::function<void()> done) {
    askBeforeReboot_ = false;
    Reboot(false, std::move(done));
}

void CDeviceDlg::Reboot(bool ask, std::function<void()> done) {
    platform::Prompter* prompter = context_.services.prompter;
    if (ask && prompter &&
        prompter->Ask(kRebootQuestion, "Confirm Reboot", PromptIcon::Question, PromptButtons::YesNo) !=
            PromptAnswer::Yes) {
        if (done) {
            done();
        }
        return;
    }
    rebootPending_ = false;
    const bool overWeb =
        kind_ == ConfigKind::WebSettings && (working_.security & model::kSecurityPlainReset) != 0;
    const std::string opening = openingIp_;
    Run(std::string(kPleaseWaitText), [this, overWeb, opening, ask, done] {
        model::CUIStruct& m = context_.services.model;
        const auto entryIp = [&]() {
            auto lock = m.Hold();
            const int index = m.IndexOfName(deviceName_);
            return index >= 0 ? m.Entry(index).ipAddress.str() : std::string();
        };
        const auto setIp = [&](const std::string& value) {
            auto lock = m.Hold();
            const int index = m.IndexOfName(deviceName_);
            if (index >= 0) {
                m.Entry(index).ipAddress = value;
            }
        };
        bool ok = false;
        std::string newOpening = opening;
        if (overWeb) {
            const std::string own = entryIp();
            setIp(opening);
            ok = ResetDeviceOverWeb(WorkerServices(), deviceName_) != 0;
            if (ok) {
                setIp(own);
                newOpening = own;
            }
        } else {
            ok =
                context_.services.deviceActions && context_.services.deviceActions->RebootDevice(deviceName_);
            if (ok) {
                newOpening = entryIp();
            } else {
                setIp(opening);
            }
        }
        return std::function<void()>([this, ok, newOpening, ask, done] {
            openingIp_ = newOpening;
            if (!ok && ask && context_.services.prompter) {
                context_.services.prompter->Show(kRebootFailed, "Reboot Device", PromptIcon::Error);
            }
            Broadcast();
            LogAppEvent(context_.services, "Rebooting device " + Quoted(deviceName_));
            askBeforeReboot_ = true;
            if (done) {
                done();
            }
        });
    });
}

void CDeviceDlg::RestorePortDefaults() {
    if (DeviceUrl(context_.services, deviceName_).empty()) {
        return;
    }
    Run(std::string(kRestoringDefaultsText), [this] {
        const bool ok = ::ks::config::RestorePortDefaults(WorkerServices(), deviceName_);
        if (ok) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kRestoreSettleMs));
        }
        return std::function<void()>([this, ok] {
            if (!ok) {
                return;
            }
            RebootWithoutAsking([this] {
                LogAppEvent(context_.services, "Rebooting device " + Quoted(deviceName_));
                LogAppEvent(context_.services,
                            "Closing device configuration window for " + Quoted(deviceName_));
                FinishClosing();
            });
        });
    });
}

void CDeviceDlg::ShowHelp() {
    if (context_.openHelp) {
        context_.openHelp(kHelpDeviceWindow);
    }
}

SettingsRecordSet CDeviceDlg::PageRecords() {
    if (kind_ == ConfigKind::Protocol) {
        return {std::string(), protocol_->BuildRecord()};
    }
    if (kind_ != ConfigKind::WebSettings) {
        return {};
    }
    SettingsRecordSet records;
    for (CSettingsPage* page :
         std::initializer_list<CSettingsPage*>{network_, email_, rfc1006_, port_, security_}) {
        records.push_back(page && page->IsLoaded() ? page->BuildRecord() : std::string());
    }
    return records;
}

void CDeviceDlg::SaveSettingsToFile() {
    std::string path;
    if (context_.chooseFile) {
        path = context_.chooseFile(true);
    } else {
        QFileDialog dialog(this, "Save Settings As...", QString(), kFileFilter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix("bvc");
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            path = S(dialog.selectedFiles().first());
        }
    }
    if (path.empty()) {
        return;
    }
    WindowSettings settings{.deviceName = deviceName_,
                            .kind = kind_,
                            .records = PageRecords(),
                            .ipAddress = network_->IpAddress(),
                            .subnetMask = network_->SubnetMask(),
                            .gateway = network_->Gateway(),
                            .portCount = PortCount()};
    SaveWindowSettingsToFile(context_.services, Selector(), settings, path);
}

void CDeviceDlg::LoadSettingsFromFile() {
    std::string path;
    if (context_.chooseFile) {
        path = context_.chooseFile(false);
    } else {
        QFileDialog dialog(this, "Please select a Configuration File...", QString(), kFileFilter);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix("bvc");
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            path = S(dialog.selectedFiles().first());
        }
    }
    if (path.empty()) {
        return;
    }
    SettingsRecordSet pageRecords;
    if (!LoadWindowSettingsFromFile(context_.services, Selector(), deviceName_, kind_, path, pageRecords)) {
        return;
    }
    if (kind_ == ConfigKind::WebSettings) {
        CSettingsPage* pages[] = {network_, email_, rfc1006_, port_, security_};
        for (std::size_t i = 0; i < pageRecords.size() && i < std::size(pages); ++i) {
            if (pages[i] && pages[i]->IsLoaded() && !pageRecords[i].empty()) {
                pages[i]->ShowRecord(pageRecords[i]);
            }
        }
    } else if (kind_ == ConfigKind::Protocol && pageRecords.size() > kProtocolRecordIndex) {
        protocol_->ShowRecord(pageRecords[kProtocolRecordIndex]);
    } else {
        RefreshWorkingCopy();
        auto lock = context_.services.model.Hold();
        const int index = context_.services.model.IndexOfName(deviceName_);
        if (index >= 0) {
            const model::UIEntry& e = context_.services.model.Entry(index);
            network_->SetAddresses(e.ipAddress.str(), e.subnetMask.str(), e.gateway.str());
        }
    }
    AnnounceWindowLoad(context_.services, path);
}

void CDeviceDlg::OnMessage(const QString& message, qintptr) {
    if (message == kHideChildrenMessage) {
        ShowChildren(false);
    } else if (message == kShowChildrenMessage) {
        ShowChildren(true);
    } else if (message == Q(kLockMessage)) {
        locked_ = true;
        UpdateEnabled();
    } else if (message == Q(kUnlockMessage)) {
        locked_ = false;
        UpdateEnabled();
    } else if (message == Q(model::kUpdateWindowNameMessage)) {
        // The entry may have been renamed: it is found again by its MAC address.
        auto lock = context_.services.model.Hold();
        const int index = working_.macAddress.empty()
                              ? context_.services.model.IndexOfName(deviceName_)
                              : context_.services.model.IndexOfMac(working_.macAddress.view());
        if (index >= 0) {
            const std::string name = context_.services.model.Entry(index).name.str();
            deviceName_ = name;
            working_.name = name;
            name_->setText(Q(name));
            SetTitle();
        }
    } else if (message == kRestorePortsMessage) {
        RestorePortDefaults();
    }
}

void CDeviceDlg::ShowChildren(bool show) {
    controls_->setVisible(show);
}

void CDeviceDlg::Flash() {
    show();
    raise();
    activateWindow();
    QApplication::alert(this);
}

void CDeviceDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            event->accept();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void CDeviceDlg::closeEvent(QCloseEvent* event) {
    if (closing_) {
        emit Closed(Q(deviceName_));
        event->accept();
        return;
    }
    event->ignore();
    if (!busy_) {
        StartClosing();
    }
}

void CDeviceDlg::StartClosing() {
    const model::ConsoleSettings* settings = context_.services.settings;
    platform::Prompter* prompter = context_.services.prompter;
    const auto afterQuestion = [this] {
        if (rebootPending_) {
            RebootWithoutAsking([this] { FinishClosing(); });
        } else {
            FinishClosing();
        }
    };
    if (settings && settings->askOnExit2 != 0 && prompter && HasChanges()) {
        switch (
            prompter->Ask(kCloseQuestion, kCloseTitle, PromptIcon::Question, PromptButtons::YesNoCancel)) {
            case PromptAnswer::Cancel:
                return;
            case PromptAnswer::Yes:
                ApplyChanges(afterQuestion);
                return;
            default:
                break;
        }
    }
    afterQuestion();
}

void CDeviceDlg::FinishClosing() {
    LogAppEvent(context_.services, "Closing device configuration window for " + Quoted(deviceName_));
    closing_ = true;
    // Not from inside the close event that asked: a close there is ignored.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

}  // namespace ks::config::ui
