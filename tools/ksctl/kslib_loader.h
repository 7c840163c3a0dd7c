// libkslib.so, loaded on the first command that needs the device link, so that commands reading only files
// start at once and never touch the network.
#pragma once

#include "kslib.h"

namespace ksctl {

struct KsLib {
    decltype(&KSMacGetAllInfoForAllDevices) getAllInfoForAllDevices;
    decltype(&KSMacGetDeviceMacList) getDeviceMacList;
    decltype(&KSMacSetDefaultNicIndex) setDefaultNicIndex;
};

// The loaded library, or nullptr after printing a one-line reason to stderr.
const KsLib* LoadKsLib();

}  // namespace ksctl
