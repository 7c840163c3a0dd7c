// The progress bar of the firmware loads, drawn on stderr when it is a terminal.
#pragma once

#include <cstdint>

#include "kslib.h"

namespace ksctl {

// The callback to hand the library: a bar on a terminal, else none.
KSProgressCallback TerminalProgress();
// Ends the bar's line after a load that drew one.
void EndProgress();

}  // namespace ksctl
