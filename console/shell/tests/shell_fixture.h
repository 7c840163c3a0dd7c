// The console's windows on a fixture session and a fake device link, offscreen: the Qt application of the
// test program and the fixture that starts the console.
#pragma once

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "fake_link.h"
#include "ks_plus_app.h"
#include "ks_plus_doc.h"
#include "main_frame.h"
#include "model/log_viewer.h"
#include "platform/settings_store.h"
#include "right_view.h"
#include "versioned_link.h"

namespace ks::shell::testing {

// Makes the test program's one QApplication before any test runs and destroys it after all have
// run; offscreen unless the caller chose a platform.
class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        // Static, because QApplication keeps references to argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "ksplus";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

  private:
    std::unique_ptr<QApplication> app_;
};
// An inline variable in a header: one registration per program, however many test files include
// it.
[[maybe_unused]] inline const auto* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// A device row with a fixed subnet mask and gateway, found by MAC; the model and software default
// to what most fixture devices share.
inline model::UIEntry Device(std::string name, std::string parent, std::string mac, std::string ip,
                             int32_t status, std::string modelName = "VRX-4P (DB9)",
                             std::string software = "Ravelink 3.07") {
    model::UIEntry e;
    e.name = name;
    e.parent = parent;
    e.macAddress = mac;
    e.ipAddress = ip;
    e.subnetMask = "255.255.254.0";
    e.gateway = "198.18.0.1";
    e.status = status;
    e.model = modelName;
    e.software = software;
    e.isFolder = 0;
    e.inUse = 1;
    e.detection = model::kDetectionMac;
    return e;
}

// Only name, parent and the folder and in-use flags are set; the default parent "ROOT" puts the
// folder at the top.
inline model::UIEntry Folder(std::string name, std::string parent = "ROOT") {
    model::UIEntry e;
    e.name = name;
    e.parent = parent;
    e.isFolder = 1;
    e.inUse = 1;
    return e;
}

// A session of two folders and five devices, saved as the default session, and the console started on it
// without splash, bus or screen boxes.
class ShellTest : public model::testing::TempFolderTest {
  protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // Start-up refuses a library path with no file behind it, so a file with some content is
        // written there.
        libraryFile_ = root_ / "libkslib.so.1";
        std::ofstream(libraryFile_) << "library";
        model::CUIStruct fixture;
        fixture.Replace({Folder("Plant"), Folder("Line 2", "Plant"),
                         Device("Press", "Plant", "00:C0:4E:07:00:01", "198.18.0.11", model::kStatusOnLine),
                         Device("Mixer", "Plant", "00:C0:4E:07:00:02", "198.18.0.12", model::kStatusOffLine),
                         Device("Alpha", "ROOT", "00:C0:4E:09:00:03", "198.18.0.20", model::kStatusOnLineTcp,
                                "VRX-4P (RJ45)", "Ravelink 3.10"),
                         Device("Bravo", "ROOT", "00:C0:4E:07:00:04", "198.18.0.20", model::kStatusOffLine),
                         Device("Charlie", "ROOT", "00:C0:4E:07:00:05", "255.255.255.255",
                                model::kStatusOnLine, "VRX-4P (DB9)", "Ravelink 3.09")});
        // KSPDefSes.kss in the data folder is the session the console loads at start.
        model::SessionFiles(Data()).SaveSession(fixture, Data() / "KSPDefSes.kss", false);
        // Logging on, into KSPLog.ksl in the data folder, the file LogText reads.
        WriteSetting("Enable Logging", "1");
        WriteSetting("Log Filename", (Data() / "KSPLog.ksl").string());
    }
    void TearDown() override {
        // The console goes first, so its files are closed before the temporary folder is removed.
        app_.reset();
        TempFolderTest::TearDown();
    }
    static void WriteSetting(std::string_view name, std::string_view value) {
        // ASSERT_TRUE in a void helper returns from the helper only; the calling test goes on.
        auto key = platform::SettingsKey::OpenOrCreate(model::kSettingsKeyPath);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->Write(name, value));
    }
    bool Start() {
        // false keeps this console off the bus. Start may run again after an exit, replacing app_;
        // frame_ is null when InitInstance refuses.
        app_ = std::make_unique<CKSPlusApp>(link_, fake_, libraryFile_, &prompter_, false);
        const bool started = app_->InitInstance({"ksplus", "--no-splash"});
        frame_ = app_->Frame();
        return started;
    }
    CMainFrame& Frame() { return *frame_; }
    CKSPlusDoc& Doc() { return app_->Doc(); }
    // Reads the list's top-level rows in the order shown, so it follows sorting.
    QStringList Column(int column) {
        QStringList out;
        for (int i = 0; i < Frame().List()->topLevelItemCount(); ++i) {
            out << Frame().List()->topLevelItem(i)->text(column);
        }
        return out;
    }
    // Rows are matched by first-column text; names not in the list are ignored.
    void SelectRows(const QStringList& names) {
        CRightView* list = Frame().List();
        list->clearSelection();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            if (names.contains(list->topLevelItem(i)->text(0))) {
                list->topLevelItem(i)->setSelected(true);
            }
        }
    }
    // The whole log, through an empty filter, from offset 0.
    std::string LogText() { return model::BuildViewerText(Data() / "KSPLog.ksl", model::ViewerFilter{}, 0); }

    model::testing::FakeLink fake_;
    VersionedLink link_{fake_};
    platform::RecordingPrompter prompter_;
    std::filesystem::path libraryFile_;
    std::unique_ptr<CKSPlusApp> app_;
    // Kept apart from app_ so a test can point it at a frame it made itself, as the unshown one in
    // the poll test.
    CMainFrame* frame_ = nullptr;
};

}  // namespace ks::shell::testing
