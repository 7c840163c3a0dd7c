// How the console reaches the devices: the device link library's exports it uses, and the secure admin
// client for devices in secured mode. Both are interfaces so that the tests can stand in for the devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "kslib.h"

namespace ks::model {

// The eleven library exports the console calls, with the library's arguments and results.
class DeviceLink {
  public:
    virtual ~DeviceLink() = default;

    virtual uint32_t GetCurrentAllInfoStructureVersion() = 0;
    virtual KSStatus GetAllInfoForAllDevices(uint32_t version, KSAllInfo* records, uint32_t maxCount,
                                             uint32_t* count, uint32_t flags) = 0;
    virtual KSStatus MacGetDeviceInfo(const uint8_t* mac, uint8_t* buffer, uint32_t size,
                                      uint32_t* length) = 0;
    virtual KSStatus MacGetDeviceIpInfo(const uint8_t* mac, KSIpInfo* stored, KSIpInfo* current) = 0;
    virtual KSStatus MacSetDeviceIpInfo(const uint8_t* mac, const KSIpInfo* settings) = 0;
    virtual KSStatus MacResetDevice(const uint8_t* mac) = 0;
    virtual KSStatus MacLoadFirmwareFileToDevice(const uint8_t* mac, const char* path,
                                                 KSProgressCallback progress) = 0;
    // Opens its own connection and touches no shared state: the poll cycle runs several at once.
    virtual KSStatus IpGetDeviceInfo(const uint8_t* ip, uint8_t* buffer, uint32_t size,
                                     uint32_t* reserved) = 0;
    virtual KSStatus IpResetDevice(const uint8_t* ip) = 0;
    virtual KSStatus IpLoadFirmwareFileToDevice(const uint8_t* ip, const char* path,
                                                KSProgressCallback progress) = 0;
    virtual int32_t StartProtocolDriver() = 0;
};

// The query and reset of the secured admin port. Several queries may run at once.
class SecureLink {
  public:
    virtual ~SecureLink() = default;
    // 1 when a reply was decrypted into `buffer` (cut to `size`), else 0.
    virtual int SecureQuery(const std::string& address, uint8_t* buffer, std::size_t size) = 0;
    // 1 when the reset message was sent, else 0.
    virtual int SecureReset(const std::string& address) = 0;
};

// A SecureLink over any client with SecureQuery/SecureReset of that shape (ks::web::SecureAdminClient), so
// that this layer needs no web headers.
template <typename Client>
class SecureLinkOver final : public SecureLink {
  public:
    explicit SecureLinkOver(const Client& client) : client_(client) {}
    int SecureQuery(const std::string& address, uint8_t* buffer, std::size_t size) override {
        return client_.SecureQuery(address, buffer, size);
    }
    int SecureReset(const std::string& address) override { return client_.SecureReset(address); }

  private:
    const Client& client_;
};

// The exports as function pointers: filled from the linked library (LinkedKsLibFunctions) or from one
// loaded at run time. A missing entry makes its call fail.
struct KsLibFunctions {
    decltype(&KSMacGetCurrentAllInfoStructureVersion) getCurrentAllInfoStructureVersion = nullptr;
    decltype(&KSMacGetAllInfoForAllDevices) getAllInfoForAllDevices = nullptr;
    decltype(&KSMacGetDeviceInfo) macGetDeviceInfo = nullptr;
    decltype(&KSMacGetDeviceIpInfo) macGetDeviceIpInfo = nullptr;
    decltype(&KSMacSetDeviceIpInfo) macSetDeviceIpInfo = nullptr;
    decltype(&KSMacResetDevice) macResetDevice = nullptr;
    decltype(&KSMacLoadFirmwareFileToDevice) macLoadFirmwareFileToDevice = nullptr;
    decltype(&KSIpGetDeviceInfo) ipGetDeviceInfo = nullptr;
    decltype(&KSIpResetDevice) ipResetDevice = nullptr;
    decltype(&KSIpLoadFirmwareFileToDevice) ipLoadFirmwareFileToDevice = nullptr;
    decltype(&KSStartProtocolDriver) startProtocolDriver = nullptr;
};

// The library behind the table. Its calls share process-wide tables, so they run one at a time, except the
// TCP query, which only opens a socket of its own.
class LibraryDeviceLink final : public DeviceLink {
  public:
    explicit LibraryDeviceLink(const KsLibFunctions& functions);

    uint32_t GetCurrentAllInfoStructureVersion() override;
    KSStatus GetAllInfoForAllDevices(uint32_t version, KSAllInfo* records, uint32_t maxCount, uint32_t* count,
                                     uint32_t flags) override;
    KSStatus MacGetDeviceInfo(const uint8_t* mac, uint8_t* buffer, uint32_t size, uint32_t* length) override;
    KSStatus MacGetDeviceIpInfo(const uint8_t* mac, KSIpInfo* stored, KSIpInfo* current) override;
    KSStatus MacSetDeviceIpInfo(const uint8_t* mac, const KSIpInfo* settings) override;
    KSStatus MacResetDevice(const uint8_t* mac) override;
    KSStatus MacLoadFirmwareFileToDevice(const uint8_t* mac, const char* path,
                                         KSProgressCallback progress) override;
    KSStatus IpGetDeviceInfo(const uint8_t* ip, uint8_t* buffer, uint32_t size, uint32_t* reserved) override;
    KSStatus IpResetDevice(const uint8_t* ip) override;
    KSStatus IpLoadFirmwareFileToDevice(const uint8_t* ip, const char* path,
                                        KSProgressCallback progress) override;
    int32_t StartProtocolDriver() override;

  private:
    KsLibFunctions functions_;
    std::mutex mutex_;
};

}  // namespace ks::model
