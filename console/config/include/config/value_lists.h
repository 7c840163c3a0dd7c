// The fixed lists of the port keys shown as drop lists (41-48 and 76): the entry texts are the values the
// console writes.
#pragma once

#include <span>
#include <string_view>

namespace ks::config {

// The list of a key's code (first two characters); empty for keys without a list.
std::span<const std::string_view> ValueListOf(std::string_view key);

// The entry a value selects: the first that begins with it, compared without case ("1-BYTE" selects
// "1-byte"). -1 when none does or the value is empty.
int SelectListEntry(std::span<const std::string_view> list, std::string_view value);

// The Mode list the port page offers: the 2-wire and 4-wire entries on 2-port devices, the three plain
// interfaces on all others.
std::span<const std::string_view> ModeListForPortCount(int portCount);

}  // namespace ks::config
