// The exports of a libkslib.so linked by import (the GUI console): include only in a target that links kslib.
#pragma once

#include "model/device_link.h"

namespace ks::model {

inline KsLibFunctions LinkedKsLibFunctions() {
    KsLibFunctions f;
    f.getCurrentAllInfoStructureVersion = &KSMacGetCurrentAllInfoStructureVersion;
    f.getAllInfoForAllDevices = &KSMacGetAllInfoForAllDevices;
    f.macGetDeviceInfo = &KSMacGetDeviceInfo;
    f.macGetDeviceIpInfo = &KSMacGetDeviceIpInfo;
    f.macSetDeviceIpInfo = &KSMacSetDeviceIpInfo;
    f.macResetDevice = &KSMacResetDevice;
    f.macLoadFirmwareFileToDevice = &KSMacLoadFirmwareFileToDevice;
    f.ipGetDeviceInfo = &KSIpGetDeviceInfo;
    f.ipResetDevice = &KSIpResetDevice;
    f.ipLoadFirmwareFileToDevice = &KSIpLoadFirmwareFileToDevice;
    f.startProtocolDriver = &KSStartProtocolDriver;
    return f;
}

}  // namespace ks::model
