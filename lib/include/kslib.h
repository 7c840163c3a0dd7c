/* Kestrava device link library (libkslib.so): discovery and administration of Brevant serial device servers
 * over raw Ethernet admin frames (through the ksdrvd frame service) and over TCP.
 *
 * Every function returns a status value and never throws. Status values: 0 success; 1 at least one device
 * answered (the two sweeps only); 0xC0000001 failure; 0xC00000C0 frame service unreachable; 0xC000000D
 * invalid parameter; 0xC000009A out of memory or buffer too small; 0xC0000225 device did not answer.
 *
 * The library keeps process-wide tables without locks: its calls must not run at the same time.
 *
 * Run-time environment: KSDRV_SOCKET (frame service socket, default /run/ksdrv.sock), KSDRV_START_COMMAND /
 * KSDRV_STOP_COMMAND, KSLIB_TRACE=CATMASK[,ERRMASK] (hex), KSLIB_TIME_SCALE (factor on every protocol wait).
 *
 * Loading the library attaches it: when an older Ravelink serial driver is present (its device node
 * KSLIB_CONFLICT_DEVICE, default /dev/zarnet, opens, and no "*.ini" driver description in KSLIB_DRIVERS_DIR,
 * default /etc/kestrava/drivers.d/, names Manufacturer "Norvane" with a compatible DriverVersion in its [Driver]
 * section), the compatibility warning is shown (the kscompat program beside the library, or
 * KSLIB_COMPAT_DIALOG) unless the settings-store key Software\Norvane\Kestrava\KSLib holds
 * "NoZarnetCompatibilityWarning" = 1; then KSStartProtocolDriver runs (KSDRV_START_COMMAND, default
 * "systemctl start ksdrv.socket") and the adapters are enumerated. The two device sweeps that prime the device
 * cache wait for the first device search that needs them (they share one quiet window), and do not run after a
 * discovery sweep that heard every adapter out. A refused warning ends the loading process with a one-line
 * reason on stderr. Unloading runs
 * KSStopProtocolDriver, which runs KSDRV_STOP_COMMAND only when it is set: the frame service is shared and
 * leaves by itself when idle.
 *
 * TCP administration bounds a connect by "TCP Connect Timeout" (default 3000) and a reply, or a send that does
 * not drain, by "TCP Reply Timeout" (default 5000), in milliseconds, values of the same settings-store key.
 */
#ifndef KSLIB_H
#define KSLIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t KSStatus;

#define KS_STATUS_SUCCESS 0x00000000u
#define KS_STATUS_ANSWERED 0x00000001u
#define KS_STATUS_UNSUCCESSFUL 0xC0000001u
#define KS_STATUS_DRIVER_UNREACHABLE 0xC00000C0u
#define KS_STATUS_INVALID_PARAMETER 0xC000000Du
#define KS_STATUS_NO_MEMORY 0xC000009Au
#define KS_STATUS_NOT_FOUND 0xC0000225u

/* Structure version of KSAllInfo handed out by KSMacGetCurrentAllInfoStructureVersion. */
#define KS_ALL_INFO_VERSION 4u

/* Discovery flags of the two sweeps. */
#define KS_DISCOVER_MODEL_ROWS 0x01u    /* only sources whose model row is discoverable */
#define KS_DISCOVER_NO_IP 0x02u         /* skip the IP-settings phase */
#define KS_DISCOVER_VARIANT_1 0x04u     /* only replies whose variant byte is 1 */
#define KS_DISCOVER_NOT_VARIANT_1 0x08u /* only replies whose variant byte is not 1 */
#define KS_DISCOVER_CURRENT_IP 0x10u    /* all-info sweep: ask only the current IP settings */
#define KS_DISCOVER_VENDOR_PREFIX 0x20u /* only sources beginning 00:06:77 */

#pragma pack(push, 1)

