// Help context numbers of the configuration window: anchors "#ctx-NNNNN" of the console's help pages.
#pragma once

namespace ks::config::ui {

inline constexpr int kHelpDeviceWindow = 150;
inline constexpr int kHelpNetworkPage = 151;
inline constexpr int kHelpSecurityPage = 152;
inline constexpr int kHelpEmailPage = 153;
inline constexpr int kHelpRfc1006Page = 154;
inline constexpr int kHelpPortPage = 155;
// Connectors on the device pictures.
inline constexpr int kHelpPowerConnector = 156;
inline constexpr int kHelpEthernetConnector = 157;
inline constexpr int kHelpSerialConnector = 158;
inline constexpr int kHelpStatusLights = 159;

}  // namespace ks::config::ui
