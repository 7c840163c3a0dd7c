// The configuration window offscreen against simulated devices over real HTTP and HTTPS in the lab. The
// admin-protocol steps (IP settings over MAC, reboots) are recorded by the fixture's device actions.
#include "device_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "config/config_file.h"
#include "config/settings_keys.h"
#include "config/window_rules.h"
#include "config_lab_fixture.h"
#include "device_windows.h"
#include "model/console_services.h"
#include "model/device_status.h"
#include "network_page.h"
#include "port_page.h"
#include "qt_environment.h"
#include "rfc1006_page.h"
#include "security_page.h"

namespace ks::config::ui {
namespace {

using config::testing::LabConfigTest;
using config::testing::LabDevice;
using nlohmann::json;

// A32: 32 ports over HTTP; B8: 8 ports secured (HTTPS); C4: 4 ports without a security record; N1: firmware
// without web settings.
const char* kFleet = R"({"devices": [
    {"mac": "00:C0:4E:12:00:01", "software": "Streamhold 3.12", "security": 0, "lab_address": "198.18.1.10",
     "ip": {"address": "198.18.1.10", "mask": "255.255.255.0", "gateway": "198.18.1.1"}},
    {"mac": "00:C0:4E:08:00:02", "software": "Streamhold 3.12", "security": 4, "lab_address": "198.18.1.11",
     "ip": {"address": "198.18.1.11", "mask": "255.255.255.0", "gateway": "198.18.1.1"}},
    {"mac": "00:C0:4E:07:00:03", "software": "Ravelink 3.09", "security": 0, "lab_address": "198.18.1.12",
     "web": {"security_record": false},
     "ip": {"address": "198.18.1.12", "mask": "255.255.255.0", "gateway": "198.18.1.1"}},
    {"mac": "00:C0:4E:15:00:04", "software": "Firmware 2.00", "security": 0, "lab_address": "198.18.1.13",
     "ip": {"address": "198.18.1.13", "mask": "255.255.255.0", "gateway": "198.18.1.1"}}]})";

// Each device pairs with the kFleet entry of the same MAC; B8 alone expects the secured on-line
// status.
constexpr LabDevice kA{"A32",         "00:C0:4E:12:00:01",  "VRX-32P",
                       "198.18.1.10", model::kStatusOnLine, "Streamhold 3.12"};
constexpr LabDevice kB{"B8",          "00:C0:4E:08:00:02",         "VRX-8P (DB9)",
                       "198.18.1.11", model::kStatusOnLineSecured, "Streamhold 3.12"};
constexpr LabDevice kC{"C4",          "00:C0:4E:07:00:03",  "VRX-4P (DB9)",
                       "198.18.1.12", model::kStatusOnLine, "Ravelink 3.09"};
constexpr LabDevice kN{"N1",          "00:C0:4E:15:00:04",  "VRX-1P (5V)",
                       "198.18.1.13", model::kStatusOnLine, "Firmware 2.00"};

// Records the messages posted to the hub, ignoring the second argument; Count tells how many equal
// `message`. The mutex lets posts come from threads other than the test's.
class RecordingHub : public model::MessageHub {
  public:
    void Post(std::string_view message, intptr_t) override {
        std::lock_guard lock(mutex_);
        posted_.emplace_back(message);
    }
    int Count(std::string_view message) const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(posted_.begin(), posted_.end(), message));
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> posted_;
};

// Upper bound of 30 seconds for each wait of the tests.
constexpr int kWaitMs = 30000;

class DeviceDlgLab : public LabConfigTest {
  protected:
    void SetUp() override {
        StartLab(kFleet, {kA, kB, kC, kN});
        // The window registry exists only when the lab started; a skipped test has none.
        if (!IsSkipped() && !HasFatalFailure()) {
            windows_ = std::make_unique<CDeviceWindows>(Context());
        }
    }
    void TearDown() override {
        // The windows go first, while the lab they talk to still runs.
        windows_.reset();
        LabConfigTest::TearDown();
    }

