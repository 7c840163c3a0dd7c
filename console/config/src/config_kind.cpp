/*
 * Classifies a device by its software text: protocol firmware from a "CSW" prefix or a product
 * word with a minimum major version, web settings from one of two product words, and the kind of a
 * record set from how many records it holds.
 */
#include "config/config_kind.h"

#include <string>

#include "config/settings_record.h"

namespace ks::config {
namespace {

// " N." for any N from `first` to 9.
bool HasMajorVersionFrom(std::string_view software, char first) {
    // With first '3', this accepts " 3." through " 9."; a major version of two digits such as "
    // 10." matches none of them.
    for (char digit = first; digit <= '9'; ++digit) {
        const char version[] = {' ', digit, '.', '\0'};
        if (software.find(version) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

bool IsProtocolFirmware(std::string_view software) {
    return software.starts_with("CSW") ||
           (Contains(software, "EtherNet") && HasMajorVersionFrom(software, '3')) ||
           (Contains(software, "Modbus") && HasMajorVersionFrom(software, '4')) ||
           ((Contains(software, "PNIO") || Contains(software, "Profinet")) &&
            HasMajorVersionFrom(software, '2'));
}

bool HasWebSettings(std::string_view software) {
    return Contains(software, "Ravelink") || Contains(software, "Streamhold");
}

// 4 or more records means web settings, 2 or 3 means protocol, and 0 or 1 means network only.
ConfigKind KindOfRecordSet(std::size_t recordCount) {
    if (recordCount >= kFullWebRecordCount) {
        return ConfigKind::WebSettings;
    }
    if (recordCount >= 2) {
        return ConfigKind::Protocol;
    }
    return ConfigKind::NetworkOnly;
}

}  // namespace ks::config
