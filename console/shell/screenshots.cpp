// ksplus_screenshots FOLDER: the main window on a small fixture session and each dialog, rendered offscreen
// to PNG files in FOLDER (for looking at the layout).
// ksplus_screenshots --session FOLDER: only the main window, on the default session of the data folder and
// the settings the environment names (for the README's picture of the demo network), as
// FOLDER/main-window.png.
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "about_dlg.h"
#include "edit_note_dlg.h"
#include "ks_plus_app.h"
#include "ks_plus_doc.h"
#include "log_settings_dlg.h"
#include "log_view_dlg.h"
#include "main_frame.h"
#include "model/session_file.h"
#include "right_view.h"

namespace {

// Devices that never answer (the exports not written here fail): the pictures show the session as saved.
class SilentLink final : public ks::model::DeviceLink, public ks::model::SecureLink {
  public:
    uint32_t GetCurrentAllInfoStructureVersion() override { return 4; }
    KSStatus GetAllInfoForAllDevices(uint32_t, KSAllInfo*, uint32_t, uint32_t* count, uint32_t) override {
        *count = 0;
        return KS_STATUS_SUCCESS;
    }
    int32_t StartProtocolDriver() override { return 1; }
    int SecureQuery(const std::string&, uint8_t*, std::size_t) override { return 0; }
    int SecureReset(const std::string&) override { return 0; }
};

ks::model::UIEntry Entry(const char* name, const char* parent, bool folder, const char* mac = "",
                         const char* ip = "", int status = 0, const char* model = "", const char* sw = "") {
    ks::model::UIEntry e;
    e.name = name;
    e.parent = parent;
    e.isFolder = folder ? 1 : 0;
    e.inUse = 1;
    e.macAddress = mac;
    e.ipAddress = ip;
    e.status = status;
    e.model = model;
    e.software = sw;
    e.windowOpen = folder ? 1 : 0;
    return e;
}

void Save(QWidget& widget, const QDir& folder, const char* name) {
    widget.show();
    QCoreApplication::processEvents();
    widget.grab().save(folder.filePath(name));
    std::cout << folder.filePath(name).toStdString() << "\n";
}

// The small fixture session, saved as the default session of the pictures' own data folder.
void SaveFixtureSession(const QString& data) {
    setenv("KSPLUS_DATA_DIR", data.toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", data.toLocal8Bit().constData(), 1);
    ks::model::CUIStruct fixture;
    fixture.Replace(
        {Entry("Plant", "ROOT", true), Entry("Line 2", "Plant", true),
         Entry("Press", "Plant", false, "00:C0:4E:07:00:01", "198.18.0.11", 1, "VRX-4P (DB9)",
               "Ravelink 3.07"),
         Entry("Mixer", "Plant", false, "00:C0:4E:08:00:02", "198.18.0.12", 0, "VRX-8P (DB9)",
               "Ravelink 3.07"),
         Entry("Gateway A", "ROOT", false, "00:C0:4E:09:00:03", "198.18.0.20", 8, "VRX-4P (RJ45)",
               "Ravelink 3.10"),
         Entry("Gateway B", "ROOT", false, "00:C0:4E:12:00:04", "198.18.0.20", 0, "VRX-32P", "Ravelink 3.10"),
         Entry("Spare", "ROOT", false, "00:C0:4E:24:00:05", "255.255.255.255", 1, "BV900-1P/EM",
               "Ravelink 3.09")});
    ks::model::SessionFiles files;
    files.SaveSession(fixture, files.DefaultSession(), false);
}

}  // namespace

int main(int argc, char** argv) {
    const bool sessionOnly = argc == 3 && std::string_view(argv[1]) == "--session";
    if (argc != 2 && !sessionOnly) {
        std::cerr << "usage: ksplus_screenshots [--session] FOLDER\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[argc - 1]));
    QDir().mkpath(out.path());
    if (!sessionOnly) {
        // The console's files go to a folder of the pictures' own.
        const QString data = out.filePath(".data");
        QDir().mkpath(data);
        SaveFixtureSession(data);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    SilentLink link;
    ks::shell::CKSPlusApp console(link, link, argv[0]);
    if (!console.InitInstance({"ksplus", "--no-splash"})) {
        return 1;
    }
    ks::shell::CMainFrame& frame = *console.Frame();
    frame.resize(960, 640);
    ks::shell::CRightView* list = frame.List();
    if (list->topLevelItemCount() > 0) {
        list->topLevelItem(0)->setSelected(true);
    }
    Save(frame, out, "main-window.png");
    if (sessionOnly) {
        return 0;
    }
    ks::shell::CAboutDlg about(&frame);
    Save(about, out, "about.png");
    ks::shell::CEditNoteDlg notes("Gateway A", "Cabinet 4, left rack\n", console.Doc().prompter, &frame);
    Save(notes, out, "edit-notes.png");
    console.Doc().log.SetFileName(console.Doc().files.Folder() / "KSPLog.ksl");
    console.Doc().log.LogEvent(false, "Application started");
    console.Doc().log.LogEvent(true, "Device \"Mixer\" is OFF-LINE");
    ks::shell::CLogViewDlg viewer(console.Doc(), &frame);
    viewer.ViewLog();
    Save(viewer, out, "log-viewer.png");
    ks::shell::CLogSettingsDlg settings(console.Doc(), &frame);
    settings.FillTree();
    Save(settings, out, "log-settings.png");
    return 0;
}