    DeviceWindowContext Context() {
        // Without a please-wait hook or pictures; each exchange runs inside the lab's host, and
        // the file chooser returns file_ whatever its flag is.
        DeviceWindowContext context{
            .services = {.model = model_,
                         .http = http_,
                         .pleaseWait = nullptr,
                         .prompter = &prompter_,
                         .log = &log_,
                         .settings = &settings_,
                         .deviceActions = &actions_,
                         .webPort = std::nullopt},
            .hub = &hub_,
            .picture = {},
            .openHelp = {},
            .runExchange = [this](const std::function<void()>& exchange) { lab_.RunInHost(exchange); },
            .selector = &selector_,
            .chooseFile = [this](bool) { return file_.string(); }};
        return context;
    }

    // Opens the device's window and waits until its pages are shown.
    CDeviceDlg* OpenWindow(const LabDevice& d) {
        CDeviceDlg* window = windows_->Open(d.name);
        if (!window) {
            ADD_FAILURE() << "no window for " << d.name;
            return nullptr;
        }
        // Checks the opening state right away: busy, sheet disabled, "Please Wait ..." shown. A
        // window that never stops reading fails the last check but is still returned.
        EXPECT_TRUE(window->IsBusy());
        EXPECT_FALSE(window->Sheet()->isEnabled());
        EXPECT_TRUE(window->WaitText()->text().startsWith("Please Wait ..."));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->IsBusy(); }, kWaitMs));
        return window;
    }
    // Runs a command that goes to the device and waits for its end.
    template <typename F>
    void RunAndWait(CDeviceDlg* window, F command) {
        // The command gets a callback that sets `done`; the wait needs both the callback and an
        // idle window.
        bool done = false;
        command([&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done && !window->IsBusy(); }, kWaitMs));
    }
    bool Closed(const LabDevice& d) {
        return QTest::qWaitFor([&] { return windows_->Find(d.name) == nullptr; }, kWaitMs);
    }

    // Counts the prompts of `title`, whatever their answer.
    int Asked(const std::string& title) const {
        return static_cast<int>(std::count_if(prompter_.entries.begin(), prompter_.entries.end(),
                                              [&](const auto& e) { return e.title == title; }));
    }
    std::vector<std::string> PageTitles(CDeviceDlg* window) const {
        std::vector<std::string> titles;
        for (int i = 0; i < window->Sheet()->count(); ++i) {
            titles.push_back(window->Sheet()->tabText(i).toStdString());
        }
        return titles;
    }

    RecordingHub hub_;
    std::function<void(FieldTree&)> choose_;
    // Forwards each selection to choose_, which a test sets before a save or load; while it is
    // empty the tree is left as built.
    config::testing::ScriptedSelector selector_{[this](FieldTree& tree) {
        if (choose_) {
            choose_(tree);
        }
    }};
    std::filesystem::path file_;
    std::unique_ptr<CDeviceWindows> windows_;
};

TEST_F(DeviceDlgLab, NetworkOnlyDeviceSendsItsAddressOverTheAdminProtocolAndRebootsOnClose) {
    CDeviceDlg* window = OpenWindow(kN);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Kind(), ConfigKind::NetworkOnly);
    EXPECT_EQ(PageTitles(window), std::vector<std::string>{"Network Settings"});
    EXPECT_EQ(window->windowTitle().toStdString(), "Configure Device : N1");
    EXPECT_TRUE(Entry(kN.name).windowOpen);

    window->NetworkPage()->IpField()->setText("198.18.1.99");
    RunAndWait(window, [&](auto done) { window->ApplyChanges(done); });
    // The new address goes to the device by the admin protocol, and the model's entry takes it at
    // once.
    EXPECT_EQ(actions_.ipSettings, std::vector<std::string>{kN.name});
    EXPECT_EQ(Entry(kN.name).ipAddress, "198.18.1.99");
    EXPECT_EQ(window->OpeningIp(), kN.ip);  // the device answers at its old address until it reboots
    EXPECT_TRUE(window->IsRebootPending());
    // The address change broadcasts one UI update.
    EXPECT_EQ(hub_.Count(kUpdateUiMessage), 1);

    // Closing reboots the device without asking for confirmation or about closing the window.
    window->close();
    ASSERT_TRUE(Closed(kN));
    EXPECT_EQ(actions_.reboots, std::vector<std::string>{kN.name});
    EXPECT_EQ(Asked("Confirm Reboot"), 0);
    EXPECT_EQ(Asked("Close Window ..."), 0);
    EXPECT_FALSE(Entry(kN.name).windowOpen);
    EXPECT_TRUE(Logged("Closing device configuration window for \"N1\""));
}

