// The profile module at the event log's size (100,000 keys): what one event costs (an appended key, an
// in-place update of the count near the top) beside what it would cost to rewrite the file, and a read of an
// unchanged file beside the parse it avoids. The file lives in $KS_BENCH_DIR (default: the system's temporary
// folder), so the figures can be taken on the disk the log would really use.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/files.h"
#include "platform/profile.h"

namespace {

constexpr int kKeys = 100000;
constexpr const char* kEntry = "12/12/25 16:37:00   APP    \t  Polling ...";

class LogFile {
  public:
    LogFile() {
        const char* base = std::getenv("KS_BENCH_DIR");
        std::string pattern =
            ((base && *base) ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) /
            "profile-bench-XXXXXX";
        dir_ = mkdtemp(pattern.data()) ? pattern : std::string();
        path_ = dir_ / "KSPLog.ksl";
        std::string text = "[Events]\r\nEvents Count=" + std::to_string(kKeys) + "\r\nOV Event=0\r\n";
        for (int i = 1; i <= kKeys; ++i) {
            text += "Event" + std::to_string(i) + "=" + kEntry + "\r\n";
        }
        std::ofstream(path_, std::ios::binary) << text;
        ks::platform::ForgetProfileCache();
    }
    ~LogFile() {
        ks::platform::ForgetProfileCache();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path dir_;
    std::filesystem::path path_;
};

// One event's new key at the end of the file.
void BM_ProfileAppendKey(benchmark::State& state) {
    LogFile log;
    int next = kKeys + 1;
    ks::platform::ReadProfileInt(log.path(), "Events", "Events Count", 0);  // the first parse is not the cost
    for (auto _ : state) {
        if (!ks::platform::WriteProfileString(log.path(), "Events", "Event" + std::to_string(next++),
                                              kEntry)) {
            state.SkipWithError("write failed");
            break;
        }
    }
}
BENCHMARK(BM_ProfileAppendKey);

// "Events Count" rewritten with a value of the same length, near the top of the file.
void BM_ProfileUpdateSameLength(benchmark::State& state) {
    LogFile log;
    ks::platform::ReadProfileInt(log.path(), "Events", "Events Count", 0);
    bool odd = false;
    for (auto _ : state) {
        odd = !odd;
        if (!ks::platform::WriteProfileString(log.path(), "Events", "Events Count",
                                              odd ? "100001" : "100000")) {
            state.SkipWithError("write failed");
            break;
        }
    }
}
BENCHMARK(BM_ProfileUpdateSameLength);

// The peer: what a write costs when it reads the whole file and replaces it, as a naive implementation does.
void BM_ProfileNaiveFullRewrite(benchmark::State& state) {
    LogFile log;
    bool odd = false;
    for (auto _ : state) {
        odd = !odd;
        std::ifstream in(log.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::size_t at = text.find("Events Count=") + 13;
        text.replace(at, 6, odd ? "100001" : "100000");
        if (!ks::platform::WriteFileAtomically(log.path(), text)) {
            state.SkipWithError("write failed");
            break;
        }
    }
}
BENCHMARK(BM_ProfileNaiveFullRewrite);

// A read of a file that has not changed since the last read.
void BM_ProfileRepeatedRead(benchmark::State& state) {
    LogFile log;
    ks::platform::ReadProfileInt(log.path(), "Events", "Events Count", 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ks::platform::ReadProfileString(log.path(), "Events", "Event50000", "", 255));
    }
}
BENCHMARK(BM_ProfileRepeatedRead);

// The peer: the same read when the file must be read and parsed again.
void BM_ProfileReadAfterParse(benchmark::State& state) {
    LogFile log;
    for (auto _ : state) {
        ks::platform::ForgetProfileCache();
        benchmark::DoNotOptimize(
            ks::platform::ReadProfileString(log.path(), "Events", "Event50000", "", 255));
    }
}
BENCHMARK(BM_ProfileReadAfterParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
