// One folder or device of the session model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/device_status.h"

namespace ks::model {

// A text that fits its session-file field with its terminator: anything longer is cut on entry, so every
// entry survives a save and reload unchanged.
template <std::size_t Width>
class FieldText {
  public:
    static constexpr std::size_t kWidth = Width;
    static constexpr std::size_t kMaxLength = Width - 1;

    FieldText() = default;
    FieldText(std::string_view text) {
        assign(text);
    }  // NOLINT: implicit on purpose, like the strings it replaces
    FieldText(const char* text) { assign(text); }         // NOLINT
    FieldText(const std::string& text) { assign(text); }  // NOLINT
    FieldText& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    FieldText& operator=(const char* text) { return *this = std::string_view(text); }
    FieldText& operator=(const std::string& text) { return *this = std::string_view(text); }

    const std::string& str() const { return text_; }
    std::string_view view() const { return text_; }
    operator std::string_view() const { return text_; }  // NOLINT
    const char* c_str() const { return text_.c_str(); }
    bool empty() const { return text_.empty(); }
    std::size_t size() const { return text_.size(); }
    void clear() { text_.clear(); }

    bool operator==(const FieldText&) const = default;
    bool operator==(std::string_view other) const { return text_ == other; }
    bool operator==(const char* other) const { return text_ == other; }
    bool operator==(const std::string& other) const { return text_ == other; }

  private:
    void assign(std::string_view text) { text_.assign(text.substr(0, kMaxLength)); }
    std::string text_;
};

using NameText = FieldText<128>;
using ModelText = FieldText<20>;
using AddressText = FieldText<20>;
using SoftwareText = FieldText<64>;

inline constexpr std::string_view kRootFolder = "ROOT";

// Names are lines of the session file and of every listing: a line break, tab or other control character in
// one is refused wherever a name is given, with this text.
inline constexpr std::string_view kNameControlCharText =
    "A name cannot hold a line break, a tab or another control character.\nPlease enter another name.";
// Names are stored in the console's code page (Windows-1252); a typed name with a character outside it.
inline constexpr std::string_view kNameCodePageText =
    "A name can hold only characters of the Windows-1252 code page.\nPlease enter another name.";
inline constexpr std::string_view kInvalidNameTitle = "Invalid Name";

struct UIEntry {
    NameText name;        // unique across folders and devices
    ModelText model;      // model short name, "Unknown", or empty for a folder
    int32_t ipState = 0;  // 0: stored address 255.255.255.255, 1: 0.0.0.0, 2: another address
    AddressText ipAddress;
    AddressText subnetMask;
    AddressText gateway;
    AddressText macAddress;  // FormatMac form
    SoftwareText software;
    int32_t status = 0;  // DeviceStatus for a device; packed item count for a folder (see FolderCounts)
    NameText parent;     // containing folder, "ROOT" at the top
    int32_t inUse = 0;
    int32_t isFolder = 1;
    int32_t detection = kDetectionMac;  // DetectionType
    int32_t windowOpen = 0;             // device: configuration window open; folder: expanded in the tree
    int32_t watch = 0;                  // log this device's events / folder checked in the log settings tree
    uint8_t security = 0;               // SecurityFlags

    bool IsDevice() const { return inUse != 0 && isFolder == 0; }
    bool IsFolder() const { return inUse != 0 && isFolder != 0; }
    int32_t itemCount() const { return status; }
};

}  // namespace ks::model
