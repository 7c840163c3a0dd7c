/*
 * Checks the new-device dialog's input in a fixed order and returns a refusal for the first
 * problem. The refusal carries a message, a title and the field to return to. The order is: name
 * present and free of control characters, then MAC or IP depending on mode, then address formats.
 * Name, MAC and IP uniqueness are checked last, while the model is held. Input that passes becomes
 * a new UIEntry with status kStatusNew.
 */
#include "model/new_device.h"

#include "model/model_table.h"
#include "model/text_helpers.h"
#include "model/ui_struct.h"
#include "platform/ansi_text.h"

namespace ks::model {

namespace {

// The "xx:xx:xx:xx:xx:xx" form has 17 characters.
constexpr std::size_t kMacTextLength = 17;

NewDeviceCheck Refuse(std::string text, std::string title, NewDeviceCheck::Field field) {
    NewDeviceCheck check;
    check.text = std::move(text);
    check.title = std::move(title);
    check.field = field;
    return check;
}

bool IsUnsetIp(std::string_view ip) {
    return ip == "0.0.0.0" || ip == "255.255.255.255";
}

}  // namespace

NewDeviceCheck CheckNewDevice(const CUIStruct& model, const NewDeviceInput& input) {
    using Field = NewDeviceCheck::Field;
    if (input.name.empty()) {
        return Refuse(" NAME of the device is a primary requirement.\n Please enter a name for the device",
                      "Invalid Name", Field::Name);
    }
    if (platform::HasControlChar(input.name)) {
        return Refuse(std::string(kNameControlCharText), std::string(kInvalidNameTitle), Field::Name);
    }
    const bool macComplete = input.mac.size() == kMacTextLength;
    if (input.macMode) {
        // In MAC mode, the MAC must be complete and its first 11 characters must match a model in
        // the table.
        if (!macComplete || !FindModelByPrefix(std::string_view(input.mac).substr(0, 11))) {
            return Refuse(
                " You haven't entered a valid MAC address.\n Please correct the MAC address of the device.",
                "Invalid MAC Address", Field::Mac);
        }
    } else if (IsUnsetIp(input.ipAddress)) {
        return Refuse(
            " You haven't entered a valid IP address.\n Please correct the IP address of the device.",
            "Invalid IP Address", Field::Ip);
    }
    for (const auto& [field, text] :
         {std::pair{kIpAddressField, &input.ipAddress}, std::pair{kSubnetMaskField, &input.subnetMask},
          std::pair{kGatewayField, &input.gateway}}) {
        if (std::string error = AddressFieldError(field, *text); !error.empty()) {
            return Refuse(std::move(error), "Invalid IP Address", Field::Ip);
        }
    }
    // Held until return, so all three uniqueness checks see the same device list.
    auto lock = model.Hold();
    if (!model.IsNameFree(input.name)) {
        return Refuse("The name you have entered already exists!\nPlease enter another name.",
                      "Duplicate Name", Field::Name);
    }
    // An incomplete MAC is stored as empty, so a partial MAC typed in IP mode is dropped.
    const std::string mac = macComplete ? input.mac : std::string();
    // MAC uniqueness is checked only in MAC mode.
    if (input.macMode && !model.IsMacFree(mac)) {
        return Refuse(
            "Another device with the same MAC address already exists!\nPlease enter another MAC address.",
            "Duplicate MAC address", Field::Mac);
    }
    if (!model.IsIpFree(input.name, input.ipAddress)) {
        return Refuse("The IP address you have entered already exists!\nPlease enter another IP.",
                      "Duplicate IP address", Field::Ip);
    }
    NewDeviceCheck check;
    check.ok = true;
    UIEntry& e = check.entry;
    e.name = input.name;
    e.macAddress = mac;
    // Kind 0 renames QN rows to VRX; an empty MAC gives the unknown model.
    e.model = ModelFromMac(mac, 0);
    e.ipState = input.macMode ? 0 : 2;
    e.status = kStatusNew;
    // Local devices are detected by MAC and others by TCP.
    e.detection = input.local ? kDetectionMac : kDetectionTcp;
    e.ipAddress = input.ipAddress;
    e.subnetMask = input.subnetMask;
    e.gateway = input.gateway;
    e.security = 0;
    e.parent = input.folder;
    e.inUse = 1;
    e.isFolder = 0;
    return check;
}

}  // namespace ks::model
