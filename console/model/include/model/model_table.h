// The built-in table of device models, looked up by MAC prefix or short name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ks::model {

struct ModelInfo {
    std::string_view shortName;  // up to 19 characters
    std::string_view longName;   // up to 49 characters
    std::string_view macPrefix;  // first four MAC bytes as text, "00:C0:4E:xx"
    int32_t ports;
    int32_t smallPicture;  // bitmap ids of the top view and the configuration window
    int32_t largePicture;
};

// The rows in table order, ended by the "***" row (lookups take the first match).
std::span<const ModelInfo> ModelTable();

inline constexpr std::string_view kUnknownModel = "Unknown";

// Short name of the first row whose prefix equals the MAC text's first 11 characters, "Unknown" when none; a
// "QN" result becomes the "VRX" family unless the device's variant byte `kind` is 1.
std::string ModelFromMac(std::string_view mac, int kind);

// Port count of the first row with that short name; 32 when no row has it.
int32_t PortCountOfModel(std::string_view shortName);

// The first row with that short name, or nullptr.
const ModelInfo* FindModel(std::string_view shortName);

// The first row with that MAC prefix (11 characters), or nullptr.
const ModelInfo* FindModelByPrefix(std::string_view prefix);

}  // namespace ks::model
