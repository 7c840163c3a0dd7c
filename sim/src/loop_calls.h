// Work handed to the event loop's thread from other threads (the web server's), run there one item at a time,
// so devices are still only touched from the loop's thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "event_loop.h"

namespace ks::sim {

class LoopCalls {
  public:
    explicit LoopCalls(EventLoop& loop);
    ~LoopCalls();
    LoopCalls(const LoopCalls&) = delete;
    LoopCalls& operator=(const LoopCalls&) = delete;

    // From any thread but the loop's: runs `work` on the loop's thread and waits for it. False when the
    // calls were closed before it ran.
    bool Run(const std::function<void()>& work);
    // Waits `ms` or until the calls are closed.
    void Sleep(uint32_t ms);
    // On the loop's thread: wakes every waiter; later calls do nothing.
    void Close();

  private:
    struct Call {
        const std::function<void()>* work;
        bool done = false;
    };

    void RunPending();

    EventLoop& loop_;
    int wakeFd_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Call*> pending_;
    bool closed_ = false;
};

}  // namespace ks::sim
