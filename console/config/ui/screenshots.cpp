// configui_screenshots FOLDER: opens the configuration window of every device of the data folder's default
// session, one after the other, prints what each window shows, and renders the pages, the summary report
// and a 32-port Port page offscreen to PNG files in FOLDER. Run where the devices' web servers are reachable
// (scripts/screenshots --config runs it on the demo network). Exit status 1 when a window does not open or
// close.
#include <QApplication>
#include <QDir>
#include <QTest>
#include <fstream>
#include <iostream>
#include <sstream>

#include "config/config_kind.h"
#include "device_dlg.h"
#include "device_windows.h"
#include "model/session_file.h"
#include "model/ui_struct.h"
#include "platform/folders.h"
#include "platform/prompts.h"
#include "port_page.h"
#include "svg_picture.h"
#include "web/http_session.h"

namespace {

using namespace ks;

// Answers every credential request with no credentials, whatever realm is asked for.
class NoCredentials final : public web::CredentialsProvider {
  public:
    std::optional<web::HttpCredentials> AskCredentials(const std::string&) override { return std::nullopt; }
};

// Upper bound of 60 seconds for each wait below: the window's read, the summary's fill and the
// window's close.
constexpr int kReadWaitMs = 60000;

// Pending events are processed first, so a tab switch or layout change made just before reaches
// the widget before grab() renders it; each saved path is printed.
void Save(QWidget& widget, const QDir& folder, const QString& name) {
    QCoreApplication::processEvents();
    widget.grab().save(folder.filePath(name));
    std::cout << "  " << folder.filePath(name).toStdString() << std::endl;
}

// Example: the tab "Port Settings" becomes "config-port-settings.png".
QString FileName(const QString& title) {
    return "config-" + title.toLower().replace(' ', '-') + ".png";
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(resources);
    // Wrong usage exits with 2, apart from the 1 of a failed window or a missing session.
    if (argc != 2) {
        std::cerr << "usage: configui_screenshots FOLDER\n";
        return 2;
    }
    const QDir folder(argv[1]);
    // Creates FOLDER and any missing parents; an existing folder is left as it is.
    QDir().mkpath(folder.path());

    model::CUIStruct model;
    std::vector<model::UIEntry> entries;
    // The whole default session file is read as bytes; whatever DecodeSession refuses ends the run
    // with status 1 before any window opens.
    std::ifstream in(platform::DataFolder() / model::kDefaultSessionName, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (!model::DecodeSession(bytes.str(), entries)) {
        std::cerr << "configui_screenshots: no default session in " << platform::DataFolder() << "\n";
        return 1;
    }
    model.Replace(entries);

    NoCredentials credentials;
    web::CKSHttpSession http(credentials);
    platform::RecordingPrompter prompter;
    config::ui::DeviceWindowContext context{
        .services = {.model = model, .http = http, .prompter = &prompter},
        .hub = nullptr,
        .picture = [](std::string_view name) { return shell::ModelPicture(name); },
        .openHelp = {},
        .runExchange = {},
        .selector = nullptr,
        .chooseFile = {}};
    config::ui::CDeviceWindows windows(context);

    // Each kind of picture is taken once, from the first device that qualifies; `failed` collects
    // windows that did not open or close, without stopping the loop.
    bool pagesShown = false, networkOnlyShown = false, bigPortShown = false, failed = false;
    for (const model::UIEntry& entry : model.LiveEntries()) {
        if (!entry.IsDevice()) {
            continue;
        }
        config::ui::CDeviceDlg* window = windows.Open(entry.name.str());
        if (!window) {
            std::cout << entry.name.str() << ": no window\n";
            failed = true;
            continue;
        }
        // A window still reading after the wait ends the run at once, while a window that does not
        // open only marks the failure.
        if (!QTest::qWaitFor([&] { return !window->IsBusy(); }, kReadWaitMs)) {
            std::cout << entry.name.str() << ": still reading\n";
            return 1;
        }
        std::cout << entry.name.str() << " (" << entry.model.str() << ", " << entry.software.str() << "):";
        for (int i = 0; i < window->Sheet()->count(); ++i) {
            std::cout << " [" << window->Sheet()->tabText(i).toStdString() << "]";
        }
        std::cout << std::endl;
        const bool web = config::HasWebSettings(entry.software.view());
        // Firmware with web settings whose window came up as another kind only gets this note;
        // nothing is counted as failed.
        if (web && window->Kind() != config::ConfigKind::WebSettings) {
            // As designed for a device whose web server cannot be read: the Network page alone.
            std::cout << "  web server not reachable: network settings only" << std::endl;
        }
        // The page pictures come from the first web-settings window that has a Security page, so
        // every page kind appears in the files.
        if (window->Kind() == config::ConfigKind::WebSettings && window->SecurityPage() && !pagesShown) {
            pagesShown = true;
            for (int i = 0; i < window->Sheet()->count(); ++i) {
                window->Sheet()->setCurrentIndex(i);
                Save(*window, folder, FileName(window->Sheet()->tabText(i)));
            }
            // Clicks the port page's "Summary" button; the dialog it opens is then reached through
            // Summary().
            QMetaObject::invokeMethod(window->PortPage()->findChild<QPushButton*>("Summary"), "click");
            if (config::ui::CSummaryDlg* summary = window->PortPage()->Summary()) {
                // The summary is saved only if its worker filled the cells within the wait; it is
                // closed either way.
                if (QTest::qWaitFor([&] { return summary->IsFilled(); }, kReadWaitMs)) {
                    Save(*summary, folder, "config-summary.png");
                }
                summary->close();
            }
        }
        if (window->PortPage() && window->PortPage()->PortCount() == 32 && !bigPortShown) {
            bigPortShown = true;
            window->Sheet()->setCurrentWidget(window->PortPage());
            Save(*window, folder, "config-port-settings-32.png");
        }
        if (window->Kind() == config::ConfigKind::NetworkOnly && !networkOnlyShown) {
            networkOnlyShown = true;
            Save(*window, folder, "config-network-only.png");
        }
        window->close();
        // Closing is not taken as done until the window registry no longer finds the device's
        // window.
        if (!QTest::qWaitFor([&] { return windows.Find(entry.name.str()) == nullptr; }, kReadWaitMs)) {
            std::cout << entry.name.str() << ": the window did not close\n";
            failed = true;
        }
    }
    return failed ? 1 : 0;
}
