// Firmware over TCP: a 1 MiB image to an admin server on a loopback address, beside the floor the 20 ms pause
// after each LOAD message sets (750 messages of at most 1400 bytes: 750 x 20 ms).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kslib.h"
#include "tcp_admin.h"

namespace {

// The image size in bytes; its content is a single fill byte, so only its length matters to the
// load.
constexpr std::size_t kImageSize = 1 << 20;
// Rounds up: the number of LOAD messages the image needs. For example, a 10-byte image with loads
// of at most 4 bytes gives (10 + 3) / 4 = 3 messages.
constexpr std::size_t kLoads = (kImageSize + ks::lib::kTcpLoadMax - 1) / ks::lib::kTcpLoadMax;
// The pause after each LOAD message. Multiplied by kLoads, it gives the floor that no run can
// beat.
constexpr double kPauseSeconds = 0.020;

// Answers the query with a reply that asks for no reset and drains every other connection.
class SinkServer {
  public:
    // Binds and listens, then starts Serve on its own thread. On any failure no thread is started,
    // and ok() reports false.
    SinkServer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(ks::lib::kTcpAdminPort);
        // The port is fixed, so the third octet is taken from the pid to spread concurrent runs
        // over loopback addresses. For example, pid 1234 gives 1234 % 250 = 234, so the address is
        // 127.97.234.1.
        ip_ = {127, 97, uint8_t(::getpid() % 250), 1};
        std::memcpy(&address.sin_addr, ip_.data(), 4);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listen_, 8) != 0) {
            ::close(listen_);
            // The -1 marks the failure for ok(). The destructor then has no socket to close and no
            // thread to join.
            listen_ = -1;
            return;
        }
        thread_ = std::thread([this] { Serve(); });
    }
    ~SinkServer() {
        // This is set before the join, so the serving loop sees it at its next poll timeout.
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (listen_ >= 0) {
            ::close(listen_);
        }
    }
    bool ok() const { return listen_ >= 0; }
    const uint8_t* ip() const { return ip_.data(); }

  private:
    void Serve() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            // The 100 ms timeout bounds how long stop_ can go unseen while no client is
            // connecting.
            if (::poll(&p, 1, 100) <= 0) {
                continue;
            }
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            std::vector<uint8_t> buffer(65536);
            bool first = true;
            ssize_t n;
            // This drains one connection until the peer closes it or recv fails. stop_ is not
            // checked here, so it is seen only between connections.
            while ((n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) {
                // Only the first chunk of a connection is checked for the query byte. Later chunks
                // are read and dropped.
                if (first && buffer[0] == ks::lib::kTcpQuery) {
                    // The reply is zero-filled and kTcpQueryReplySize bytes long. MSG_NOSIGNAL
                    // keeps a closed peer from raising SIGPIPE.
                    const std::vector<uint8_t> reply(ks::lib::kTcpQueryReplySize, 0);
                    ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                }
                first = false;
            }
            ::close(fd);
        }
    }

    int listen_ = -1;
    std::array<uint8_t, 4> ip_{};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Times one full firmware load over TCP to the local sink. The floor goes in a counter beside the
// result for comparison.
void BM_TcpFirmware1MiB(benchmark::State& state) {
    SinkServer server;
    if (!server.ok()) {
        state.SkipWithError("cannot listen on a loopback address, port 4606");
        return;
    }
    // The pid in the name keeps concurrent runs from writing the same file.
    const std::string path = "/tmp/ks-bench-tcp-image-" + std::to_string(::getpid()) + ".bin";
    // The temporary stream is flushed and closed at the end of this statement, before the load
    // opens the file.
    std::ofstream(path, std::ios::binary) << std::string(kImageSize, '\x5A');
    for (auto _ : state) {
        if (KSIpLoadFirmwareFileToDevice(server.ip(), path.c_str(), nullptr) != KS_STATUS_SUCCESS) {
            // The first failed load ends the timing loop. The file is still removed below.
            state.SkipWithError("the load failed");
            break;
        }
    }
    std::remove(path.c_str());
    // For 750 loads this comes to 750 x 0.020 = 15 seconds.
    state.counters["floor_s"] = double(kLoads) * kPauseSeconds;
}
// A single iteration timed by wall clock, since the pauses alone already take seconds.
BENCHMARK(BM_TcpFirmware1MiB)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The floor as a figure of its own, for bench/run's comparison: 750 pauses of 20 ms.
void BM_TcpFirmwareFloor(benchmark::State& state) {
    for (auto _ : state) {
        // No work is done here; the computed floor is reported as the iteration's own time.
        state.SetIterationTime(double(kLoads) * kPauseSeconds);
    }
}
BENCHMARK(BM_TcpFirmwareFloor)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace

// Supplies main, which runs both registered benchmarks.
BENCHMARK_MAIN();
