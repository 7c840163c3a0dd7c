// What both firmware loads (over MAC and over TCP) share: the image check before the load, and the progress
// bar, drawn on stderr when it is a terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kslib.h"

namespace ksctl {

// The image's size, checked first so that an unreadable or empty file never reaches a device; nullopt, with
// the reason on stderr, when it cannot be read or is empty.
std::optional<long long> FirmwareImageSize(const std::string& path);

// The callback to hand the library: a bar on a terminal, else none.
KSProgressCallback TerminalProgress();
// Ends the bar's line after a load that drew one.
void EndProgress();

}  // namespace ksctl