TEST_F(DeviceDlgLab, NoSecurityRecordNoSecurityPageAndFourPortsWithoutFourWireModes) {
    CDeviceDlg* window = OpenWindow(kC);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Kind(), ConfigKind::WebSettings);
    EXPECT_EQ(PageTitles(window), (std::vector<std::string>{"Network Settings", "Email Settings",
                                                            "RFC1006 Settings", "Port Settings"}));
    CPortSettingsPage* port = window->PortPage();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->PortList()->count(), 4);
    EXPECT_EQ(port->PortList()->itemText(3), "Port 4");
    // Key "41" is the port's mode control; this four-port device offers no four-wire modes.
    auto* mode = static_cast<QComboBox*>(port->Control("41"));
    QStringList modes;
    for (int i = 0; i < mode->count(); ++i) {
        modes << mode->itemText(i);
    }
    EXPECT_EQ(modes, (QStringList{"RS-232", "RS-422", "RS-485"}));
    EXPECT_TRUE(port->FactoryDefaultButton()->isHidden());

    // Undo puts back the name and the page's stored record.
    window->NameEdit()->setText("renamed");
    static_cast<QComboBox*>(port->Control("41"))->setCurrentText("RS-485");
    EXPECT_TRUE(window->HasChanges());
    // Undo puts back both the name and the combo, and nothing counts as changed afterwards.
    window->UndoChanges();
    EXPECT_EQ(window->NameEdit()->text(), kC.name);
    EXPECT_EQ(static_cast<QComboBox*>(port->Control("41"))->currentText(), "RS-232");
    EXPECT_FALSE(window->HasChanges());

    // Neither Enter nor Escape applies or closes.
    QTest::keyClick(window, Qt::Key_Escape);
    QTest::keyClick(window, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->IsBusy());
    EXPECT_EQ(windows_->Find(kC.name), window);
}

TEST_F(DeviceDlgLab, ApplyWithoutChangesWritesEveryGroupAndDoesNotBroadcast) {
    // Values the device reports when it is read, so Apply can be checked to send them back as
    // read.
    Set(kA, {{"web", {{"settings", {{"42_17", "57600"}, {"21", "relay"}}}}}});
    CDeviceDlg* window = OpenWindow(kA);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->SecurityPage(), nullptr);
    EXPECT_FALSE(window->HasChanges());

    // Apply without edits still writes every group of ApplyChangeList for a 32-port device with
    // email, RFC1006 and port records loaded.
    RunAndWait(window, [&](auto done) { window->ApplyChanges(done); });
    const auto written = Written(kA);
    std::set<std::string> keys;
    std::map<std::string, std::string> values;
    for (const auto& [key, value] : written) {
        keys.insert(key);
        values[key] = value;
    }
    const ChangeList expected =
        ApplyChangeList({.emailLoaded = true, .rfc1006Loaded = true, .portLoaded = true, .portCount = 32});
    EXPECT_EQ(keys, std::set<std::string>(expected.begin(), expected.end()));
    EXPECT_EQ(written.size(), expected.size());
    // Neither key "10" nor the security switch A0 is among the written keys.
    EXPECT_EQ(keys.count("10"), 0u);
    EXPECT_EQ(keys.count("A0"), 0u);
    EXPECT_EQ(values["42_17"], "57600");  // what was read goes back unchanged
    EXPECT_EQ(values["21"], "relay");
    EXPECT_EQ(Get(kA)["web"]["settings"]["42_17"], "57600");
    // Nothing changed, so no UI update is broadcast and no reboot waits.
    EXPECT_EQ(hub_.Count(kUpdateUiMessage), 0);
    EXPECT_FALSE(window->IsRebootPending());
    EXPECT_TRUE(prompter_.entries.empty());
}

