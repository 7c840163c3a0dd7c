// The process-wide busy flag: set while a poll cycle, Scan Network or Refresh Device runs, so that they never
// overlap. Unlike the design's plain integer, taking it is one atomic step, so two timer ticks cannot both
// start a cycle.
#pragma once

#include <atomic>

namespace ks::model {

class BusyFlag {
  public:
    // Sets the flag; false when it was already set (the caller then does nothing).
    bool TrySet() { return !set_.exchange(true); }
    void Set() { set_.store(true); }
    void Clear() { set_.store(false); }
    bool IsSet() const { return set_.load(); }

  private:
    std::atomic<bool> set_{false};
};

}  // namespace ks::model
