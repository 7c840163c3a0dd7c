// Configuration transfer with a simulated 32-port device in the lab: ReadDeviceSettings (the five records)
// beside libcurl in process sending the same five POSTs to the same device over one kept-alive connection,
// over HTTP and HTTPS, and a full apply of every writable key beside libcurl sending the same WRITE requests
// the same way. The curl program fetching all the URLs in one invocation is shown too; its figures include
// starting the process. Rounds alternate between the console and its peers so that all see the same
// machine; each figure is the median of its rounds.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/config_services.h"
#include "config/settings_keys.h"
#include "config/settings_record.h"
#include "config/web_form.h"
#include "kslab/lab.h"
#include "model/device_status.h"
#include "model/ui_struct.h"
#include "web/http_session.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kMac = "00:C0:4E:12:00:01";
constexpr const char* kAddress = "198.18.1.10";
constexpr const char* kName = "rack";
// With 31 rounds Median has a single middle value: of the 31 sorted times it returns the one at
// index 15, the 16th.
constexpr int kReadRounds = 31;
// Seven apply rounds give Median the time at index 3, the fourth of the sorted times.
constexpr int kApplyRounds = 7;

// Declines every credentials request by returning no value; the HTTP session below is built on it.
class NoCredentials : public ks::web::CredentialsProvider {
  public:
    std::optional<ks::web::HttpCredentials> AskCredentials(const std::string&) override {
        return std::nullopt;
    }
};

// Sorts a copy and picks the element at size / 2, so an even count gives the upper middle (four
// times give index 2), and an empty vector gives 0.
double Median(std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    return seconds.empty() ? 0 : seconds[seconds.size() / 2];
}

