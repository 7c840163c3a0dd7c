// Plain text substitution used by the record conversions.
#pragma once

#include <string>
#include <string_view>

namespace ks::config::detail {

// Every occurrence of `from` (not empty), left to right, without rescanning the replacement.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

}  // namespace ks::config::detail