TEST_F(DeviceDlgLab, SecurityChangeOverHttpsRebootsOnClose) {
    CDeviceDlg* window = OpenWindow(kB);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->SecurityPage(), nullptr);
    auto* telnet = window->SecurityPage()->findChild<QCheckBox*>("A0");
    ASSERT_NE(telnet, nullptr);
    // Telnet is flipped from whatever the device reported.
    telnet->setChecked(!telnet->isChecked());
    EXPECT_TRUE(window->HasChanges());
    RunAndWait(window, [&](auto done) { window->ApplyChanges(done); });
    EXPECT_TRUE(window->IsRebootPending());
    const auto written = Written(kB);
    std::map<std::string, std::string> values(written.begin(), written.end());
    // A4 goes out as well, though only A0 changed: the whole security record is written.
    EXPECT_EQ(values.count("A4"), 1u);
    EXPECT_EQ(values["A0"], telnet->isChecked() ? "1" : "0");
    // After Apply the sent record is the stored one, so nothing counts as changed.
    EXPECT_FALSE(window->HasChanges());

    window->close();
    ASSERT_TRUE(Closed(kB));
    EXPECT_EQ(actions_.reboots, std::vector<std::string>{kB.name});
    EXPECT_EQ(Asked("Confirm Reboot"), 0);
}

TEST_F(DeviceDlgLab, PortEditsSurviveASwitchAndCloneKeepsListenPorts) {
    Set(kA, {{"web", {{"settings", {{"4E_05", "5005"}, {"6D_07", "7007"}}}}}});
    CDeviceDlg* window = OpenWindow(kA);
    ASSERT_NE(window, nullptr);
    CPortSettingsPage* port = window->PortPage();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->PortList()->count(), 32);
    auto* mode = static_cast<QComboBox*>(port->Control("41"));
    mode->setCurrentText("RS-422");
    // Switching to port 2 shows port 2's mode; back on port 1 the unapplied RS-422 is still there.
    port->SetCurrentPort(2);
    EXPECT_NE(mode->currentText(), "RS-422");
    port->SetCurrentPort(1);
    EXPECT_EQ(mode->currentText(), "RS-422");

    port->SetCurrentPort(3);
    mode->setCurrentText("RS-485");
    // With port 3 at RS-485 and box "40" checked, Apply must leave RS-485 on all 32 ports; a port
    // without the key counts as RS-232.
    static_cast<QCheckBox*>(port->Control("40"))->setChecked(true);
    RunAndWait(window, [&](auto done) { window->ApplyChanges(done); });
    const json settings = Get(kA)["web"]["settings"];
    for (int n = 1; n <= 32; ++n) {
        EXPECT_EQ(settings.value(PortKey("41", n), std::string("RS-232")), "RS-485") << n;
    }
    // The listen ports set up for ports 5 and 7 survive the clone.
    EXPECT_EQ(settings.value("4E_05", std::string()), "5005");
    EXPECT_EQ(settings.value("6D_07", std::string()), "7007");
}

TEST_F(DeviceDlgLab, TwoWindowsSideBySideWhileTheModelIsPolled) {
    std::atomic<bool> polling{true};
    // Takes the model's lock over and over, as a poll cycle does, while both windows read.
    std::thread poller([&] {
        // A poll cycle's worth of changes to the shared entries, over and over.
        while (polling) {
            auto lock = model_.Hold();
            for (const LabDevice& d : {kA, kB, kC, kN}) {
                model_.SetStatus(d.name, d.status);
            }
        }
    });
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // Ticks show that the event loop kept running during both reads.
    timer.start(10);
    CDeviceDlg* a = windows_->Open(kA.name);
    CDeviceDlg* b = windows_->Open(kB.name);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // A second Open of the same device returns its existing window.
    EXPECT_EQ(windows_->Open(kA.name), a);  // one window per device
    EXPECT_TRUE(a->IsBusy() && b->IsBusy());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !a->IsBusy() && !b->IsBusy(); }, kWaitMs));
    polling = false;
    poller.join();
    EXPECT_GT(ticks, 0);  // the event loop kept running while both windows read their devices
    // Both devices show five pages.
    EXPECT_EQ(PageTitles(a).size(), 5u);
    EXPECT_EQ(PageTitles(b).size(), 5u);
    EXPECT_TRUE(a->isVisible() && b->isVisible());
}