// Wall time of one call to work on the steady clock, in seconds; anything work returns is
// discarded.
template <typename F>
double Seconds(F&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Everything the benchmarks report, filled once by TransferBench; a non-empty error makes Report
// skip each benchmark instead of reporting times.
struct Figures {
    std::string error;
    double readHttp = 0, curlReadHttp = 0, readHttps = 0, curlReadHttps = 0;
    double apply = 0, curlApply = 0;
    double libcurlReadHttp = 0, libcurlReadHttps = 0, libcurlApply = 0;
    long libcurlConnects = 0;  // most connections one batch of libcurl requests opened
    // Both counts are set from the apply: applyPairs once from the key list, applyRequests again
    // each round from the targets the lab recorded.
    size_t applyRequests = 0;
    size_t applyPairs = 0;
};

class TransferBench {
  public:
    // The function-local static runs the whole measurement on the first call only; main makes that
    // call before any benchmark runs, so the lab work stays outside the benchmark library's
    // timing.
    static const Figures& Get() {
        static TransferBench bench;
        return bench.figures_;
    }

  private:
    // Returns early with the reason in figures_.error when the lab gives a skip reason or fails to
    // start; otherwise it enters the lab device into the model and measures inside the lab host.
    TransferBench() {
        if (figures_.error = ks::labtest::LabSkipReason(); !figures_.error.empty()) {
            return;
        }
        ks::labtest::LabOptions options;
        options.startDriver = false;
        lab_ = std::make_unique<ks::labtest::Lab>(options);
        // One device whose lab address and IP address are both kAddress, the host that the
        // console, curl and libcurl all address.
        const json fleet = {
            {"devices",
             {{{"mac", kMac},
               {"software", "Streamhold 3.12"},
               {"security", 4},
               {"lab_address", kAddress},
               {"ip", {{"address", kAddress}, {"mask", "255.255.255.0"}, {"gateway", "198.18.1.1"}}}}}}};
        if (!lab_->Start({fleet.dump()}, &figures_.error)) {
            return;
        }
        // The entry repeats the lab device's address and MAC; ReadDeviceSettings and
        // WriteDeviceSettings are called with kName.
        ks::model::UIEntry entry;
        entry.name = kName;
        entry.model = "VRX-32P";
        entry.ipAddress = kAddress;
        entry.macAddress = kMac;
        entry.software = "Streamhold 3.12";
        entry.status = ks::model::kStatusOnLine;
        entry.parent = "ROOT";
        model_.AddDevice(entry);
        lab_->RunInHost([&] { Measure(); });
    }

    // Switches the entry between on-line and on-line secured under the model's lock; Measure calls
    // it before each HTTP and each HTTPS batch.
    void SetSecured(bool secured) {
        auto lock = model_.Hold();
        model_.Entry(model_.IndexOfName(kName)).status =
            secured ? ks::model::kStatusOnLineSecured : ks::model::kStatusOnLine;
    }

    // Runs the curl program once with every target as a URL: -d "" makes each request a POST with
    // an empty body, -k skips certificate checks and -g turns off URL globbing. It returns true
    // only on exit status 0, and its time includes starting the process.
    static bool Curl(const std::string& scheme, const std::vector<std::string>& targets) {
        std::vector<std::string> argv = {"curl", "-s", "-k", "-g", "-o", "/dev/null", "-d", ""};
        for (const std::string& target : targets) {
            argv.push_back(scheme + "://" + kAddress + target);
        }
        return ks::labtest::RunCommand(argv) == 0;
    }

    // The URLs in order on one easy handle, which keeps its connection; false when a request fails.
    bool Libcurl(const std::string& scheme, const std::vector<std::string>& targets) {
        CURL* curl = curl_easy_init();
        if (!curl) {
            return false;
        }
        // An empty POST body makes each request a POST, as -d "" does for the curl program.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
        // Peer and host checks are off, as -k does for the curl program.
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
        // Discards each response body by reporting every byte taken; returning less would make
        // libcurl fail the transfer.
        curl_easy_setopt(
            curl, CURLOPT_WRITEFUNCTION,
            +[](char*, size_t size, size_t count, void*) { return size * count; });
        bool ok = true;
        long connects = 0;
        for (const std::string& target : targets) {
            const std::string url = scheme + "://" + kAddress + target;
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            long opened = 0;
            // Performing before testing ok keeps the later requests running after one fails, while
            // ok still records the failure.
            ok = curl_easy_perform(curl) == CURLE_OK && ok;
            // NUM_CONNECTS counts the connections the last transfer had to open, so a reused
            // connection adds 0: one connection opened and then reused four times sums to 1.
            curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &opened);
            connects += opened;
        }
        curl_easy_cleanup(curl);
        // Keeps the largest batch count over all calls; main prints it.
        figures_.libcurlConnects = std::max(figures_.libcurlConnects, connects);
        return ok;
    }

    // Asks the lab's control channel which web requests the device received; the apply rounds take
    // its targets list.
    json Received() { return lab_->Control(0, {{"op", "received"}, {"mac", kMac}})["received"]["web"]; }

    void Measure() {
        ks::config::ConfigServices services{.model = model_, .http = http_};
        std::vector<std::string> reads;
        for (int group = 0; group < ks::config::kGroupCount; ++group) {
            reads.push_back("/goforms/READ?DATA=" + std::string(ks::config::GroupDataName(
                                                        static_cast<ks::config::SettingsGroup>(group))));
        }
        std::vector<double> readHttp, curlHttp, readHttps, curlHttps, libcurlHttp, libcurlHttps;
        ks::config::SettingsRecordSet records;
        for (int round = 0; round < kReadRounds; ++round) {
            SetSecured(false);
            // Only the HTTP read's result is kept, and the apply later writes these same records
            // back.
            readHttp.push_back(Seconds([&] { records = ks::config::ReadDeviceSettings(services, kName); }));
            // Anything other than five records ends the measurement with an error, leaving every
            // time at 0.
            if (records.size() != 5) {
                figures_.error = "the device did not deliver its five records";
                return;
            }
            // curl and libcurl send the same READ URLs right after the console, so each round's
            // three figures come from the same machine state.
            curlHttp.push_back(Seconds([&] { Curl("http", reads); }));
            libcurlHttp.push_back(Seconds([&] { Libcurl("http", reads); }));
            SetSecured(true);
            // The HTTPS read's result is thrown away; only its time counts.
            readHttps.push_back(Seconds([&] { ks::config::ReadDeviceSettings(services, kName); }));
            curlHttps.push_back(Seconds([&] { Curl("https", reads); }));
            libcurlHttps.push_back(Seconds([&] { Libcurl("https", reads); }));
        }
        figures_.readHttp = Median(readHttp);
        figures_.curlReadHttp = Median(curlHttp);
        figures_.readHttps = Median(readHttps);
        figures_.curlReadHttps = Median(curlHttps);
        figures_.libcurlReadHttp = Median(libcurlHttp);
        figures_.libcurlReadHttps = Median(libcurlHttps);

        // Every writable key of every group as read (status keys 6E-73 are never written).
        SetSecured(false);
        ks::config::ChangeList keys;
        for (const std::string& record : records) {
            for (const ks::config::RecordItem& item : ks::config::SplitRecord(record)) {
                const int row = ks::config::RowOfKey(item.key);
                // RowOfKey gives a negative row for a key it does not know; rows 0 to 89 are kept
                // and every other key is dropped.
                if (row >= 0 && row < 90) {
                    keys.push_back(item.key);
                }
            }
        }
        figures_.applyPairs = keys.size();
        std::vector<double> apply, curlApply, libcurlApply;
        for (int round = 0; round < kApplyRounds; ++round) {
            // Clears the lab's record of received requests, so Received afterwards lists only this
            // round's apply.
            lab_->Control(0, {{"op", "clear_received"}});
            apply.push_back(
                Seconds([&] { ks::config::WriteDeviceSettings(services, kName, keys, records); }));
            const json web = Received();
            // The targets the console just sent become the URLs curl and libcurl replay, so all
            // three send the same WRITE requests.
            const auto targets = web["targets"].get<std::vector<std::string>>();
            // Overwritten each round, so the figure is the last round's count.
            figures_.applyRequests = targets.size();
            // Both replays use HTTP, matching the unsecured status set before the apply rounds.
            curlApply.push_back(Seconds([&] { Curl("http", targets); }));
            libcurlApply.push_back(Seconds([&] { Libcurl("http", targets); }));
        }
        figures_.apply = Median(apply);
        figures_.curlApply = Median(curlApply);
        figures_.libcurlApply = Median(libcurlApply);
    }

    Figures figures_;
    std::unique_ptr<ks::labtest::Lab> lab_;
    ks::model::CUIStruct model_;
    NoCredentials credentials_;
    ks::web::CKSHttpSession http_{credentials_};
};

