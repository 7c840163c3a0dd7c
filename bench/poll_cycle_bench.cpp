// One poll cycle of a full session (250 entries) in the lab: 200 MAC-detected devices on 2 adapters and 50
// TCP-detected devices that answer only over TCP, 25 of which never answer at all (their packets are
// dropped). Beside it: the floor and the one-by-one cycle of the design, which waits for each silent device
// in turn. The floor is the sweep's quiet window of 500 ms on the first adapter (the second one fills the 200
// records, which ends its phase at the last reply) plus one TCP connect time-out of 3 s, as the queries run
// at the same time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kslab/lab.h"
#include "model/busy_flag.h"
#include "model/console_services.h"
#include "model/console_settings.h"
#include "model/device_link.h"
#include "model/event_log.h"
#include "model/linked_kslib.h"
#include "model/polling.h"
#include "model/session_file.h"
#include "model/text_helpers.h"
#include "model/ui_struct.h"
#include "platform/prompts.h"
#include "web/secure_admin_client.h"

namespace {

using namespace ks::model;
using nlohmann::json;

constexpr int kSegments = 2;
constexpr int kMacPerSegment = 100;
constexpr int kTcpPerSegment = 25;
constexpr double kQuietWindowSeconds = 0.5;
constexpr double kConnectTimeoutSeconds = 3.0;

std::string Mac(int family, int segment, int n) {
    char text[18];
    std::snprintf(text, sizeof text, "00:C0:4E:%02X:%02X:%02X", family, segment, n);
    return text;
}
std::string LabAddress(int segment, int n) {
    return "198.18." + std::to_string(segment) + "." + std::to_string(10 + n);
}

// The lab and a session model of its devices, built once for every benchmark of the run.
class PollBench {
  public:
    static PollBench& Get() {
        static PollBench bench;
        return bench;
    }
    const std::string& error() const { return error_; }

    // One cycle: the console's (queries at the same time) or the design's one-by-one steps.
    void Run(bool concurrent) {
        ResetStatuses();
        lab_.RunInHost([&] {
            Poller poller(*services_);
            if (concurrent) {
                poller.PollCycle();
                return;
            }
            std::vector<KSAllInfo> records(kPollRecordCapacity);
            uint32_t count = 0;
            link_.GetAllInfoForAllDevices(KS_ALL_INFO_VERSION, records.data(), kPollRecordCapacity, &count,
                                          kPollDiscoveryFlags);
            for (int i = 0; i < model_.Count(); ++i) {
                const UIEntry& e = model_.Entry(i);
                const KSAllInfo* match = nullptr;
                for (uint32_t r = 0; r < count && e.detection == kDetectionMac; ++r) {
                    if (FormatMac(records[r].mac) == e.macAddress.view()) {
                        match = &records[r];
                        break;
                    }
                }
                if (match) {
                    poller.ApplyDiscoveryRecord(*match);
                } else {
                    poller.TcpPollDevice(i);
                }
            }
        });
    }

  private:
    PollBench() {
        if (error_ = ks::labtest::LabSkipReason(); !error_.empty()) {
            return;
        }
        std::vector<std::string> fleets;
        for (int s = 1; s <= kSegments; ++s) {
            json devices = json::array();
            for (int n = 0; n < kMacPerSegment; ++n) {
                devices.push_back({{"mac", Mac(0x07, s, n)}, {"variant", 0}, {"security", 0}});
            }
            for (int n = 0; n < kTcpPerSegment; ++n) {
                json d = {{"mac", Mac(0x09, s, n)},
                          {"variant", 0},
                          {"security", 0},
                          {"lab_address", LabAddress(s, n)},
                          {"faults", {{"silent", true}}}};
                if (n % 2 == 1 || (s == 2 && n == 24)) {
                    d["faults"]["tcp"] = "no_answer";  // 12 + 13 = 25 silent devices
                }
                devices.push_back(d);
            }
            fleets.push_back(json{{"devices", devices}}.dump());
        }
        if (!lab_.Start(fleets, &error_)) {
            return;
        }
        ::setenv("KSDRV_SOCKET", lab_.socketPath().c_str(), 1);
        KSMacSetDefaultNicIndex(-1);
        model_.SetServices(&prompter_, &log_, &settings_);
        for (int s = 1; s <= kSegments; ++s) {
            for (int n = 0; n < kMacPerSegment; ++n) {
                Add("m" + std::to_string(s) + "-" + std::to_string(n), Mac(0x07, s, n), "", kDetectionMac);
            }
            for (int n = 0; n < kTcpPerSegment; ++n) {
                Add("t" + std::to_string(s) + "-" + std::to_string(n), Mac(0x09, s, n), LabAddress(s, n),
                    kDetectionTcp);
            }
        }
        services_ = std::make_unique<ModelServices>(ModelServices{model_, log_, settings_, link_, secure_,
                                                                  prompter_, hub_, observer_, busy_, files_,
                                                                  files_.DefaultSession()});
    }

    void Add(const std::string& name, const std::string& mac, const std::string& ip, int32_t detection) {
        UIEntry e;
        e.name = name;
        e.macAddress = mac;
        e.ipAddress = ip;
        e.detection = detection;
        e.model = "VRX-4P (DB9)";
        e.parent = "ROOT";
        if (!model_.AddDevice(e)) {
            error_ = "the session is full";
        }
    }
    // Every cycle starts from the same statuses, so each one does the same work.
    void ResetStatuses() {
        auto lock = model_.Hold();
        for (int i = 0; i < model_.Count(); ++i) {
            model_.Entry(i).status = kStatusNew;
        }
    }

    struct NoHub final : MessageHub {
        void Post(std::string_view, intptr_t) override {}
    };

    std::string error_;
    ks::labtest::Lab lab_;
    ConsoleSettings settings_;  // logging off
    EventLog log_;
    CUIStruct model_;
    LibraryDeviceLink link_{LinkedKsLibFunctions()};
    ks::web::SecureAdminClient secureClient_;
    SecureLinkOver<ks::web::SecureAdminClient> secure_{secureClient_};
    ks::platform::RecordingPrompter prompter_;
    NoHub hub_;
    ConsoleObserver observer_;
    BusyFlag busy_;
    SessionFiles files_{"/nonexistent"};  // never saved: "Save Session On Polling" is off
    std::unique_ptr<ModelServices> services_;
};

void RunCycles(benchmark::State& state, bool concurrent) {
    PollBench& bench = PollBench::Get();
    if (!bench.error().empty()) {
        state.SkipWithError(bench.error().c_str());
        return;
    }
    for (auto _ : state) {
        bench.Run(concurrent);
    }
}

void BM_PollCycle(benchmark::State& state) {
    RunCycles(state, true);
}
void BM_SequentialPollCycle(benchmark::State& state) {
    RunCycles(state, false);
}
void BM_PollCycleFloor(benchmark::State& state) {
    for (auto _ : state) {
        state.SetIterationTime((kSegments - 1) * kQuietWindowSeconds + kConnectTimeoutSeconds);
    }
}

BENCHMARK(BM_PollCycle)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SequentialPollCycle)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PollCycleFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
