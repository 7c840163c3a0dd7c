// What to tell a user whom the frame service's socket turns away (where it listens: platform/frame_service.h).
#pragma once

#include <optional>
#include <string>

namespace ks::drv {

// The group an installed frame service gives its socket to.
inline constexpr char kServiceGroup[] = "kestrava";

// When the socket at `path` exists but this process may not use it: one line, prefixed with `program`, that
// names the socket's group and how to join it. nullopt when the socket is missing or usable.
std::optional<std::string> AccessAdvice(const std::string& path, const char* program);

}  // namespace ks::drv
