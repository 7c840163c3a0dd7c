// ksctl info, ksctl ip get|set, ksctl reset, ksctl fw: one device by its MAC address, over admin frames.
#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "firmware_load.h"
#include "json_records.h"
#include "kslib_loader.h"
#include "model/device_replies.h"
#include "model/model_table.h"
#include "model/text_helpers.h"

namespace ksctl {

namespace {

// Room for the whole reply after its 20-byte header.
constexpr uint32_t kInfoCapacity = 1514 - 20;

// "00:C0:4E:07:10:01", with ':' or '-' between the bytes, or twelve hex digits.
std::optional<ks::model::MacBytes> ParseMac(const std::string& text) {
    // Keeps hex digits and skips a ':' or '-' only in a 17-character text at positions 2, 5, 8, 11
    // and 14. So "00:C0:4E:07:10:01" and "00C04E071001" pass, while "00:C0:4E:0710:01" fails at
    // its first colon because its length is 16.
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits.push_back(c);
        } else if ((c == ':' || c == '-') && text.size() == 17 && i % 3 == 2) {
            continue;
        } else {
            return std::nullopt;
        }
    }
    if (digits.size() != 12 || (text.size() != 12 && text.size() != 17)) {
        return std::nullopt;
    }
    ks::model::MacBytes mac{};
    // Two digits per byte: "C0" becomes 0xC0.
    for (std::size_t i = 0; i < 6; ++i) {
        mac[i] = uint8_t(std::stoul(digits.substr(2 * i, 2), nullptr, 16));
    }
    return mac;
}

// Prints the message with an example and returns the empty optional, which each caller turns into
// kExitUsage.
std::optional<ks::model::MacBytes> MacArgument(const std::string& text) {
    auto mac = ParseMac(text);
    if (!mac) {
        std::fprintf(stderr, "ksctl: '%s' is not a MAC address (e.g. 00:C0:4E:07:10:01)\n", text.c_str());
    }
    return mac;
}

std::optional<ks::model::IpBytes> IpArgument(const std::string& text, const char* what) {
    in_addr address{};
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1) {
        std::fprintf(stderr, "ksctl: '%s' is not an IPv4 %s (e.g. 198.18.1.10)\n", text.c_str(), what);
        return std::nullopt;
    }
    ks::model::IpBytes ip{};
    std::memcpy(ip.data(), &address, 4);
    return ip;
}

// A device operation that failed: the frame service is not there, or `failure` says what the device did not
// do.
int ReportFailure(KSStatus status, const std::string& failure) {
    // An explicit driver-unreachable status, or a socket that cannot be connected now, turns any
    // failure into the frame-service message; only with the service up is the device blamed.
    if (status == KS_STATUS_DRIVER_UNREACHABLE || !FrameServiceReachable()) {
        ReportUnreachable(status);
    } else {
        std::fprintf(stderr, "ksctl: %s (status 0x%08X)\n", failure.c_str(), status);
    }
    return kExitFailed;
}

// Lowercase, two digits per byte, no separators: {0x00, 0xC0} gives "00c0".
std::string Hex(const uint8_t* bytes, std::size_t count) {
    std::string text;
    char two[3];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        text += two;
    }
    return text;
}

// Minor is zero-padded to two digits, so 1 and 5 give "1.05". The largest, "255.255", still fits
// the eight bytes with its NUL.
std::string Version(uint8_t major, uint8_t minor) {
    char text[8];
    std::snprintf(text, sizeof text, "%u.%02u", major, minor);
    return text;
}

