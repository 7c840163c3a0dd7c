// The console's side of the configuration dialogue with a device's web server: body-less POSTs below
// "/goforms/" carrying their data in the query string, text replies. Every operation takes the device by its
// name, shows the "Please Wait ..." box while it talks to the device, opens its own connection and keeps
// nothing afterwards. They block their thread; run them on a worker, never on the GUI thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "config/config_services.h"
#include "config/settings_record.h"

namespace ks::config {

// Writes are sent once the pending query text passes this many characters.
inline constexpr std::size_t kWriteBatchLimit = 1450;

// "Access Error" anywhere in a reply makes it a failure, like an empty reply.
bool IsFailedReply(std::string_view reply);

// A query-string component as the device must receive it: everything but letters, digits and "-._~"
// percent-encoded, so a value can hold "&", "=", "#" or "%" and still arrive as the same text.
std::string EncodeQueryComponent(std::string_view text);

// "HTTP://" (or "HTTPS://" for a secured on-line device) + IP address + "/home.asp". Empty when the device is
// unknown, off-line, has no usable address, or shares its address with another device (then the box
// "Duplicate IP address detected !\t" titled "Warning ..." is shown).
std::string DeviceUrl(const ConfigServices& services, std::string_view deviceName);

// What went wrong in an operation below, for the user: `failure` (when given) receives the first reason (no
// web address, no answer, the HTTP status, a redirect, the credentials refused, a request answered "Access
// Error"), naming the device and the request.

// The records of the groups up to the first one the device does not deliver (0 to 5).
SettingsRecordSet ReadDeviceSettings(const ConfigServices& services, const std::string& deviceName,
                                     std::string* failure = nullptr);

// Empty when the device cannot be reached; else an empty first text and, when at least one announced group
// was read, the protocol record.
SettingsRecordSet ReadProtocolSettings(const ConfigServices& services, const std::string& deviceName,
                                       std::string* failure = nullptr);

// Writes the listed keys with their values from `records`: 0 failed, 1 written, 2 written and one of the keys
// 10-12 was among them (the device needs a reboot). Ports above the model's port count are skipped; after
// "40" (Clone Port) port keys go to every port except 4E and 6D; invalid or taken addresses for 10-12 are
// dropped silently.
int WriteDeviceSettings(const ConfigServices& services, const std::string& deviceName,
                        const ChangeList& changes, const SettingsRecordSet& records,
                        std::string* failure = nullptr);

// Writes each "QN,GROUP" entry's group text from the protocol record (element 1 of `records`, turned back to
// its wire form in place). 1 when every request got a reply, 0 otherwise.
int WriteProtocolSettings(const ConfigServices& services, const std::string& deviceName,
                          const ChangeList& changes, SettingsRecordSet& records,
                          std::string* failure = nullptr);

// Asks the web server to reboot the device: 1 accepted (status "Rebooting"), 0 not. A device without a web
// address gets the status "Failed to reboot".
int ResetDeviceOverWeb(const ConfigServices& services, const std::string& deviceName);

// Sets all ports of the device to factory defaults. True when the device accepted (logged as an application
// event). The caller shows the box with kRestoringDefaultsText around the whole restore, reboot included.
bool RestorePortDefaults(const ConfigServices& services, const std::string& deviceName);

}  // namespace ks::config
