// The checks and fields of the Add New Device dialog's OK.
#pragma once

#include <string>

#include "model/ui_entry.h"

namespace ks::model {

class CUIStruct;

struct NewDeviceInput {
    std::string name;
    bool local = false;    // Detection Type "LOCAL" (found on the local network), else "REMOTE"
    bool macMode = false;  // Identification Mode "MAC", else "IP"
    std::string mac;       // the MAC field as typed
    std::string ipAddress = "0.0.0.0";
    std::string subnetMask = "0.0.0.0";
    std::string gateway = "0.0.0.0";
    std::string folder;  // the current folder
};

struct NewDeviceCheck {
    enum class Field { None, Name, Mac, Ip };
    bool ok = false;
    // When refused: the error box (error icon) and the field that gets the focus.
    std::string text;
    std::string title;
    Field field = Field::None;
    // When accepted: the entry to add (status "New...").
    UIEntry entry;
};

// The dialog stores its detection list's index as the detection type (0 "LOCAL", 1 "REMOTE"), the inverse
// of the model's meaning (1: MAC), which would poll every LOCAL device over TCP and keep it off-line; LOCAL
// is stored as MAC detection and REMOTE as TCP detection.
NewDeviceCheck CheckNewDevice(const CUIStruct& model, const NewDeviceInput& input);

}  // namespace ks::model