// Fills a buffer of kInfoCapacity with the device's reply and decodes the returned length into a
// KSAllInfo. It then prints either a table or the JSON record, with the length and the reply's hex
// bytes added.
int Info(const std::string& macText, bool json) {
    const auto mac = MacArgument(macText);
    if (!mac) {
        return kExitUsage;
    }
    // The MAC is checked before the library loads, so a mistyped address exits with kExitUsage
    // without touching the network.
    const ks::model::KsLibFunctions* lib = LoadKsLib();
    if (!lib) {
        return kExitFailed;
    }
    std::vector<uint8_t> reply(kInfoCapacity);
    uint32_t length = 0;
    const KSStatus status = lib->MacGetDeviceInfo(mac->data(), reply.data(), kInfoCapacity, &length);
    if (status != KS_STATUS_SUCCESS) {
        return ReportFailure(status, "device " + ks::model::FormatMac(*mac) + " did not answer");
    }
    // Only the first length bytes are decoded; the rest of the buffer is ignored.
    const KSAllInfo r = ks::model::RecordFromMacReply({reply.data(), length});
    const std::string model = ks::model::ModelFromMac(ks::model::FormatMac(r.mac), r.variant);
    const std::string software = ks::model::SoftwareName(r);
    if (json) {
        nlohmann::json out = DeviceRecordJson(r, false);
        out["length"] = length;
        out["reply"] = Hex(reply.data(), length);
        std::printf("%s\n", out.dump(2).c_str());
        return kExitOk;
    }
    std::printf("MAC          %s\n", ks::model::FormatMac(r.mac).c_str());
    std::printf("Model        %s\n", model.c_str());
    // Bit 0 of status separates application from boot loader, and the 0x0C test below is the same
    // one the JSON writer uses for "secured".
    std::printf("Running      %s\n", (r.status & 1) ? "application" : "boot loader");
    std::printf("Software     %s\n", software.c_str());
    std::printf("Boot loader  %s\n", Version(r.bootMajor, r.bootMinor).c_str());
    std::printf("Application  %s (type 0x%04X)\n", Version(r.appMajor, r.appMinor).c_str(),
                uint16_t(r.appType));
    std::printf("Variant      %u\n", r.variant);
    std::printf("Security     0x%02X%s\n", r.security, (r.security & 0x0C) ? " secured" : "");
    return kExitOk;
}

int IpGet(const std::string& macText, bool json) {
    const auto mac = MacArgument(macText);
    if (!mac) {
        return kExitUsage;
    }
    const ks::model::KsLibFunctions* lib = LoadKsLib();
    if (!lib) {
        return kExitFailed;
    }
    KSIpInfo stored{}, current{};
    const KSStatus status = lib->MacGetDeviceIpInfo(mac->data(), &stored, &current);
    if (status != KS_STATUS_SUCCESS) {
        return ReportFailure(status,
                             "device " + ks::model::FormatMac(*mac) + " did not tell its IP settings");
    }
    if (json) {
        const nlohmann::json out = {
            {"mac", ks::model::FormatMac(*mac)}, {"stored", IpJson(stored)}, {"current", IpJson(current)}};
        std::printf("%s\n", out.dump(2).c_str());
        return kExitOk;
    }
    // Two lines, stored then current, with the labels padded so that the columns line up.
    for (const auto& [name, info] : {std::pair{"Stored ", &stored}, std::pair{"Current", &current}}) {
        std::printf("%s  %s / %s gw %s\n", name, ks::model::FormatIp(info->addr).c_str(),
                    ks::model::FormatIp(info->mask).c_str(), ks::model::FormatIp(info->gate).c_str());
    }
    return kExitOk;
}

int IpSet(const std::string& macText, const std::string& addrText, const std::string& maskText,
          const std::string& gateText) {
    const auto mac = MacArgument(macText);
    const auto addr = IpArgument(addrText, "address");
    const auto mask = IpArgument(maskText, "mask");
    const auto gate = IpArgument(gateText, "gateway");
    // All four arguments are parsed before any is rejected, so each bad one gets its own message
    // in a single run.
    if (!mac || !addr || !mask || !gate) {
        return kExitUsage;
    }
    const ks::model::KsLibFunctions* lib = LoadKsLib();
    if (!lib) {
        return kExitFailed;
    }
    KSIpInfo settings{};
    std::memcpy(settings.addr, addr->data(), 4);
    std::memcpy(settings.mask, mask->data(), 4);
    std::memcpy(settings.gate, gate->data(), 4);
    const KSStatus status = lib->MacSetDeviceIpInfo(mac->data(), &settings);
    // Whatever the status, a failure is reported as the device not confirming, unless the frame
    // service is down.
    if (status != KS_STATUS_SUCCESS) {
        return ReportFailure(status,
                             "device " + ks::model::FormatMac(*mac) + " did not confirm the IP settings");
    }
    std::printf("%s stores %s / %s gw %s\n", ks::model::FormatMac(*mac).c_str(),
                ks::model::FormatIp(*addr).c_str(), ks::model::FormatIp(*mask).c_str(),
                ks::model::FormatIp(*gate).c_str());
    return kExitOk;
}

