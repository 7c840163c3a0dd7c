// A request to a simulated device's web server: the first line is the Authorization header, the rest the
// target (path and raw query). Sent to a 32-port device that wants a password and to a protocol device.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "web_requests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t line = input.find('\n');
    const std::string authorization(input.substr(0, line));
    const std::string target(line == std::string_view::npos ? std::string_view() : input.substr(line + 1));

    ks::sim::DeviceConfig secured;
    secured.mac = {0x00, 0xC0, 0x4E, 0x12, 0x00, 0x01};
    secured.modelRow = 0x12;
    secured.web.password = "pw";
    ks::sim::DeviceConfig protocol;
    protocol.mac = {0x00, 0xC0, 0x4E, 0x07, 0x00, 0x02};
    protocol.web.protocolGroups = {{"MOD BUS", "[MOD BUS]A=1"}};
    for (const auto& config : {secured, protocol}) {
        ks::sim::SimDevice device(config);
        for (int round = 0; round < 2; ++round) {
            const auto reply = ks::sim::HandleWebRequest(device, {"POST", target, authorization}, 0);
            if (reply.status == 200 && !reply.body.starts_with("<html>"))
                __builtin_trap();
        }
        for (const auto& [key, value] : device.config().web.settings) {
            if (!ks::sim::IsWebKey(key, 32))
                __builtin_trap();
        }
    }
    return 0;
}