// Sets each iteration's time to the stored median, so the reported figure is TransferBench's
// rounds, not this loop; the benchmarks are registered with one iteration.
void Report(benchmark::State& state, double Figures::*figure) {
    const Figures& figures = TransferBench::Get();
    if (!figures.error.empty()) {
        state.SkipWithError(figures.error.c_str());
        return;
    }
    for (auto _ : state) {
        state.SetIterationTime(figures.*figure);
    }
    // Both counters are attached to every benchmark, the reads included.
    state.counters["requests"] = static_cast<double>(figures.applyRequests);
    state.counters["pairs"] = static_cast<double>(figures.applyPairs);
}

void BM_ReadDeviceSettingsHttp(benchmark::State& state) {
    Report(state, &Figures::readHttp);
}
void BM_CurlFivePostsHttp(benchmark::State& state) {
    Report(state, &Figures::curlReadHttp);
}
void BM_ReadDeviceSettingsHttps(benchmark::State& state) {
    Report(state, &Figures::readHttps);
}
void BM_CurlFivePostsHttps(benchmark::State& state) {
    Report(state, &Figures::curlReadHttps);
}
void BM_LibcurlFivePostsHttp(benchmark::State& state) {
    Report(state, &Figures::libcurlReadHttp);
}
void BM_LibcurlFivePostsHttps(benchmark::State& state) {
    Report(state, &Figures::libcurlReadHttps);
}
void BM_LibcurlApply32Ports(benchmark::State& state) {
    Report(state, &Figures::libcurlApply);
}
void BM_Apply32Ports(benchmark::State& state) {
    Report(state, &Figures::apply);
}
void BM_CurlApply32Ports(benchmark::State& state) {
    Report(state, &Figures::curlApply);
}

BENCHMARK(BM_ReadDeviceSettingsHttp)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_CurlFivePostsHttp)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ReadDeviceSettingsHttps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_CurlFivePostsHttps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Apply32Ports)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_CurlApply32Ports)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_LibcurlFivePostsHttp)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_LibcurlFivePostsHttps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_LibcurlApply32Ports)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // libcurl's global setup runs before TransferBench::Get, whose measurement creates easy
    // handles.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const Figures& figures = TransferBench::Get();
    if (figures.error.empty()) {
        // For bench/run: the apply's size.
        std::printf("NOTE full apply of a 32-port device: %zu pairs in %zu WRITE requests\n",
                    figures.applyPairs, figures.applyRequests);
        // The connection count tells whether each libcurl batch stayed on one kept-alive
        // connection.
        std::printf("NOTE libcurl opened at most %ld connection(s) for one batch of requests\n",
                    figures.libcurlConnects);
        std::fflush(stdout);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
