// The console's main window with a full session of 250 devices, offscreen, on a fake device link:
// - the device-list refresh on the GUI thread after a poll cycle (run on a worker, as the console runs it)
// that
//   changed every device's status, against a plain repaint of the same list;
// - start-up to the main window's first paint without the splash, against a bare window's first paint;
// - resident memory with the 250 devices shown (a NOTE line).
// Each timed figure is the median of single runs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_link.h"
#include "ks_plus_app.h"
#include "ks_plus_doc.h"
#include "main_frame.h"
#include "model/session_file.h"
#include "platform/prompts.h"
#include "right_view.h"

namespace {

using ks::model::testing::FakeLink;

constexpr int kDevices = 250;
constexpr int kSweepDevices = 200;
constexpr int kRuns = 41;

std::string Mac(int n) {
    char text[18];
    std::snprintf(text, sizeof text, "00:C0:4E:07:%02X:%02X", n / 256, n % 256);
    return text;
}

// Resident memory of this process in KiB.
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

double Median(std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

// Waits for the widget's first paint after it is shown.
class FirstPaint : public QObject {
  public:
    explicit FirstPaint(QWidget& widget) { widget.installEventFilter(this); }
    bool painted = false;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        painted = painted || event->type() == QEvent::Paint;
        return false;
    }
};

// A data folder holding a default session of 250 devices at the top level.
class SessionFolder {
  public:
    SessionFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ksbench.XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::abort();
        }
        root_ = pattern;
        setenv("KSPLUS_DATA_DIR", root_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        std::ofstream(Library()) << "library";
        std::vector<ks::model::UIEntry> entries;
        for (int n = 0; n < kDevices; ++n) {
            ks::model::UIEntry e;
            e.name = "Device " + std::to_string(n + 1);
            e.parent = "ROOT";
            e.macAddress = Mac(n);
            e.ipAddress = "198.18." + std::to_string(n / 200) + "." + std::to_string(10 + n % 200);
            e.subnetMask = "255.255.254.0";
            e.gateway = "198.18.0.1";
            e.status = ks::model::kStatusOffLine;
            e.model = "VRX-4P (DB9)";
            e.software = "Ravelink 3.07";
            e.isFolder = 0;
            e.inUse = 1;
            // The sweep holds 200 records: the other devices are remote ones, asked over TCP.
            if (n < kSweepDevices) {
                e.detection = ks::model::kDetectionMac;
                sweep.push_back(ks::model::testing::Record(e.macAddress.view(), e.ipAddress.view()));
            } else {
                e.detection = ks::model::kDetectionTcp;
                tcp[e.ipAddress.str()] =
                    ks::model::testing::TcpReply(e.ipAddress.view(), e.macAddress.view());
            }
            entries.push_back(e);
        }
        ks::model::CUIStruct session;
        session.Replace(entries);
        ks::model::SessionFiles files;
        files.SaveSession(session, files.DefaultSession(), false);
    }
    ~SessionFolder() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    // Start-up only checks that the library file can be read.
    std::filesystem::path Library() const { return root_ / "libkslib.so.1"; }
    std::vector<KSAllInfo> sweep;
    std::map<std::string, ks::model::testing::Reply> tcp;

  private:
    std::filesystem::path root_;
};

// The console on that session, shown, with its timer stopped so that only the benchmark polls.
class Console {
  public:
    explicit Console(const SessionFolder& folder) {
        app_ = std::make_unique<ks::shell::CKSPlusApp>(link, link, folder.Library(), &prompter, false);
        if (!app_->InitInstance({"ksplus", "--no-splash"})) {
            std::abort();
        }
        Frame().PollingTimer().stop();
        Frame().resize(960, 640);
        QCoreApplication::processEvents();
    }
    ks::shell::CMainFrame& Frame() { return *app_->Frame(); }
    ks::shell::CKSPlusDoc& Doc() { return app_->Doc(); }

    // One poll cycle on a worker thread; its redraw waits in the GUI thread's queue.
    void PollOnWorker() {
        if (!Doc().poller.TryStartTick()) {
            std::abort();
        }
        std::thread([this] { Doc().poller.PollCycle(); }).join();
    }
    int Online() {
        const auto lock = Doc().model.Hold();
        int online = 0;
        for (int i = 0; i < Doc().model.Count(); ++i) {
            online += Doc().model.Entry(i).status != ks::model::kStatusOffLine ? 1 : 0;
        }
        return online;
    }

