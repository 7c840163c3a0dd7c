// The price of sharing the event log with other programs: the median LogEvent with the cross-program lock
// (flock on the log's lock file and its generation check) beside the same entry without it, both appending
// to a log that already holds 1000 entries. Prints FIGURE lines (nanoseconds) for bench/run.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "model/event_log.h"

namespace {

constexpr int kExisting = 1000;
constexpr int kTimed = 2000;
constexpr int kRounds = 5;

double MedianLogEventNs(const std::filesystem::path& folder, bool shared) {
    const auto file = folder / (shared ? "shared.ksl" : "alone.ksl");
    ks::model::EventLog log;
    log.SetShared(shared);
    log.SetFileName(file);
    const std::time_t when = 1000000000;
    for (int i = 0; i < kExisting; ++i) {
        log.LogEventAt(when, false,
                       "Status of device \"dev" + std::to_string(i) + "\" changed to \"ON-LINE\"");
    }
    std::vector<double> times;
    times.reserve(kTimed);
    for (int i = 0; i < kTimed; ++i) {
        const std::string text = "Status of device \"dev" + std::to_string(i) + "\" changed to \"OFF-LINE\"";
        const auto start = std::chrono::steady_clock::now();
        if (!log.LogEventAt(when, true, text)) {
            std::fprintf(stderr, "LogEvent failed\n");
            std::exit(1);
        }
        times.push_back(
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + kTimed / 2, times.end());
    return times[kTimed / 2];
}

}  // namespace

int main() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ksbench-log.XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = pattern;
    // Alternating order, best of the rounds, so that neither side gets the warm cache alone.
    double alone = 1e18, shared = 1e18;
    for (int round = 0; round < kRounds; ++round) {
        std::filesystem::create_directories(folder / std::to_string(round));
        alone = std::min(alone, MedianLogEventNs(folder / std::to_string(round), false));
        shared = std::min(shared, MedianLogEventNs(folder / std::to_string(round), true));
    }
    std::printf("FIGURE LogEventLocked %.1f\n", shared);
    std::printf("FIGURE LogEventUnlocked %.1f\n", alone);
    std::filesystem::remove_all(folder);
    return 0;
}
