// What a factory-fresh device's web server reports before anything was written: its port count and the
// default value of each settings key.
#pragma once

#include <string>
#include <string_view>

namespace ks::sim {

inline constexpr int kMaxWebPorts = 32;

// The serial ports of the model a MAC's byte 3 names; 4 for models the simulator does not know.
int DefaultWebPortCount(int modelRow);

// The factory value of `code` (two characters) on `port` (from 1; ignored for single keys). Keys 10-12 are
// the device's stored IP settings and are not here.
std::string DefaultWebSetting(std::string_view code, int port);

}  // namespace ks::sim
