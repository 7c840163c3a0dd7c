// Costs of the console core: an event-log entry against the log's size (beside a naive whole-file rewrite),
// the log viewer's text, and a full session save and load.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "model/event_log.h"
#include "model/log_viewer.h"
#include "model/session_file.h"
#include "model/ui_struct.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace {

using namespace ks::model;

// A fixed timestamp, so every entry formats to text of the same length and runs of different sizes
// stay comparable.
constexpr std::time_t kWhen = 1000000000;

// The folder is created once, on the first call, by the function-local static; mkdtemp fills in
// the XXXXXX of the pattern in place, and a failure aborts because every benchmark writes here.
std::filesystem::path BenchFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "ksmodel_bench.XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::abort();
        }
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// A log file holding `entries` entries, written directly.
std::filesystem::path MakeLog(long entries) {
    // The entry count is part of the name, so each log size gets its own file.
    const auto file = BenchFolder() / ("log" + std::to_string(entries) + ".ksl");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    // The header's "Events Count" equals the number of Event keys written after it, which are
    // numbered from 1.
    out << "[Events]\r\nEvents Count=" << entries << "\r\nOV Event=0\r\n";
    for (long i = 1; i <= entries; ++i) {
        // Every third entry is flagged and every seventh is the polling text, so 100000 entries
        // hold 33333 flagged and 14285 polling ones.
        out << "Event" << i << "="
            << FormatEntry(kWhen, i % 3 == 0,
                           i % 7 == 0 ? "Polling ..." : "Status of device \"press\" changed")
            << "\r\n";
    }
    // Closing flushes the text before the profile cache is dropped, so the next reader parses the
    // file as written here.
    out.close();
    ks::platform::ForgetProfileCache();
    return file;
}

void BM_LogEvent(benchmark::State& state) {
    const auto file = MakeLog(state.range(0));
    EventLog log;
    log.SetFileName(file);
    // Each iteration appends one more entry, so the argument is the log's size at the start of the
    // run.
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            log.LogEventAt(kWhen, true, "Status of device \"press\" changed to \"ON-LINE\""));
    }
    // Each repetition reruns this function, so each of the five builds a fresh log.
    std::filesystem::remove(file);
}
BENCHMARK(BM_LogEvent)
    ->Arg(100)
    ->Arg(10000)
    ->Arg(100000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// What an entry would cost if every write rewrote the whole file (read, add the entry, replace the file).
void BM_LogEventNaiveRewrite(benchmark::State& state) {
    const auto file = MakeLog(state.range(0));
    // Continues the key numbering from the last key written, so each rewrite adds the next key in
    // sequence.
    long count = state.range(0);
    for (auto _ : state) {
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        ++count;
        text += "Event" + std::to_string(count) + "=" +
                FormatEntry(kWhen, true, "Status of device \"press\" changed to \"ON-LINE\"") + "\r\n";
        benchmark::DoNotOptimize(ks::platform::WriteFileAtomically(file, text));
    }
    std::filesystem::remove(file);
}
BENCHMARK(BM_LogEventNaiveRewrite)
    ->Arg(100)
    ->Arg(10000)
    ->Arg(100000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

void BM_ViewerText(benchmark::State& state) {
    const auto file = MakeLog(state.range(0));
    for (auto _ : state) {
        ks::platform::ForgetProfileCache();  // the viewer reads a file it has not seen
        benchmark::DoNotOptimize(BuildViewerText(file, {true, true, true}, kWhen));
    }
    std::filesystem::remove(file);
}
BENCHMARK(BM_ViewerText)->Arg(100000)->Unit(benchmark::kMillisecond);

void FillModel(CUIStruct& model) {
    for (int f = 0; f < 10; ++f) {
        model.CreateFolder("ROOT", "Folder " + std::to_string(f));
    }
    // Devices are added until the model's count reaches kMaxEntries, spread round-robin over the
    // ten folders.
    for (int d = 0; model.Count() < kMaxEntries; ++d) {
        UIEntry e;
        e.name = "Device " + std::to_string(d);
        e.parent = "Folder " + std::to_string(d % 10);
        e.model = "VRX-8P (DB9)";
        // The third octet is d / 250 and the fourth is d % 250 + 1, so d = 251 gives 198.18.1.2.
        e.ipAddress = "198.18." + std::to_string(d / 250) + "." + std::to_string(d % 250 + 1);
        // The last field is d % 100 in decimal, so MAC addresses repeat every 100 devices.
        e.macAddress = "00:C0:4E:08:00:" + std::to_string(d % 100);
        e.software = "Ravelink 3.07";
        // One device in four is off-line.
        e.status = d % 4 == 0 ? kStatusOffLine : kStatusOnLine;
        model.AddDevice(e);
    }
}

void BM_SaveSession(benchmark::State& state) {
    CUIStruct model;
    FillModel(model);
    const SessionFiles files(BenchFolder());
    for (auto _ : state) {
        benchmark::DoNotOptimize(files.SaveSession(model, BenchFolder() / "bench.kss", false));
    }
}
BENCHMARK(BM_SaveSession)->Unit(benchmark::kMicrosecond);

void BM_LoadSession(benchmark::State& state) {
    CUIStruct model;
    FillModel(model);
    const SessionFiles files(BenchFolder());
    // Saved once before timing, so each iteration loads the same file into the same model.
    files.SaveSession(model, BenchFolder() / "load.kss", false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(files.LoadSession(model, BenchFolder() / "load.kss"));
    }
}
BENCHMARK(BM_LoadSession)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs after all benchmarks; if none ran, the call still creates the folder, which is then
    // removed.
    std::filesystem::remove_all(BenchFolder());
    return 0;
}
