/*
 * Lets other threads run work on the event loop's thread and wait for it. Run queues a pointer to
 * a caller-owned Call and bumps an eventfd, and the loop's RunPending drains the queue under the
 * mutex. A condition variable reports completion, Close and the end of Sleep. After Close, queued
 * work is dropped and Run returns false.
 */
#include "loop_calls.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>

namespace ks::sim {

LoopCalls::LoopCalls(EventLoop& loop) : loop_(loop) {
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ >= 0)
        loop_.Watch(wakeFd_, [this] { RunPending(); });
}

LoopCalls::~LoopCalls() {
    // Close runs first so blocked callers return before the descriptor is unwatched.
    Close();
    if (wakeFd_ >= 0) {
        loop_.Unwatch(wakeFd_);
        close(wakeFd_);
    }
}

bool LoopCalls::Run(const std::function<void()>& work) {
    Call call{&work};
    std::unique_lock lock(mutex_);
    if (closed_ || wakeFd_ < 0)
        return false;
    pending_.push_back(&call);
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
    // Also wakes on Close, returning false if the work never ran.
    changed_.wait(lock, [&] { return call.done || closed_; });
    return call.done;
}

void LoopCalls::Sleep(uint32_t ms) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return closed_; });
}

void LoopCalls::Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    pending_.clear();
    changed_.notify_all();
}

void LoopCalls::RunPending() {
    uint64_t count = 0;
    // One read clears the counter for several writes, so the loop below drains every queued call.
    [[maybe_unused]] const ssize_t got = read(wakeFd_, &count, sizeof count);
    for (;;) {
        Call* call = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty())
                return;
            call = pending_.front();
            pending_.pop_front();
        }
        // The caller waits until `done`, so its work outlives this run.
        (*call->work)();
        std::lock_guard lock(mutex_);
        call->done = true;
        changed_.notify_all();
    }
}

}  // namespace ks::sim
