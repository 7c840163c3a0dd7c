// The JSON form of each record ksctl prints, one writer per record type, so that every command names the
// same fact the same way. Texts are given as UTF-8 (Shown); print them with DumpJson. The field names are a
// stable interface (the manual page docs/man/ksctl.1.scd lists them, section JSON OUTPUT).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "kslib.h"
#include "model/device_replies.h"
#include "model/ui_entry.h"

namespace ksctl {

// IP settings: "address", "mask", "gateway".
nlohmann::json IpJson(const uint8_t* address, const uint8_t* mask, const uint8_t* gateway);
nlohmann::json IpJson(const KSIpInfo& info);

// A device's identity record (discovery, or the MAC query without its IP settings): "mac", "model",
// "status", "application", "idWord30" … "appMinor", "software", "variant", "security", "secured"; with
// `withIp` also "stored" and "current", each IpJson and "valid".
nlohmann::json DeviceRecordJson(const KSAllInfo& record, bool withIp);

// The TCP query's reply: IpJson's fields of the current settings, "mac", "software", "variant",
// "security", "secured".
nlohmann::json TcpInfoJson(const ks::model::TcpDeviceInfo& info);

// A device of a session: "name", "model", IpJson's fields, "mac", "software", "status", "statusText",
// "detection", "watch".
nlohmann::json SessionDeviceJson(const ks::model::UIEntry& entry);

}  // namespace ksctl
