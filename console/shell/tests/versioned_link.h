// The fake device link with the library's all-info version of our choosing, counting the starts of the
// frame service.
#pragma once

#include "fake_link.h"
#include "model/device_link.h"

namespace ks::shell::testing {

class VersionedLink final : public model::DeviceLink {
  public:
    explicit VersionedLink(model::testing::FakeLink& inner) : inner_(inner) {}
    uint32_t version = 4;
    int versionCalls = 0;
    uint32_t GetCurrentAllInfoStructureVersion() override {
        ++versionCalls;
        return version;
    }
    KSStatus GetAllInfoForAllDevices(uint32_t v, KSAllInfo* r, uint32_t m, uint32_t* c, uint32_t f) override {
        return inner_.GetAllInfoForAllDevices(v, r, m, c, f);
    }
    KSStatus MacGetDeviceInfo(const uint8_t* mac, uint8_t* b, uint32_t s, uint32_t* l) override {
        return inner_.MacGetDeviceInfo(mac, b, s, l);
    }
    KSStatus MacGetDeviceIpInfo(const uint8_t* mac, KSIpInfo* s, KSIpInfo* c) override {
        return inner_.MacGetDeviceIpInfo(mac, s, c);
    }
    KSStatus MacSetDeviceIpInfo(const uint8_t* mac, const KSIpInfo* s) override {
        return inner_.MacSetDeviceIpInfo(mac, s);
    }
    KSStatus MacResetDevice(const uint8_t* mac) override { return inner_.MacResetDevice(mac); }
    KSStatus MacLoadFirmwareFileToDevice(const uint8_t* m, const char* p, KSProgressCallback c) override {
        return inner_.MacLoadFirmwareFileToDevice(m, p, c);
    }
    KSStatus IpGetDeviceInfo(const uint8_t* ip, uint8_t* b, uint32_t s, uint32_t* r) override {
        return inner_.IpGetDeviceInfo(ip, b, s, r);
    }
    KSStatus IpResetDevice(const uint8_t* ip) override { return inner_.IpResetDevice(ip); }
    KSStatus IpLoadFirmwareFileToDevice(const uint8_t* ip, const char* p, KSProgressCallback c) override {
        return inner_.IpLoadFirmwareFileToDevice(ip, p, c);
    }
    int32_t StartProtocolDriver() override {
        ++driverStarts;
        return 1;
    }
    int driverStarts = 0;

  private:
    model::testing::FakeLink& inner_;
};

}  // namespace ks::shell::testing
