// A single-threaded poll loop: file descriptors with read handlers and one-shot timers. Every server the
// simulator runs (raw frames, control channel, and later TCP admin, TLS and web) registers here, so devices
// are only ever touched from one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace ks::sim {

class EventLoop {
  public:
    using Handler = std::function<void()>;

    // Calls `onReadable` whenever `fd` can be read (or has hung up). One handler per descriptor.
    void Watch(int fd, Handler onReadable);
    void Unwatch(int fd);
    // Calls `action` once, `delayMs` from now. Timers due at the same time run in the order they were set.
    void After(uint32_t delayMs, Handler action);
    // Makes Run return after the current round.
    void Stop() { running_ = false; }
    // Runs until Stop; false when poll itself fails.
    bool Run();

  private:
    void RunDueTimers();

    std::map<int, Handler> watched_;
    std::multimap<uint64_t, Handler> timers_;  // by due time in TickMs
    bool running_ = true;
};

}  // namespace ks::sim
