// Firmware over MAC: a 1 MiB image through ksdrvd and a veth link into a simulated boot loader. The block
// phase (1049 writes, each acknowledged before the next) beside its floor: the fastest of the runs of 1049
// round trips of one 1000-byte write and its acknowledgment on the same link and handle path, one run after
// each load (interleaved, so that both see the same machine). Noise only slows a run, so the fastest one
// bounds the work from below and the ratio cannot drop under 1 by chance. The block phase is timed between
// the progress reports of the first and the last block and scaled by 1049 / 1048.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "device_ops.h"
#include "frames.h"
#include "kslab/lab.h"
#include "kslib.h"
#include "port.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kImageSize = 1 << 20;
constexpr std::size_t kBlocks = (kImageSize + 999) / 1000;  // 1049
constexpr int kLoads = 5;
// Row 37: load base 0x08000100.
const ks::lib::Mac kDevice = {0x00, 0xC0, 0x4E, 37, 0x50, 0x01};

std::vector<Clock::time_point> gReports;
double gFastestRun = -1;         // seconds, the fastest run of 1049 round trips
std::vector<double> gLoadTimes;  // seconds, each load's block phase
void OnProgress(int32_t) {
    gReports.push_back(Clock::now());
}

class Bench {
  public:
    static Bench& Get() {
        static Bench bench;
        return bench;
    }
    const std::string& error() const { return error_; }
    const std::string& image() const { return image_; }

  private:
    Bench() {
        if (error_ = ks::labtest::LabSkipReason(); !error_.empty()) {
            return;
        }
        const nlohmann::json fleet = {
            {"devices",
             {{{"mac", "00:C0:4E:25:50:01"}, {"status", "application"}, {"software", "Ravelink 3.07"}}}}};
        if (!lab_.Start({fleet.dump()}, &error_)) {
            return;
        }
        ::setenv("KSDRV_SOCKET", lab_.socketPath().c_str(), 1);
        image_ = "/tmp/ks-bench-mac-image-" + std::to_string(::getpid()) + ".bin";
        std::string bytes(kImageSize, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = char(i * 131 + i / 997);
        }
        std::ofstream(image_, std::ios::binary) << bytes;
    }
    ~Bench() {
        if (!image_.empty()) {
            std::remove(image_.c_str());
        }
    }

    ks::labtest::Lab lab_;
    std::string error_;
    std::string image_;
};

// 1049 writes, each acknowledged before the next, straight on the frame port with the device in its boot
// loader: the seconds they take, or -1.
double RawWriteRoundTrips() {
    using namespace ks::lib;
    if (!EnumerateAdapters() || KSMacResetDevice(kDevice.data()) != KS_STATUS_SUCCESS) {
        return -1;
    }
    Handle handle = OpenAdapter(0);
    if (!handle) {
        return -1;
    }
    PostReceiveRing(*handle);
    std::vector<uint8_t> block(1000, 0x5A);
    uint8_t request[kBootFrameSize];
    uint8_t reply[kMaxFrameSize];
    const auto start = Clock::now();
    for (std::size_t i = 0; i < kBlocks; ++i) {
        BuildBootWrite(request, kDevice.data(), LoadBase(kDevice.data()) + 1000u * uint32_t(i), block.data(),
                       block.size());
        SendFrame(*handle, request, sizeof request);
        std::size_t length = 0;
        const bool acknowledged =
            AwaitFrame(*handle, 2000, 1, reply, length, [](const uint8_t* f, std::size_t n) {
                return CheckAdminFrame(f, n, kDevice.data(), kAdminBootPacket) == Acceptance::Accepted &&
                       CheckBootWriteAck(f, n).result == BootAck::Accepted;
            });
        if (!acknowledged) {
            return -1;
        }
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_MacFirmwareBlockPhase(benchmark::State& state) {
    Bench& bench = Bench::Get();
    if (!bench.error().empty()) {
        state.SkipWithError(bench.error().c_str());
        return;
    }
    for (auto _ : state) {
        gReports.clear();
        if (KSMacLoadFirmwareFileToDevice(kDevice.data(), bench.image().c_str(), OnProgress) !=
                KS_STATUS_SUCCESS ||
            gReports.size() < 2) {
            state.SkipWithError("the load failed");
            return;
        }
        const double seconds = std::chrono::duration<double>(gReports.back() - gReports.front()).count();
        state.SetIterationTime(seconds * double(kBlocks) / double(kBlocks - 1));
        gLoadTimes.push_back(seconds * double(kBlocks) / double(kBlocks - 1));
        state.PauseTiming();
        const double run = RawWriteRoundTrips();
        state.ResumeTiming();
        if (run < 0) {
            state.SkipWithError("the write round trip could not be measured");
            return;
        }
        gFastestRun = gFastestRun < 0 ? run : std::min(gFastestRun, run);
    }
}

// The fastest run of round trips measured beside the loads.
void BM_MacFirmwareBlockFloor(benchmark::State& state) {
    if (gFastestRun < 0) {
        state.SkipWithError("no load was measured");
        return;
    }
    for (auto _ : state) {
        state.SetIterationTime(gFastestRun);
    }
    const auto [fastest, slowest] = std::minmax_element(gLoadTimes.begin(), gLoadTimes.end());
    std::printf(
        "NOTE block phase of each load: fastest %.1f ms, slowest %.1f ms (the figure is their mean)\n",
        *fastest * 1e3, *slowest * 1e3);
    std::fflush(stdout);
}

}  // namespace

BENCHMARK(BM_MacFirmwareBlockPhase)->Unit(benchmark::kMillisecond)->Iterations(kLoads)->UseManualTime();
BENCHMARK(BM_MacFirmwareBlockFloor)->Unit(benchmark::kMillisecond)->Iterations(kLoads)->UseManualTime();

BENCHMARK_MAIN();
