/*
 * Runs every handler on one thread: each round fires the timers now due, then polls the watched
 * descriptors for at most the time until the earliest timer, and calls the handler of each
 * descriptor that reported any event.
 */
#include "event_loop.h"

#include <poll.h>

#include <cerrno>

#include "platform/clock.h"

namespace ks::sim {

void EventLoop::Watch(int fd, Handler onReadable) {
    watched_[fd] = std::move(onReadable);
}

void EventLoop::Unwatch(int fd) {
    watched_.erase(fd);
}

void EventLoop::After(uint32_t delayMs, Handler action) {
    timers_.emplace(platform::TickMs() + delayMs, std::move(action));
}

void EventLoop::RunDueTimers() {
    const uint64_t now = platform::TickMs();
    while (!timers_.empty() && timers_.begin()->first <= now) {
        // The action is moved out and erased before it runs, so it can set new timers without
        // disturbing this loop.
        Handler action = std::move(timers_.begin()->second);
        timers_.erase(timers_.begin());
        action();
    }
}

bool EventLoop::Run() {
    running_ = true;
    while (running_) {
        RunDueTimers();
        int timeoutMs = -1;
        if (!timers_.empty()) {
            const uint64_t now = platform::TickMs();
            const uint64_t due = timers_.begin()->first;
            // A due timer gives a zero wait, a later one at most 60000 ms; with no timers, poll
            // waits for a descriptor alone.
            timeoutMs = due <= now ? 0 : static_cast<int>(std::min<uint64_t>(due - now, 60000));
        }
        std::vector<pollfd> fds;
        fds.reserve(watched_.size());
        for (const auto& [fd, handler] : watched_)
            fds.push_back({fd, POLLIN, 0});
        const int ready = poll(fds.data(), fds.size(), timeoutMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (const pollfd& entry : fds) {
            if (entry.revents == 0 || !running_)
                continue;
            // A handler may unwatch itself or others; look each one up again.
            const auto it = watched_.find(entry.fd);
            if (it == watched_.end())
                continue;
            // A copy runs, so a handler that unwatches its own descriptor does not destroy the
            // function it is running in.
            Handler handler = it->second;
            handler();
        }
    }
    return true;
}

}  // namespace ks::sim
