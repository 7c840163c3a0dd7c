// ksctl scan, ksctl macs: discovery through the device link library; ksctl scan --add, the console's Scan
// Network into a session.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "commands/scan_command.h"
#include "console_context.h"
#include "json_records.h"
#include "kslib_loader.h"
#include "model/model_table.h"
#include "model/polling.h"
#include "model/text_helpers.h"
#include "text_out.h"

namespace ksctl {

namespace {

constexpr uint32_t kScanCapacity = 200;
constexpr uint32_t kDefaultScanFlags = ks::model::kPollDiscoveryFlags;

// A failed discovery: either nothing answered or the frame service is not there.
int ReportNoDevices(KSStatus status) {
    if (status == KS_STATUS_DRIVER_UNREACHABLE || !FrameServiceReachable()) {
        ReportUnreachable(status);
    } else {
        std::fprintf(stderr, "ksctl: no device answered (status 0x%08X)\n", status);
    }
    return kExitFailed;
}

std::string Ip(const uint8_t* bytes) {
    return ks::model::FormatIp(bytes);
}

std::string IpSettings(uint8_t valid, const uint8_t* addr, const uint8_t* mask, const uint8_t* gate) {
    if (!valid) {
        return "-";
    }
    return Ip(addr) + "/" + Ip(mask) + " gw " + Ip(gate);
}

std::string Software(const KSAllInfo& record) {
    return Shown(ks::model::SoftwareName(record));
}

std::string ModelName(const KSAllInfo& record) {
    return ks::model::ModelFromMac(ks::model::FormatMac(record.mac), record.variant);
}

int Scan(const std::string& flagsText, bool json, bool stored) {
    char* end = nullptr;
    unsigned long flags = std::strtoul(flagsText.c_str(), &end, 16);
    if (flagsText.empty() || !end || *end != '\0' || flags > 0xFFFFFFFFul) {
        std::fprintf(stderr, "ksctl: --flags takes a hexadecimal number, e.g. 11\n");
        return kExitUsage;
    }
    if (stored) {
        // The stored settings come from the IP phase's first request, which "current only" leaves out.
        flags &= ~static_cast<unsigned long>(KS_DISCOVER_CURRENT_IP | KS_DISCOVER_NO_IP);
    }
    const ks::model::KsLibFunctions* lib = LoadKsLib();
    if (!lib) {
        return kExitFailed;
    }
    std::vector<KSAllInfo> records(kScanCapacity);
    uint32_t count = 0;
    const KSStatus status = lib->GetAllInfoForAllDevices(KS_ALL_INFO_VERSION, records.data(), kScanCapacity,
                                                         &count, uint32_t(flags));
    if (status != KS_STATUS_ANSWERED) {
        // Records stored before a failing adapter are still shown.
        if (count == 0) {
            return ReportNoDevices(status);
        }
        std::fprintf(stderr, "ksctl: the scan stopped early (status 0x%08X)\n", status);
    }
    records.resize(count);
    if (json) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& record : records) {
            out.push_back(DeviceRecordJson(record, true));
        }
        std::printf("%s\n", DumpJson(out).c_str());
        return status == KS_STATUS_ANSWERED ? kExitOk : kExitFailed;
    }
    // The stored settings are asked only with --stored: without them their column would be "-" throughout.
    char storedHead[48] = "";
    if (stored) {
        std::snprintf(storedHead, sizeof storedHead, "%-40s  ", "Stored IP");
    }
    std::printf("%-17s  %-19s  %-11s  %-24s  %s%-40s  %s\n", "MAC", "Model", "Status", "Software", storedHead,
                "Current IP", "Security");
    for (const auto& r : records) {
        char security[24];
        std::snprintf(security, sizeof security, "0x%02X%s", r.security,
                      (r.security & 0x0C) ? " secured" : "");
        char storedCell[48] = "";
        if (stored) {
            std::snprintf(storedCell, sizeof storedCell, "%-40s  ",
                          IpSettings(r.ipValid, r.ipAddr, r.ipMask, r.ipGate).c_str());
        }
        std::printf("%-17s  %-19s  %-11s  %-24s  %s%-40s  %s\n", ks::model::FormatMac(r.mac).c_str(),
                    ModelName(r).c_str(), (r.status & 1) ? "application" : "boot loader", Software(r).c_str(),
                    storedCell, IpSettings(r.curIpValid, r.curIpAddr, r.curIpMask, r.curIpGate).c_str(),
                    security);
    }
    std::printf("%u device%s\n", count, count == 1 ? "" : "s");
    return status == KS_STATUS_ANSWERED ? kExitOk : kExitFailed;
}

