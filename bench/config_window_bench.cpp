// The configuration window with simulated 32-port devices in the lab, offscreen: opening a window (from the
// command to all pages shown) beside ReadDeviceSettings alone, with the longest stall of the event loop
// meanwhile; Apply with every port changed beside the same web form writes alone; and the resident memory
// four open windows add. Rounds alternate between the window and the bare call; each figure is the median.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/config_services.h"
#include "config/settings_keys.h"
#include "config/web_form.h"
#include "config/window_rules.h"
#include "device_dlg.h"
#include "device_windows.h"
#include "email_page.h"
#include "kslab/lab.h"
#include "model/device_status.h"
#include "model/ui_struct.h"
#include "network_page.h"
#include "port_page.h"
#include "rfc1006_page.h"
#include "web/http_session.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace ui = ks::config::ui;

// Four devices in the lab and the model; the memory figure opens one window for each.
constexpr int kDevices = 4;
constexpr int kOpenRounds = 9;
constexpr int kApplyRounds = 5;
// Limit for every wait on a window, an Apply or a close, in milliseconds.
constexpr int kWaitMs = 60000;
// Interval of the probe timer; a gap well above 5 ms between two timeouts means the event loop was
// blocked that long.
constexpr int kStallProbeMs = 5;

class NoCredentials : public ks::web::CredentialsProvider {
  public:
    std::optional<ks::web::HttpCredentials> AskCredentials(const std::string&) override {
        return std::nullopt;
    }
};

// Sorts a copy and picks the element at size / 2: nine open rounds give index 4, five apply rounds
// index 2; an empty vector gives 0.
double Median(std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    return seconds.empty() ? 0 : seconds[seconds.size() / 2];
}

// The last MAC byte is i + 1 in hex, so device 0 ends in 01 and device 9 in 0A.
std::string Mac(int i) {
    char text[20];
    std::snprintf(text, sizeof text, "00:C0:4E:12:00:%02X", i + 1);
    return text;
}
std::string Address(int i) {
    return "198.18.1." + std::to_string(10 + i);
}
std::string Name(int i) {
    return "rack" + std::to_string(i + 1);
}

// statm holds total pages, then resident pages; resident pages times the page size, over 1024, is
// KiB, so 1000 pages of 4096 bytes give 4000 KiB. If the file cannot be read both stay 0 and the
// result is 0.
double ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

struct Figures {
    std::string error;
    // Medians in seconds of the window open, the bare read, Apply and the bare write.
    double open = 0, read = 0, apply = 0, write = 0;
    double maxStallMs = 0;
    double windowsKiB = 0;
};

class WindowBench {
  public:
    // The function-local static runs the measurement on the first call only; main calls it after
    // creating the QApplication, which the windows need.
    static const Figures& Get() {
        static WindowBench bench;
        return bench.figures_;
    }

  private:
    // Stops early with the reason in figures_.error when the lab gives a skip reason or fails to
    // start; otherwise it enters four devices matching the lab's, measures and stops the lab.
    WindowBench() {
        if (figures_.error = ks::labtest::LabSkipReason(); !figures_.error.empty()) {
            return;
        }
        ks::labtest::LabOptions options;
        options.startDriver = false;
        lab_ = std::make_unique<ks::labtest::Lab>(options);
        json devices = json::array();
        for (int i = 0; i < kDevices; ++i) {
            devices.push_back(
                {{"mac", Mac(i)},
                 {"software", "Streamhold 3.12"},
                 {"security", 0},
                 {"lab_address", Address(i)},
                 {"ip", {{"address", Address(i)}, {"mask", "255.255.255.0"}, {"gateway", "198.18.1.1"}}}});
        }
        if (!lab_->Start({json{{"devices", devices}}.dump()}, &figures_.error)) {
            return;
        }
        for (int i = 0; i < kDevices; ++i) {
            ks::model::UIEntry entry;
            entry.name = Name(i);
            entry.model = "VRX-32P";
            entry.ipAddress = Address(i);
            entry.ipState = 2;
            entry.subnetMask = "255.255.255.0";
            entry.gateway = "198.18.1.1";
            entry.macAddress = Mac(i);
            entry.software = "Streamhold 3.12";
            entry.status = ks::model::kStatusOnLine;
            entry.parent = "ROOT";
            model_.AddDevice(entry);
        }
        // Measure runs on the calling thread, where the QApplication lives; only the bare calls
        // and the window's exchanges go through RunInHost.
        Measure();
        lab_->Stop();
    }

