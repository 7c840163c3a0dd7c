// ksctl tcp info|reset|fw: one device by its IPv4 address over TCP administration on port 4606, or inside TLS
// with --secure.
#include <arpa/inet.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "commands.h"
#include "firmware_load.h"
#include "json_records.h"
#include "kslib_loader.h"
#include "model/device_replies.h"
#include "model/text_helpers.h"
#include "web/secure_admin_client.h"

namespace ksctl {
namespace {

using Ip = std::array<uint8_t, 4>;

// Bytes 100 and 101 of the reply are read together. If either is nonzero, the device reports reset
// before load.
constexpr std::size_t kResetBeforeLoadOffset = 100;

std::optional<Ip> IpArgument(const std::string& text) {
    Ip ip;
    if (::inet_pton(AF_INET, text.c_str(), ip.data()) != 1) {
        std::fprintf(stderr, "ksctl: %s is not an IPv4 address such as 198.18.1.10\n", text.c_str());
        return std::nullopt;
    }
    return ip;
}

// Library statuses below 0x10000 are the system's error codes (a firmware file that did not open).
int ReportFailure(KSStatus status, const std::string& what) {
    // Status 0 and values from 0x10000 up are printed in hex. Anything between is passed to
    // strerror.
    if (status != 0 && status < 0x10000) {
        std::fprintf(stderr, "ksctl: %s: %s\n", what.c_str(), std::strerror(int(status)));
    } else {
        std::fprintf(stderr, "ksctl: %s (status 0x%08X)\n", what.c_str(), status);
    }
    return kExitFailed;
}

int Info(const std::string& text, bool secure, bool json) {
    const auto ip = IpArgument(text);
    if (!ip) {
        return kExitUsage;
    }
    // Zeroed: a shorter reply leaves the rest empty.
    std::array<uint8_t, ks::model::kTcpReplySize> reply{};
    // Only the plain path loads the library. The secure path goes through the TLS client, given
    // the address text.
    if (secure) {
        if (ks::web::SecureAdminClient().SecureQuery(text, reply.data(), reply.size()) != 1) {
            std::fprintf(stderr, "ksctl: the device at %s did not answer the secure query on port 4606\n",
                         text.c_str());
            return kExitFailed;
        }
    } else {
        const ks::model::KsLibFunctions* lib = LoadKsLib();
        if (!lib) {
            return kExitFailed;
        }
        const KSStatus status =
            lib->IpGetDeviceInfo(ip->data(), reply.data(), uint32_t(reply.size()), nullptr);
        if (status != KS_STATUS_SUCCESS) {
            return ReportFailure(status, "the device at " + text + " did not answer the query on port 4606");
        }
    }
    // Both paths fill the same reply layout, so one decoder serves both.
    const ks::model::TcpDeviceInfo info = ks::model::DecodeTcpReply(reply);
    const bool resetBeforeLoad = (reply[kResetBeforeLoadOffset] | reply[kResetBeforeLoadOffset + 1]) != 0;
    // This is the same security mask the scan command uses.
    const bool secured = (info.security & 0x0C) != 0;
    if (json) {
        // resetBeforeLoad is added on top of the fields TcpInfoJson gives.
        nlohmann::json out = TcpInfoJson(info);
        out["resetBeforeLoad"] = resetBeforeLoad;
        std::printf("%s\n", out.dump(2).c_str());
        return kExitOk;
    }
    std::printf("Address            %s\n", ks::model::FormatIp(info.address).c_str());
    std::printf("Mask               %s\n", ks::model::FormatIp(info.mask).c_str());
    std::printf("Gateway            %s\n", ks::model::FormatIp(info.gateway).c_str());
    std::printf("MAC                %s\n", ks::model::FormatMac(info.mac).c_str());
    std::printf("Software           %s\n", info.software.c_str());
    std::printf("Variant            %u\n", unsigned(info.variant));
    std::printf("Security           0x%02X%s\n", info.security, secured ? " secured" : "");
    std::printf("Reset before load  %s\n", resetBeforeLoad ? "yes" : "no");
    return kExitOk;
}

int Reset(const std::string& text, bool secure) {
    const auto ip = IpArgument(text);
    if (!ip) {
        return kExitUsage;
    }
    if (secure) {
        // SecureReset, like SecureQuery, counts only a return of 1 as success.
        if (ks::web::SecureAdminClient().SecureReset(text) != 1) {
            std::fprintf(stderr, "ksctl: the secure reset could not be sent to %s\n", text.c_str());
            return kExitFailed;
        }
    } else {
        const ks::model::KsLibFunctions* lib = LoadKsLib();
        if (!lib) {
            return kExitFailed;
        }
        if (const KSStatus status = lib->IpResetDevice(ip->data()); status != KS_STATUS_SUCCESS) {
            return ReportFailure(status, "the reset could not be sent to " + text);
        }
    }
    std::printf("reset sent to %s\n", text.c_str());
    return kExitOk;
}

int Firmware(const std::string& text, const std::string& path) {
    const auto ip = IpArgument(text);
    if (!ip) {
        return kExitUsage;
    }
    // The image is measured before the library loads, so a missing or unreadable file fails
    // without loading it.
    const auto size = FirmwareImageSize(path);
    if (!size) {
        return kExitFailed;
    }
    const ks::model::KsLibFunctions* lib = LoadKsLib();
    if (!lib) {
        return kExitFailed;
    }
    // TerminalProgress yields no callback when stderr is not a terminal, so the load then runs
    // silently.
    const KSStatus status = lib->IpLoadFirmwareFileToDevice(ip->data(), path.c_str(), TerminalProgress());
    // EndProgress runs whatever the status, so the bar's line is ended before any message or
    // result is printed.
    EndProgress();
    if (status != KS_STATUS_SUCCESS) {
        return ReportFailure(status, "the firmware load to " + text + " failed");
    }
    std::printf("firmware %s (%lld bytes) sent to %s\n", path.c_str(), *size, text.c_str());
    return kExitOk;
}

}  // namespace

void RegisterTcpCommands(CLI::App& app) {
    // The statics are shared by all three subcommands. A single invocation runs only one of them,
    // and their storage outlives registration.
    static std::string ip, file;
    static bool secure = false, json = false;
    auto* tcp =
        app.add_subcommand("tcp", "One device by its IPv4 address, over TCP administration (port 4606)");
    tcp->require_subcommand(1);

    auto* info = tcp->add_subcommand("info", "Query the device's addresses, MAC, software and security");
    info->add_option("ip", ip, "IPv4 address, e.g. 198.18.1.10")->required();
    info->add_flag("--secure", secure, "Inside TLS, for a device in secured mode");
    info->add_flag("--json", json, "Print JSON");
    info->callback([] { ExitStatus() = Info(ip, secure, json); });

    auto* reset = tcp->add_subcommand("reset", "Reset the device");
    reset->add_option("ip", ip, "IPv4 address")->required();
    reset->add_flag("--secure", secure, "Inside TLS, for a device in secured mode");
    reset->callback([] { ExitStatus() = Reset(ip, secure); });

    // fw offers no --secure option, so a firmware load always goes through the library.
    auto* fw = tcp->add_subcommand("fw", "Load a firmware image file into the device");
    fw->add_option("ip", ip, "IPv4 address")->required();
    fw->add_option("file", file, "firmware image (.bin)")->required();
    fw->callback([] { ExitStatus() = Firmware(ip, file); });
}

}  // namespace ksctl