TEST_F(DeviceDlgLab, ListenPortCheckOnFocusLoss) {
    CDeviceDlg* window = OpenWindow(kC);
    ASSERT_NE(window, nullptr);
    CIsoOverTcpSettingsPage* page = window->Rfc1006Page();
    ASSERT_NE(page, nullptr);
    window->Sheet()->setCurrentWidget(page);
    window->activateWindow();
    page->ListenPort()->setFocus();
    // "80a" is not a port number; moving the focus to the name field triggers the check.
    page->ListenPort()->setText("80a");
    window->NameEdit()->setFocus();
    // One error prompt with kErrorTitle, and the field keeps the text as typed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Asked(kErrorTitle) == 1; }, kWaitMs));
    EXPECT_EQ(prompter_.entries.back().text, kListenPortError);
    EXPECT_EQ(page->ListenPort()->text(), "80a");  // not corrected
}

TEST_F(DeviceDlgLab, SaveThePagesAndLoadThemIntoAnotherWindow) {
    file_ = File("a32.bvc");
    CDeviceDlg* a = OpenWindow(kA);
    ASSERT_NE(a, nullptr);
    // An edit not yet applied is saved as the page shows it.
    a->PortPage()->SetCurrentPort(2);
    static_cast<QComboBox*>(a->PortPage()->Control("42"))->setCurrentText("38400");
    // Every field is selected for the save.
    choose_ = [](FieldTree& tree) { SetChecked(tree, tree.root, true); };
    a->SaveSettingsToFile();
    ASSERT_EQ(prompter_.entries.size(), 1u);
    EXPECT_EQ(prompter_.entries[0].text, "Current configuration was saved to the selected file.");
    // The file holds port 2's baud rate under "Port 02 Settings", so unapplied edits reach the
    // file.
    EXPECT_EQ(ConfigFile(file_).ReadValue("Port 02 Settings", "Baud Rate"), "38400");
    EXPECT_EQ(ConfigFile(file_).ReadValue("Device ID", "Device Name"), kA.name);

    CDeviceDlg* c = OpenWindow(kC);
    ASSERT_NE(c, nullptr);
    // Only port 2's baud rate is taken from the file.
    choose_ = [](FieldTree& tree) { SetChecked(tree, *FindLeaf(tree, "42_02"), true); };
    c->LoadSettingsFromFile();
    EXPECT_EQ(selector_.lastTree.title, kLoadSelectionTitle);
    EXPECT_EQ(prompter_.entries.back().text, "The selected fields are updated.\t");
    CPortSettingsPage* port = c->PortPage();
    // Loading leaves the window on port 1; port 2 must be selected to see the loaded rate.
    EXPECT_EQ(port->CurrentPort(), 1);
    port->SetCurrentPort(2);
    EXPECT_EQ(static_cast<QComboBox*>(port->Control("42"))->currentText(), "38400");
    EXPECT_TRUE(c->HasChanges());
    EXPECT_TRUE(Written(kC).empty());  // nothing goes to the device before Apply

    // Choosing nothing gives the "no fields" message instead of an update.
    choose_ = [](FieldTree&) {};
    c->LoadSettingsFromFile();
    EXPECT_EQ(prompter_.entries.back().text, "You didn't select any fields!\t");
}

TEST_F(DeviceDlgLab, RestorePortDefaultsRebootsAndClosesTheWindow) {
    CDeviceDlg* window = OpenWindow(kB);
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(window->PortPage()->FactoryDefaultButton()->isHidden());
    // The Yes answer is queued before the click, for the factory default confirmation.
    prompter_.answers.push_back(platform::PromptAnswer::Yes);
    QTest::mouseClick(window->PortPage()->FactoryDefaultButton(), Qt::LeftButton);
    EXPECT_EQ(prompter_.entries.back().title, kFactoryDefaultTitle);
    // The window turns busy with the restore text, then closes by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->IsBusy(); }, kWaitMs));
    EXPECT_TRUE(window->WaitText()->text().contains("Restoring Factory Default Settings"));
    ASSERT_TRUE(Closed(kB));
    // The device saw one restore and one reboot, and the model marks the window closed.
    EXPECT_EQ(Web(kB)["restores"], 1);
    EXPECT_EQ(actions_.reboots, std::vector<std::string>{kB.name});
    EXPECT_TRUE(Logged("Port settings for \"B8\" is set to Factory Default settings"));
    EXPECT_FALSE(Entry(kB.name).windowOpen);
}

}  // namespace
}  // namespace ks::config::ui