    FakeLink link;
    ks::platform::RecordingPrompter prompter;

  private:
    std::unique_ptr<ks::shell::CKSPlusApp> app_;
};

SessionFolder& Folder() {
    static SessionFolder folder;
    return folder;
}

long gResidentBefore = 0;
long gResidentWith250 = 0;

void BM_DeviceListRefresh250(benchmark::State& state) {
    Console console(Folder());
    ks::shell::CRightView& list = *console.Frame().List();
    std::vector<double> runs;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            // Every device answers, or none does: each cycle changes all 250 statuses.
            console.link.sweep = run % 2 == 0 ? Folder().sweep : std::vector<KSAllInfo>{};
            console.link.tcp =
                run % 2 == 0 ? Folder().tcp : std::map<std::string, ks::model::testing::Reply>{};
            console.PollOnWorker();
            if (console.Online() != (run % 2 == 0 ? kDevices : 0)) {
                const std::string error = "poll cycle " + std::to_string(run) + " left " +
                                          std::to_string(console.Online()) + " devices on-line";
                state.SkipWithError(error.c_str());
                return;
            }
            QElapsedTimer timer;
            timer.start();
            QCoreApplication::processEvents();
            list.viewport()->repaint();
            runs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
            const QString status = list.topLevelItem(0)->text(5);
            if (status != (run % 2 == 0 ? "ON-LINE" : "OFF-LINE") || list.topLevelItemCount() != kDevices) {
                state.SkipWithError("the list does not show the new statuses");
                return;
            }
        }
        state.SetIterationTime(Median(runs));
    }
    gResidentWith250 = ResidentKiB();
}
BENCHMARK(BM_DeviceListRefresh250)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor: the same list painted again, with nothing changed.
void BM_DeviceListRepaint250(benchmark::State& state) {
    Console console(Folder());
    ks::shell::CRightView& list = *console.Frame().List();
    std::vector<double> runs;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            QElapsedTimer timer;
            timer.start();
            list.viewport()->repaint();
            runs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        }
        state.SetIterationTime(Median(runs));
    }
}
BENCHMARK(BM_DeviceListRepaint250)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// From the application object to the main window's first paint: settings, event log, the session of 250
// devices, the views and the window.
void BM_StartUpToFirstPaint(benchmark::State& state) {
    Folder();
    std::vector<double> runs;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            FakeLink link;
            ks::platform::RecordingPrompter prompter;
            QElapsedTimer timer;
            timer.start();
            ks::shell::CKSPlusApp app(link, link, Folder().Library(), &prompter, false);
            if (!app.InitInstance({"ksplus", "--no-splash"})) {
                state.SkipWithError("start-up failed");
                return;
            }
            FirstPaint paint(*app.Frame());
            while (!paint.painted && timer.elapsed() < 10000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            runs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
            if (!paint.painted) {
                state.SkipWithError("no paint within 10 s");
                return;
            }
        }
        state.SetIterationTime(Median(runs));
    }
}
BENCHMARK(BM_StartUpToFirstPaint)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor: a bare main window holding an empty tree, shown to its first paint.
void BM_BareWindowFirstPaint(benchmark::State& state) {
    std::vector<double> runs;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            QElapsedTimer timer;
            timer.start();
            QMainWindow window;
            window.setCentralWidget(new QTreeWidget);
            window.resize(860, 640);
            FirstPaint paint(window);
            window.show();
            while (!paint.painted && timer.elapsed() < 10000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            runs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        }
        state.SetIterationTime(Median(runs));
    }
}
BENCHMARK(BM_BareWindowFirstPaint)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    gResidentBefore = ResidentKiB();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gResidentWith250 > 0) {
        std::printf("NOTE resident memory with %d devices shown: %.1f MiB (%.1f MiB before the console)\n",
                    kDevices, gResidentWith250 / 1024.0, gResidentBefore / 1024.0);
    }
    return 0;
}
