/* Every export of kslib.h, once, for the programs that reach the library through a table of function
 * pointers (linked or loaded with dlopen) and for the interfaces that stand in for it in tests. Adding an
 * export is one line here plus its implementation in the library.
 *
 * KSLIB_EXPORTS(X) calls X(Return, Export, Method, (Parameters), (Arguments), Failure, Calls) per export:
 * Method is the name the C++ callers use; Failure is what a missing export answers; Calls is
 * KSLIB_CALLS_SERIAL for the calls that share the library's process-wide tables (they must not run at the same
 * time) and KSLIB_CALLS_OWN_CONNECTION for a call that opens a connection of its own and touches no shared
 * state. */
#ifndef KSLIB_EXPORTS_H
#define KSLIB_EXPORTS_H

#include "kslib.h"

#define KSLIB_CALLS_SERIAL 0
#define KSLIB_CALLS_OWN_CONNECTION 1

/* clang-format off */
#define KSLIB_EXPORTS(X)                                                                                         \
    X(uint32_t, KSMacGetCurrentAllInfoStructureVersion, GetCurrentAllInfoStructureVersion, (), (), 0,           \
      KSLIB_CALLS_SERIAL)                                                                                        \
    X(KSStatus, KSMacGetAllInfoForAllDevices, GetAllInfoForAllDevices,                                           \
      (uint32_t version, KSAllInfo* records, uint32_t maxCount, uint32_t* count, uint32_t flags),              \
      (version, records, maxCount, count, flags), KS_STATUS_UNSUCCESSFUL, KSLIB_CALLS_SERIAL)                    \
    X(KSStatus, KSMacGetDeviceAndIpInfoForAllDevices, GetDeviceAndIpInfoForAllDevices,                           \
      (KSDeviceAndIpInfo* records, uint32_t maxCount, uint32_t* count, uint32_t flags),                         \
      (records, maxCount, count, flags), KS_STATUS_UNSUCCESSFUL, KSLIB_CALLS_SERIAL)                             \
    X(KSStatus, KSMacGetDeviceMacList, GetDeviceMacList, (uint8_t* macs, uint32_t maxCount, uint32_t* count),   \
      (macs, maxCount, count), KS_STATUS_UNSUCCESSFUL, KSLIB_CALLS_SERIAL)                                       \
    X(KSStatus, KSMacSetDefaultNicIndex, SetDefaultNicIndex, (int32_t index), (index), KS_STATUS_UNSUCCESSFUL,   \
      KSLIB_CALLS_SERIAL)                                                                                        \
    X(KSStatus, KSMacGetDeviceInfo, MacGetDeviceInfo,                                                            \
      (const uint8_t* mac, uint8_t* buffer, uint32_t size, uint32_t* length), (mac, buffer, size, length),       \
      KS_STATUS_UNSUCCESSFUL, KSLIB_CALLS_SERIAL)                                                                \
    X(KSStatus, KSMacGetDeviceIpInfo, MacGetDeviceIpInfo, (const uint8_t* mac, KSIpInfo* stored, KSIpInfo* current), \
      (mac, stored, current), KS_STATUS_UNSUCCESSFUL, KSLIB_CALLS_SERIAL)                                        \
    X(KSStatus, KSMacSetDeviceIpInfo, MacSetDeviceIpInfo, (const uint8_t* mac, const KSIpInfo* settings),       \
      (mac, settings), KS_STATUS_UNSUCCESSFUL, KSLIB_CALLS_SERIAL)                                               \
    X(KSStatus, KSMacResetDevice, MacResetDevice, (const uint8_t* mac), (mac), KS_STATUS_UNSUCCESSFUL,           \
      KSLIB_CALLS_SERIAL)                                                                                        \
    X(KSStatus, KSMacLoadFirmwareFileToDevice, MacLoadFirmwareFileToDevice,                                      \
      (const uint8_t* mac, const char* path, KSProgressCallback progress), (mac, path, progress),                \
      KS_STATUS_UNSUCCESSFUL, KSLIB_CALLS_SERIAL)                                                                \
    X(KSStatus, KSIpGetDeviceInfo, IpGetDeviceInfo,                                                              \
      (const uint8_t* ip, uint8_t* buffer, uint32_t size, uint32_t* reserved), (ip, buffer, size, reserved),     \
      KS_STATUS_UNSUCCESSFUL, KSLIB_CALLS_OWN_CONNECTION)                                                        \
    X(KSStatus, KSIpResetDevice, IpResetDevice, (const uint8_t* ip), (ip), KS_STATUS_UNSUCCESSFUL,               \
      KSLIB_CALLS_SERIAL)                                                                                        \
    X(KSStatus, KSIpLoadFirmwareFileToDevice, IpLoadFirmwareFileToDevice,                                        \
      (const uint8_t* ip, const char* path, KSProgressCallback progress), (ip, path, progress),                  \
      KS_STATUS_UNSUCCESSFUL, KSLIB_CALLS_SERIAL)                                                                \
    X(int32_t, KSStartProtocolDriver, StartProtocolDriver, (), (), 0, KSLIB_CALLS_SERIAL)                        \
    X(int32_t, KSStopProtocolDriver, StopProtocolDriver, (), (), 0, KSLIB_CALLS_SERIAL)
/* clang-format on */

#endif /* KSLIB_EXPORTS_H */
