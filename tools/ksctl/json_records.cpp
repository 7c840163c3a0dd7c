/*
 * Turns device records into nlohmann::json objects, formatting addresses with the model's text
 * helpers. DeviceRecordJson and TcpInfoJson share IpJson and derive the same "secured" flag from
 * the security byte. SessionDeviceJson instead reads a session entry's stored text fields.
 */
#include "json_records.h"

#include <vector>

#include "model/model_table.h"
#include "model/text_helpers.h"

namespace ksctl {

namespace {

// Bits 2-3 of the security byte: the device runs in secured mode.
constexpr uint8_t kSecuredModeBits = 0x0C;

// Either bit counts: a security byte of 0x04 or 0x08 is secured, and 0x03 is not.
bool Secured(uint8_t security) {
    return (security & kSecuredModeBits) != 0;
}

}  // namespace

nlohmann::json IpJson(const uint8_t* address, const uint8_t* mask, const uint8_t* gateway) {
    return {{"address", ks::model::FormatIp(address)},
            {"mask", ks::model::FormatIp(mask)},
            {"gateway", ks::model::FormatIp(gateway)}};
}

nlohmann::json IpJson(const KSIpInfo& info) {
    return IpJson(info.addr, info.mask, info.gate);
}

nlohmann::json DeviceRecordJson(const KSAllInfo& r, bool withIp) {
    const std::string mac = ks::model::FormatMac(r.mac);
    // "application" is bit 0 of status: 0x01 means the application runs, 0x00 the boot loader.
    // Info prints the same distinction.
    nlohmann::json out = {
        {"mac", mac},
        {"model", ks::model::ModelFromMac(mac, r.variant)},
        {"status", r.status},
        {"application", (r.status & 1) != 0},
        {"idWord30", std::vector<int>(r.idWord30, r.idWord30 + sizeof r.idWord30)},
        {"idByte34", r.idByte34},
        {"idByte35", r.idByte35},
        {"appType", uint16_t(r.appType)},
        {"idByte38", r.idByte38},
        {"bootMajor", r.bootMajor},
        {"bootMinor", r.bootMinor},
        {"appMajor", r.appMajor},
        {"appMinor", r.appMinor},
        {"software", ks::model::SoftwareName(r)},
        {"variant", r.variant},
        {"security", r.security},
        {"secured", Secured(r.security)},
    };
    // Stored and current settings become nested objects, each holding the IpJson fields plus
    // "valid", which is true for any nonzero byte.
    if (withIp) {
        out["stored"] = IpJson(r.ipAddr, r.ipMask, r.ipGate);
        out["stored"]["valid"] = r.ipValid != 0;
        out["current"] = IpJson(r.curIpAddr, r.curIpMask, r.curIpGate);
        out["current"]["valid"] = r.curIpValid != 0;
    }
    return out;
}

nlohmann::json TcpInfoJson(const ks::model::TcpDeviceInfo& info) {
    nlohmann::json out = IpJson(info.address.data(), info.mask.data(), info.gateway.data());
    out["mac"] = ks::model::FormatMac(info.mac);
    out["software"] = info.software;
    out["variant"] = info.variant;
    out["security"] = info.security;
    out["secured"] = Secured(info.security);
    return out;
}

// Any detection value other than kDetectionMac prints as "TCP".
nlohmann::json SessionDeviceJson(const ks::model::UIEntry& e) {
    return {{"name", e.name.str()},
            {"model", e.model.str()},
            {"address", e.ipAddress.str()},
            {"mask", e.subnetMask.str()},
            {"gateway", e.gateway.str()},
            {"mac", e.macAddress.str()},
            {"software", e.software.str()},
            {"status", e.status},
            {"statusText", std::string(ks::model::StatusText(e.status))},
            {"detection", e.detection == ks::model::kDetectionMac ? "MAC" : "TCP"},
            {"watch", e.watch != 0}};
}

}  // namespace ksctl
