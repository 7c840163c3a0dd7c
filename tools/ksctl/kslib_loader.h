// libkslib.so, loaded on the first command that needs the device link, so that commands reading only files
// start at once and never touch the network.
#pragma once

#include "kslib.h"
#include "model/device_link.h"

namespace ksctl {

// The loaded library, or nullptr after printing a one-line reason to stderr.
const ks::model::KsLibFunctions* LoadKsLib();

// Whether a frame service answers at KSDRV_SOCKET (default /run/ksdrv.sock).
bool FrameServiceReachable();
// The one-line error for a frame service that is not there.
void ReportUnreachable(KSStatus status);

}  // namespace ksctl
