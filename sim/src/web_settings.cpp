/*
 * Builds the text of the device's settings records, and checks and stores written keys. Keys are
 * two-character codes: either single keys, or per-port keys suffixed "_NN" with ports counted from
 * 1. A record lists each key with the value stored in WebConfig::settings, or the factory default
 * when none is stored. The stored IP keys 10-12 are the exception; they live in IpSettings.
 * Records and key checks both take their port count from WebPortCount.
 */
#include "web_settings.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "web_defaults.h"

namespace ks::sim {

namespace {

constexpr std::array<std::string_view, 19> kEmailKeys{"20", "21", "22", "23", "24", "25", "26",
                                                      "27", "28", "29", "2A", "2B", "2C", "2D",
                                                      "2E", "2F", "30", "31", "32"};
// Per-port connection keys; RestoreWebPortDefaults leaves them alone.
constexpr std::array<std::string_view, 4> kConnectionKeys{"81", "82", "83", "84"};
// A port's items in the order the device lists them (the status keys 6E-73 last).
constexpr std::array<std::string_view, 65> kPortKeys{
    "41", "42", "43", "44", "45", "46", "47", "76", "77", "78", "48", "49", "4A", "4B", "74", "75", "4C",
    "4D", "4E", "4F", "50", "91", "51", "52", "53", "54", "55", "56", "57", "58", "59", "5A", "5B", "5C",
    "5D", "5E", "92", "5F", "60", "93", "61", "62", "94", "63", "64", "95", "65", "66", "96", "67", "68",
    "97", "69", "6A", "98", "6B", "6C", "99", "6D", "6E", "6F", "70", "71", "72", "73"};

template <size_t N>
bool Holds(const std::array<std::string_view, N>& keys, std::string_view code) {
    return std::find(keys.begin(), keys.end(), code) != keys.end();
}

std::string PortKey(std::string_view code, int port) {
    char suffix[16];
    // Port 3 gives "_03", so "4E" on port 3 becomes "4E_03".
    std::snprintf(suffix, sizeof suffix, "_%02d", port);
    return std::string(code) + suffix;
}

// Builds `KEY,"VALUE"` items joined by commas.
class RecordText {
  public:
    explicit RecordText(const WebConfig& web) : web_(web) {}
    void Add(const std::string& key, std::string_view code, int port) {
        const auto set = web_.settings.find(key);
        // A stored value wins over the default, even an empty one.
        AddValue(key, set != web_.settings.end() ? set->second : DefaultWebSetting(code, port));
    }
    void AddValue(const std::string& key, const std::string& value) {
        if (!text_.empty())
            text_ += ',';
        // Values go in as stored, between double quotes, giving text such as `13,"60",14,"10"`.
        text_ += key + ",\"" + value + "\"";
    }
    std::string Take() { return std::move(text_); }

  private:
    const WebConfig& web_;
    std::string text_;
};

}  // namespace

int WebPortCount(const WebConfig& web, int modelRow) {
    // A configured count is capped at kMaxWebPorts, so 40 gives 32; zero or less falls back to the
    // model's default.
    return web.ports > 0 ? std::min(web.ports, kMaxWebPorts) : DefaultWebPortCount(modelRow);
}

std::optional<std::string> BuildWebRecord(std::string_view dataName, const WebConfig& web, int modelRow,
                                          const IpSettings& storedIp) {
    const int ports = WebPortCount(web, modelRow);
    RecordText record(web);
    if (dataName == "NETWORK_CONFIG") {
        // Keys 10-12 come from the stored IP settings, never from settings.
        record.AddValue("10", FormatIpv4(storedIp.address));
        record.AddValue("11", FormatIpv4(storedIp.mask));
        record.AddValue("12", FormatIpv4(storedIp.gateway));
        record.Add("13", "13", 0);
        record.Add("14", "14", 0);
        if (web.key15)
            record.Add("15", "15", 0);
    } else if (dataName == "EMAIL_CONFIG") {
        for (std::string_view code : kEmailKeys)
            record.Add(std::string(code), code, 0);
    } else if (dataName == "RFC1006_CONFIG") {
        record.Add("80", "80", 0);
        for (int port = 1; port <= ports; ++port) {
            for (std::string_view code : kConnectionKeys)
                record.Add(PortKey(code, port), code, port);
        }
    } else if (dataName == "PORT_CONFIG") {
        // All 65 keys of kPortKeys, in order, for each port in turn: 4 ports give 260 items.
        for (int port = 1; port <= ports; ++port) {
            for (std::string_view code : kPortKeys)
                record.Add(PortKey(code, port), code, port);
        }
    } else if (dataName == "SECURITY_CONFIG") {
        if (!web.securityRecord)
            return std::string();
        record.Add("A0", "A0", 0);
        record.Add("A1", "A1", 0);
        if (web.keysA2A3) {
            record.Add("A2", "A2", 0);
            record.Add("A3", "A3", 0);
        }
        if (web.keyA4)
            record.Add("A4", "A4", 0);
    } else {
        // Only unknown names return nullopt.
        return std::nullopt;
    }
    return record.Take();
}

bool IsWebKey(std::string_view key, int portCount) {
    if (key.size() == 2) {
        return key == "10" || key == "11" || key == "12" || key == "13" || key == "14" || key == "15" ||
               key == "80" || key == "A0" || key == "A1" || key == "A2" || key == "A3" || key == "A4" ||
               Holds(kEmailKeys, key);
    }
    // Per-port keys are exactly "CC_NN" with two decimal digits. With 4 ports "4E_03" passes,
    // while "4E_05" and "4E_00" do not; codes are compared exactly, so lowercase hex does not
    // match.
    if (key.size() != 5 || key[2] != '_' || key[3] < '0' || key[3] > '9' || key[4] < '0' || key[4] > '9')
        return false;
    const int port = (key[3] - '0') * 10 + (key[4] - '0');
    const std::string_view code = key.substr(0, 2);
    return port >= 1 && port <= portCount && (Holds(kPortKeys, code) || Holds(kConnectionKeys, code));
}

bool StoreWebSetting(WebConfig& web, int modelRow, IpSettings& storedIp, const std::string& key,
                     const std::string& value) {
    if (!IsWebKey(key, WebPortCount(web, modelRow)))
        return false;
    // An unparsable address rejects the write and leaves the stored value unchanged.
    if (key == "10" || key == "11" || key == "12") {
        const auto address = ParseIpv4(value);
        if (!address)
            return false;
        Ipv4& field = key == "10" ? storedIp.address : key == "11" ? storedIp.mask : storedIp.gateway;
        field = *address;
        return true;
    }
    // Any other valid key is stored as written, with no check of its value.
    web.settings[key] = value;
    return true;
}

void RestoreWebPortDefaults(WebConfig& web) {
    // Removes only five-character keys whose code is a port key; connection keys 81-84 and all
    // single keys keep their values.
    std::erase_if(web.settings, [](const auto& item) {
        return item.first.size() == 5 && Holds(kPortKeys, std::string_view(item.first).substr(0, 2));
    });
}

}  // namespace ks::sim
