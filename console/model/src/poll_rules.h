// The field and status rules shared by the poll cycle, the TCP poll and the refresh of one device. All run
// with the model's lock held and report through an Outbox.
#pragma once

#include <string>
#include <string_view>

#include "model/ui_entry.h"
#include "outbox.h"

namespace ks::model {

// "Status of device \"name\" changed to \"text\""
std::string StatusLine(const UIEntry& entry, std::string_view text);

// An address that reaches no device: one that reads 0.0.0.0 or 255.255.255.255 (an empty text reads
// 0.0.0.0, which on Linux would reach this machine).
bool IsNoAddress(std::string_view ip);

// Stores `value` in `field` when it differs, with the device event lead + name + middle + value + "\"".
template <std::size_t Width>
bool UpdateField(UIEntry& entry, FieldText<Width>& field, std::string_view value, std::string_view lead,
                 std::string_view middle, Outbox& out) {
    const FieldText<Width> text(value);
    if (field == text) {
        return false;
    }
    field = text;
    out.DeviceEvent(entry, std::string(lead) + entry.name.str() + std::string(middle) + text.str() + "\"");
    return true;
}

inline constexpr std::string_view kChangedTo = "\" changed to \"";

}  // namespace ks::model
