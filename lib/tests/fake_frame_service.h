// A test-side frame service: serves the ksdrvd socket protocol on a Unix socket in a temporary folder, with
// scripted adapters, and answers each written frame with the frames a responder returns, each after its own
// delay. Every handle is served on a thread of its own, so a sweep may hold one per adapter at once.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ks::lib::testing {

using Frame = std::vector<uint8_t>;

struct FakeAdapter {
    std::string name;
    std::array<uint8_t, 6> mac;
};

struct WrittenFrame {
    int adapter;
    Frame frame;
};

// A frame delivered `delayMs` after the write it answers.
struct TimedFrame {
    Frame frame;
    int delayMs = 0;
};

class FakeFrameService {
  public:
    // Frames to deliver for a frame written on `adapter`.
    using Responder = std::function<std::vector<Frame>(int adapter, const Frame& written)>;
    using TimedResponder = std::function<std::vector<TimedFrame>(int adapter, const Frame& written)>;

    FakeFrameService();
    ~FakeFrameService();

    // Points KSDRV_SOCKET at this service.
    void Export() const;
    const std::string& path() const { return path_; }

    void SetAdapters(std::vector<FakeAdapter> adapters);
    void SetResponder(Responder responder);
    void SetTimedResponder(TimedResponder responder);
    std::vector<WrittenFrame> Written();
    int handlesOpened() const { return handlesOpened_; }

  private:
    void Serve();
    void ServeHandle(int fd);

    std::string folder_;
    std::string path_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::mutex mutex_;
    std::vector<FakeAdapter> adapters_;
    TimedResponder responder_;
    std::vector<WrittenFrame> written_;
    std::atomic<int> handlesOpened_{0};
    std::thread thread_;
    std::vector<std::thread> handleThreads_;  // touched by the accepting thread only
};

}  // namespace ks::lib::testing
