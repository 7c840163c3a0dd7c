// Where the frame service listens, and what to tell a user whom its socket turns away.
#pragma once

#include <optional>
#include <string>

namespace ks::drv {

inline constexpr char kDefaultSocketPath[] = "/run/ksdrv.sock";
// The group an installed frame service gives its socket to.
inline constexpr char kServiceGroup[] = "kestrava";

// KSDRV_SOCKET, else the default path.
std::string SocketPath();

// When the socket at `path` exists but this process may not use it: one line, prefixed with `program`, that
// names the socket's group and how to join it. nullopt when the socket is missing or usable.
std::optional<std::string> AccessAdvice(const std::string& path, const char* program);

}  // namespace ks::drv
