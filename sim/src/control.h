// The control channel's requests: one JSON object per line in, one JSON object per line out. Tests use it to
// change devices between exchanges and to read back what devices received.
#pragma once

#include <string>
#include <string_view>

#include "simulator.h"

namespace ks::sim {

inline constexpr size_t kMaxControlLine = 1024 * 1024;

// Answers one request line (without its line end) with one reply line (without its line end).
std::string HandleControlRequest(Simulator& simulator, std::string_view line);

}  // namespace ks::sim
