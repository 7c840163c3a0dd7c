/*
 * Adapts the DeviceLink interface to a table of device library function pointers supplied at
 * construction. Most calls run under the object's own mutex, so threads sharing this link take
 * turns inside the library. A function the table lacks yields KS_STATUS_UNSUCCESSFUL, or 0 for the
 * two calls that return plain integers, and the library is not entered.
 */
#include "model/device_link.h"

namespace ks::model {

namespace {

// Calls `function` under `mutex` when the library has it, else reports the failure status.
template <typename Function, typename... Args>
KSStatus Serialized(std::mutex& mutex, Function function, Args... args) {
    // A missing function is reported without taking the mutex. The arguments are passed on
    // unchanged.
    if (!function) {
        return KS_STATUS_UNSUCCESSFUL;
    }
    std::lock_guard lock(mutex);
    return function(args...);
}

}  // namespace

LibraryDeviceLink::LibraryDeviceLink(const KsLibFunctions& functions) : functions_(functions) {}

uint32_t LibraryDeviceLink::GetCurrentAllInfoStructureVersion() {
    // Returns 0 when the library lacks this function.
    if (!functions_.getCurrentAllInfoStructureVersion) {
        return 0;
    }
    std::lock_guard lock(mutex_);
    return functions_.getCurrentAllInfoStructureVersion();
}

KSStatus LibraryDeviceLink::GetAllInfoForAllDevices(uint32_t version, KSAllInfo* records, uint32_t maxCount,
                                                    uint32_t* count, uint32_t flags) {
    // The count is zeroed first, so the caller reads 0 records even when the function is missing
    // or fails before setting it.
    if (count) {
        *count = 0;
    }
    return Serialized(mutex_, functions_.getAllInfoForAllDevices, version, records, maxCount, count, flags);
}

KSStatus LibraryDeviceLink::MacGetDeviceInfo(const uint8_t* mac, uint8_t* buffer, uint32_t size,
                                             uint32_t* length) {
    return Serialized(mutex_, functions_.macGetDeviceInfo, mac, buffer, size, length);
}

KSStatus LibraryDeviceLink::MacGetDeviceIpInfo(const uint8_t* mac, KSIpInfo* stored, KSIpInfo* current) {
    return Serialized(mutex_, functions_.macGetDeviceIpInfo, mac, stored, current);
}

KSStatus LibraryDeviceLink::MacSetDeviceIpInfo(const uint8_t* mac, const KSIpInfo* settings) {
    return Serialized(mutex_, functions_.macSetDeviceIpInfo, mac, settings);
}

KSStatus LibraryDeviceLink::MacResetDevice(const uint8_t* mac) {
    return Serialized(mutex_, functions_.macResetDevice, mac);
}

KSStatus LibraryDeviceLink::MacLoadFirmwareFileToDevice(const uint8_t* mac, const char* path,
                                                        KSProgressCallback progress) {
    return Serialized(mutex_, functions_.macLoadFirmwareFileToDevice, mac, path, progress);
}

KSStatus LibraryDeviceLink::IpGetDeviceInfo(const uint8_t* ip, uint8_t* buffer, uint32_t size,
                                            uint32_t* reserved) {
    // Unlike the other library calls, this one is made without taking mutex_.
    if (!functions_.ipGetDeviceInfo) {
        return KS_STATUS_UNSUCCESSFUL;
    }
    return functions_.ipGetDeviceInfo(ip, buffer, size, reserved);
}

KSStatus LibraryDeviceLink::IpResetDevice(const uint8_t* ip) {
    return Serialized(mutex_, functions_.ipResetDevice, ip);
}

KSStatus LibraryDeviceLink::IpLoadFirmwareFileToDevice(const uint8_t* ip, const char* path,
                                                       KSProgressCallback progress) {
    return Serialized(mutex_, functions_.ipLoadFirmwareFileToDevice, ip, path, progress);
}

int32_t LibraryDeviceLink::StartProtocolDriver() {
    // Returns 0 when the library lacks this function.
    if (!functions_.startProtocolDriver) {
        return 0;
    }
    std::lock_guard lock(mutex_);
    return functions_.startProtocolDriver();
}

}  // namespace ks::model