// "all" leaves mac empty, so the library gets null. An explicit FF:FF:FF:FF:FF:FF is reported the
// same way, as a reset of every device.
int Reset(const std::string& target) {
    std::optional<ks::model::MacBytes> mac;
    if (target != "all") {
        mac = MacArgument(target);
        if (!mac) {
            return kExitUsage;
        }
    }
    const ks::model::KsLibFunctions* lib = LoadKsLib();
    if (!lib) {
        return kExitFailed;
    }
    const KSStatus status = lib->MacResetDevice(mac ? mac->data() : nullptr);
    const bool everyDevice = !mac || *mac == ks::model::MacBytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (status != KS_STATUS_SUCCESS) {
        return ReportFailure(status, everyDevice
                                         ? "the reset could not be sent"
                                         : "device " + ks::model::FormatMac(*mac) +
                                               " was not found; the reset went out on every adapter anyway");
    }
    if (everyDevice) {
        std::printf("reset sent to every device on every adapter\n");
    } else {
        std::printf("reset sent to %s\n", ks::model::FormatMac(*mac).c_str());
    }
    return kExitOk;
}

// Checks the image first, so an unreadable or empty file fails before the library loads or any
// frame goes out. EndProgress closes the bar's line whatever the result.
int Firmware(const std::string& macText, const std::string& path) {
    const auto mac = MacArgument(macText);
    if (!mac) {
        return kExitUsage;
    }
    const auto size = FirmwareImageSize(path);
    if (!size) {
        return kExitFailed;
    }
    const ks::model::KsLibFunctions* lib = LoadKsLib();
    if (!lib) {
        return kExitFailed;
    }
    // TerminalProgress gives null when stderr is not a terminal, so output sent to a pipe draws no
    // bar.
    const KSStatus status = lib->MacLoadFirmwareFileToDevice(mac->data(), path.c_str(), TerminalProgress());
    EndProgress();
    if (status != KS_STATUS_SUCCESS) {
        return ReportFailure(status, "the firmware load to " + ks::model::FormatMac(*mac) + " failed");
    }
    // The size printed is the one measured before the load, not one reported by the library.
    std::printf("%s runs the firmware of %s (%lld bytes)\n", ks::model::FormatMac(*mac).c_str(), path.c_str(),
                *size);
    return kExitOk;
}

}  // namespace

// The option variables are static because the callbacks capture nothing and run after this
// function returns. Every subcommand shares them.
void RegisterMacCommands(CLI::App& app) {
    static std::string mac, addr, mask, gate, file;
    static bool json = false;

    auto* info = app.add_subcommand("info", "Read one device's identity over admin frames");
    info->add_option("mac", mac, "MAC address, e.g. 00:C0:4E:07:10:01")->required();
    info->add_flag("--json", json, "Print the fields and the raw reply as JSON");
    // Each callback stores the exit status in ExitStatus() instead of returning it.
    info->callback([] { ExitStatus() = Info(mac, json); });

    auto* ip = app.add_subcommand("ip", "IP settings of one device over admin frames");
    // ip alone is a usage error; get or set must follow.
    ip->require_subcommand(1);
    auto* get = ip->add_subcommand("get", "Read the stored and the current IP settings");
    get->add_option("mac", mac, "MAC address")->required();
    get->add_flag("--json", json, "Print JSON");
    get->callback([] { ExitStatus() = IpGet(mac, json); });
    auto* set = ip->add_subcommand("set", "Store IP settings; the device must echo them");
    set->add_option("mac", mac, "MAC address")->required();
    set->add_option("address", addr, "IPv4 address")->required();
    set->add_option("mask", mask, "subnet mask")->required();
    set->add_option("gateway", gate, "default gateway")->required();
    set->callback([] { ExitStatus() = IpSet(mac, addr, mask, gate); });

    auto* reset =
        app.add_subcommand("reset", "Reset one device, or with 'all' every device on every adapter");
    // reset reuses mac for its target, so the text "all" reaches Reset unparsed.
    reset->add_option("target", mac, "MAC address or 'all'")->required();
    reset->callback([] { ExitStatus() = Reset(mac); });

    auto* fw = app.add_subcommand("fw", "Load a firmware image through the device's boot loader");
    fw->add_option("mac", mac, "MAC address")->required();
    fw->add_option("file", file, "firmware image (.bin)")->required();
    fw->callback([] { ExitStatus() = Firmware(mac, file); });
}

}  // namespace ksctl