    // The shared model and HTTP session with every optional service left empty; the window context
    // and each bare call get one.
    ks::config::ConfigServices Services() {
        return {.model = model_,
                .http = http_,
                .pleaseWait = nullptr,
                .prompter = nullptr,
                .log = nullptr,
                .settings = nullptr,
                .deviceActions = nullptr,
                .webPort = std::nullopt};
    }

    void Measure() {
        // The window's exchanges run through lab_->RunInHost, the same path the bare calls take.
        ui::DeviceWindowContext context{
            .services = Services(),
            .hub = nullptr,
            .picture = {},
            .openHelp = {},
            .runExchange = [this](const std::function<void()>& exchange) { lab_->RunInHost(exchange); },
            .selector = nullptr,
            .chooseFile = {}};
        ui::CDeviceWindows windows(context);

        // The event loop's longest gap between two probes while windows open.
        QElapsedTimer sinceProbe;
        qint64 longest = 0;
        // Each timeout records the time since the previous one and restarts that clock; longest is
        // never reset, so maxStallMs is the largest gap over all open rounds.
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout,
                         [&] { longest = std::max(longest, sinceProbe.restart()); });

        std::vector<double> open, read, apply, write;
        for (int round = 0; round < kOpenRounds; ++round) {
            // The open time runs from before Open until the window is no longer busy and pending
            // events are processed.
            const auto start = Clock::now();
            sinceProbe.start();
            probe.start(kStallProbeMs);
            ui::CDeviceDlg* window = windows.Open(Name(0));
            // A null window, or one still busy after kWaitMs, ends the measurement with an error
            // before any median is stored.
            if (!window || !QTest::qWaitFor([&] { return !window->IsBusy(); }, kWaitMs)) {
                figures_.error = "the window did not open";
                return;
            }
            QCoreApplication::processEvents();
            open.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            // The probe stops before closing, so the close stays out of the stall figure.
            probe.stop();
            CloseAndWait(windows, window);

            // The bare read follows with the window closed, so the window and the call alternate
            // within each round.
            lab_->RunInHost([&] {
                const auto begin = Clock::now();
                const auto records = ks::config::ReadDeviceSettings(Services(), Name(0));
                read.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
            });
        }
        figures_.maxStallMs = static_cast<double>(longest);

        for (int round = 0; round < kApplyRounds; ++round) {
            ui::CDeviceDlg* window = windows.Open(Name(0));
            if (!window || !QTest::qWaitFor([&] { return !window->IsBusy(); }, kWaitMs)) {
                figures_.error = "the window did not open";
                return;
            }
            ui::CPortSettingsPage* port = window->PortPage();
            // The control named "42" on the port page is used as a combo box.
            auto* baud = static_cast<QComboBox*>(port->Control("42"));
            // Even rounds set 38400 and odd rounds 19200, so every round changes each port from
            // the value the round before left.
            const QString value = round % 2 ? "19200" : "38400";
            // Ports are numbered from 1 to PortCount; each is made current before the shared combo
            // box takes its value.
            for (int n = 1; n <= port->PortCount(); ++n) {
                port->SetCurrentPort(n);
                baud->setCurrentText(value);
            }
            bool done = false;
            const auto start = Clock::now();
            // Apply's time runs until its callback has run and the window is no longer busy.
            window->ApplyChanges([&] { done = true; });
            if (!QTest::qWaitFor([&] { return done && !window->IsBusy(); }, kWaitMs)) {
                figures_.error = "Apply did not end";
                return;
            }
            apply.push_back(std::chrono::duration<double>(Clock::now() - start).count());

            // The same writes alone: the records the pages hold now and Apply's key list.
            const ks::config::SettingsRecordSet records{
                window->NetworkPage()->BuildRecord(), window->EmailPage()->BuildRecord(),
                window->Rfc1006Page()->BuildRecord(), port->BuildRecord(), std::string()};
            // The flags state that the email, RFC1006 and port pages are loaded and that there are
            // 32 ports.
            const ks::config::ChangeList keys = ks::config::ApplyChangeList(
                {.emailLoaded = true, .rfc1006Loaded = true, .portLoaded = true, .portCount = 32});
            // The window closes before the bare write, so only the write is timed.
            CloseAndWait(windows, window);
            lab_->RunInHost([&] {
                const auto begin = Clock::now();
                ks::config::WriteDeviceSettings(Services(), Name(0), keys, records);
                write.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
            });
        }

