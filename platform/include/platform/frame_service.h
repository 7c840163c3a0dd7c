// Where the frame service (ksdrvd) listens: its default socket and the variable that points elsewhere. Header
// only, like wire_text.h.
#pragma once

#include <cstdlib>
#include <string>

namespace ks::platform {

inline constexpr char kDefaultFrameServiceSocket[] = "/run/ksdrv.sock";
inline constexpr char kFrameServiceSocketVariable[] = "KSDRV_SOCKET";

// KSDRV_SOCKET when set and not empty, else the default socket.
inline std::string FrameServiceSocketPath() {
    const char* path = std::getenv(kFrameServiceSocketVariable);
    return path && *path ? path : kDefaultFrameServiceSocket;
}

}  // namespace ks::platform