struct AddOptions {
    bool add = false;
    bool yes = false;
    std::string session;
};

// Scan Network into the session, which is saved when the scan found anything.
int ScanAdd(const AddOptions& o) {
    auto context = ConsoleContext::Open(o.session, ConsoleContext::Link::Library, ConsoleContext::Use::Change, o.yes);
    if (!context) {
        return kExitFailed;
    }
    ks::commands::ScanResult result;
    const auto outcome =
        ks::commands::ScanNetwork(context->Commands(), ks::commands::ScanStart::Asked, &result);
    if (outcome == ks::commands::Outcome::Refused) {
        return kExitOk;
    }
    for (const std::string& name : result.added) {
        std::printf("added \"%s\" to \"%s\"\n", name.c_str(), ks::commands::kScanResultsFolder.data());
    }
    if (outcome != ks::commands::Outcome::Done) {
        return kExitFailed;
    }
    std::printf("%d device%s found, %zu new\n", result.found, result.found == 1 ? "" : "s",
                result.added.size());
    return context->Save() ? kExitOk : kExitFailed;
}

int Macs() {
    const ks::model::KsLibFunctions* lib = LoadKsLib();
    if (!lib) {
        return kExitFailed;
    }
    std::vector<uint8_t> macs(6 * kScanCapacity);
    uint32_t count = 0;
    const KSStatus status = lib->GetDeviceMacList(macs.data(), kScanCapacity, &count);
    if (status != KS_STATUS_SUCCESS && status != KS_STATUS_NO_MEMORY) {
        return ReportNoDevices(status);
    }
    for (uint32_t i = 0; i < count; ++i) {
        std::printf("%s\n", ks::model::FormatMac(&macs[6 * i]).c_str());
    }
    if (status == KS_STATUS_NO_MEMORY) {
        std::fprintf(stderr, "ksctl: more devices answered than the %u listed (status 0x%08X)\n", count,
                     status);
    }
    return kExitOk;
}

}  // namespace

void RegisterScanCommands(CLI::App& app) {
    static std::string flags = [] {
        char text[9];
        std::snprintf(text, sizeof text, "%X", kDefaultScanFlags);
        return std::string(text);
    }();
    static bool json = false;
    static bool stored = false;
    static AddOptions add;
    auto* scan = app.add_subcommand("scan", "Find the devices on every adapter of the frame service");
    auto* flagsOption =
        scan->add_option("--flags", flags, "Discovery flags, hexadecimal (default " + flags + ")");
    auto* jsonOption = scan->add_flag("--json", json, "Print every field of each record as JSON");
    auto* storedOption = scan->add_flag(
        "--stored", stored,
        "Also ask each device for its stored IP settings (clears flag 10) and show them in a Stored "
        "IP column; without it the scan asks only the current settings");
    auto* addOption =
        scan->add_flag("--add", add.add, "Scan Network into the session: new devices go to \"Scan Results\"");
    addOption->excludes(flagsOption)->excludes(jsonOption)->excludes(storedOption);
    scan->add_option("--session", add.session,
                     "With --add: the session file (default: the default session in the data folder)")
        ->needs(addOption);
    scan->add_flag("--yes", add.yes, "With --add: answer Yes to the question")->needs(addOption);
    scan->callback([] { ExitStatus() = add.add ? ScanAdd(add) : Scan(flags, json, stored); });

    app.add_subcommand("macs", "List the MAC addresses of the devices that answer")->callback([] {
        ExitStatus() = Macs();
    });
}

}  // namespace ksctl