        // Resident memory before the four windows, taken after the rounds above.
        const double before = ResidentKiB();
        std::vector<ui::CDeviceDlg*> open4;
        for (int i = 0; i < kDevices; ++i) {
            // All four windows are opened before any is waited on, so their loads overlap.
            open4.push_back(windows.Open(Name(i)));
        }
        for (ui::CDeviceDlg* window : open4) {
            if (!window || !QTest::qWaitFor([&] { return !window->IsBusy(); }, kWaitMs)) {
                figures_.error = "the four windows did not open";
                return;
            }
        }
        QCoreApplication::processEvents();
        // The rise in resident memory with all four windows open and idle.
        figures_.windowsKiB = ResidentKiB() - before;
        for (ui::CDeviceDlg* window : open4) {
            CloseAndWait(windows, window);
        }

        figures_.open = Median(open);
        figures_.read = Median(read);
        figures_.apply = Median(apply);
        figures_.write = Median(write);
    }

    // Closes the window, then waits up to kWaitMs until the window set no longer finds its device;
    // a timeout is ignored.
    static void CloseAndWait(ui::CDeviceWindows& windows, ui::CDeviceDlg* window) {
        const std::string name = window->DeviceName();
        window->close();
        (void)QTest::qWaitFor([&] { return windows.Find(name) == nullptr; }, kWaitMs);
    }

    Figures figures_;
    std::unique_ptr<ks::labtest::Lab> lab_;
    ks::model::CUIStruct model_;
    NoCredentials credentials_;
    ks::web::CKSHttpSession http_{credentials_};
};

// Sets each iteration's time to the stored median; unlike the transfer bench it adds no counters.
void Report(benchmark::State& state, double Figures::*figure) {
    const Figures& figures = WindowBench::Get();
    if (!figures.error.empty()) {
        state.SkipWithError(figures.error.c_str());
        return;
    }
    for (auto _ : state) {
        state.SetIterationTime(figures.*figure);
    }
}

void BM_OpenWindow32Ports(benchmark::State& state) {
    Report(state, &Figures::open);
}
void BM_ReadDeviceSettings32Ports(benchmark::State& state) {
    Report(state, &Figures::read);
}
void BM_ApplyEveryPort32(benchmark::State& state) {
    Report(state, &Figures::apply);
}
void BM_WebFormWrites32(benchmark::State& state) {
    Report(state, &Figures::write);
}

BENCHMARK(BM_OpenWindow32Ports)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ReadDeviceSettings32Ports)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ApplyEveryPort32)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_WebFormWrites32)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    // Offscreen is the default unless QT_QPA_PLATFORM is already set, so the windows need no
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The QApplication must exist before WindowBench::Get, whose windows need it.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const Figures& figures = WindowBench::Get();
    if (figures.error.empty()) {
        // The stall is the largest probe gap in whole milliseconds.
        std::printf("NOTE longest event-loop stall while windows opened: %.0f ms (goal: at most 50 ms)\n",
                    figures.maxStallMs);
        std::printf("NOTE resident memory of four open 32-port configuration windows: %.0f KiB\n",
                    figures.windowsKiB);
        std::fflush(stdout);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
