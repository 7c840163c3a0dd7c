// A consistent copy of a device's entry, taken under the model's lock.
#pragma once

#include <optional>
#include <string_view>

#include "model/ui_entry.h"
#include "model/ui_struct.h"

namespace ks::config::detail {

std::optional<model::UIEntry> FindDevice(const model::CUIStruct& model, std::string_view name);

}  // namespace ks::config::detail
