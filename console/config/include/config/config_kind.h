// What a device's firmware offers for configuration.
#pragma once

#include <cstddef>
#include <string_view>

namespace ks::config {

enum class ConfigKind { NetworkOnly = 0, WebSettings = 1, Protocol = 2 };

// Protocol firmware: software text beginning with "CSW"; or "EtherNet" with one of " 3." to " 9."; or
// "Modbus" with one of " 4." to " 9."; or "PNIO"/"Profinet" with one of " 2." to " 9.". Case matters.
bool IsProtocolFirmware(std::string_view software);

// Web settings firmware: software text holding "Ravelink" or "Streamhold".
bool HasWebSettings(std::string_view software);

// The kind of a record set read from a file: four or more records web settings, two or three protocol,
// otherwise network only.
ConfigKind KindOfRecordSet(std::size_t recordCount);

}  // namespace ks::config