/* One discovered device, 304 bytes; multi-byte fields little-endian, IPv4 values in network order. */
typedef struct KSAllInfo {
    uint8_t mac[6];
    uint8_t status; /* bit 0 set: application firmware running; clear: boot loader */
    uint8_t idWord30[4];
    uint8_t idByte34;
    uint8_t idByte35;
    uint16_t appType; /* 0x0100 Ravelink, 0x0200 Streamhold, 0 none */
    uint8_t idByte38;
    uint8_t bootMajor;
    uint8_t bootMinor;
    uint8_t appMajor;
    uint8_t appMinor;
    uint8_t ipValid;
    uint8_t ipAddr[4];
    uint8_t ipMask[4];
    uint8_t ipGate[4];
    uint8_t curIpValid;
    uint8_t curIpAddr[4];
    uint8_t curIpMask[4];
    uint8_t curIpGate[4];
    char software[256]; /* NUL-terminated */
    uint8_t variant;
    uint8_t security; /* bits 2-3 non-zero: secured mode */
} KSAllInfo;

/* The first 33 bytes of KSAllInfo. */
typedef struct KSDeviceAndIpInfo {
    uint8_t mac[6];
    uint8_t status;
    uint8_t idWord30[4];
    uint8_t idByte34;
    uint8_t idByte35;
    uint16_t appType;
    uint8_t idByte38;
    uint8_t bootMajor;
    uint8_t bootMinor;
    uint8_t appMajor;
    uint8_t appMinor;
    uint8_t ipValid;
    uint8_t ipAddr[4];
    uint8_t ipMask[4];
    uint8_t ipGate[4];
} KSDeviceAndIpInfo;

typedef struct KSIpInfo {
    uint8_t addr[4], mask[4], gate[4];
} KSIpInfo;

#pragma pack(pop)

typedef void (*KSProgressCallback)(int32_t percent);

/* Discovery across every adapter the frame service is bound to. */
uint32_t KSMacGetCurrentAllInfoStructureVersion(void);
KSStatus KSMacGetAllInfoForAllDevices(uint32_t version, KSAllInfo* records, uint32_t maxCount,
                                      uint32_t* count, uint32_t flags);
KSStatus KSMacGetDeviceAndIpInfoForAllDevices(KSDeviceAndIpInfo* records, uint32_t maxCount, uint32_t* count,
                                              uint32_t flags);
KSStatus KSMacGetDeviceMacList(uint8_t* macs, uint32_t maxCount, uint32_t* count);
KSStatus KSMacSetDefaultNicIndex(int32_t index);

/* One device by its MAC address. */
KSStatus KSMacGetDeviceInfo(const uint8_t* mac, uint8_t* buffer, uint32_t size, uint32_t* length);
KSStatus KSMacGetDeviceIpInfo(const uint8_t* mac, KSIpInfo* stored, KSIpInfo* current);
KSStatus KSMacSetDeviceIpInfo(const uint8_t* mac, const KSIpInfo* settings);
KSStatus KSMacResetDevice(const uint8_t* mac);
KSStatus KSMacLoadFirmwareFileToDevice(const uint8_t* mac, const char* path, KSProgressCallback progress);

/* One device by its IPv4 address (TCP administration, port 4606). */
KSStatus KSIpGetDeviceInfo(const uint8_t* ip, uint8_t* buffer, uint32_t size, uint32_t* reserved);
KSStatus KSIpResetDevice(const uint8_t* ip);
KSStatus KSIpLoadFirmwareFileToDevice(const uint8_t* ip, const char* path, KSProgressCallback progress);

/* Frame service control: 1 when the command ran, 0 when it could not be started. */
int32_t KSStartProtocolDriver(void);
int32_t KSStopProtocolDriver(void);

#ifdef __cplusplus
}

static_assert(sizeof(KSAllInfo) == 304, "KSAllInfo is 304 bytes");
static_assert(sizeof(KSDeviceAndIpInfo) == 33, "KSDeviceAndIpInfo is 33 bytes");
static_assert(sizeof(KSIpInfo) == 12, "KSIpInfo is 12 bytes");
#endif

#endif /* KSLIB_H */
