// The one clock for waits and time-outs.
#pragma once

#include <cstdint>

namespace ks::platform {

// Milliseconds on a monotonic clock (the design's tick count); never goes back.
uint64_t TickMs();

// Sleeps at least `ms` milliseconds.
void SleepMs(uint32_t ms);

}  // namespace ks::platform
