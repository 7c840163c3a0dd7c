// ksctl scan, ksctl macs, ksctl nic default: discovery through the device link library.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "json_records.h"
#include "kslib_loader.h"
#include "model/model_table.h"
#include "model/polling.h"
#include "model/text_helpers.h"

namespace ksctl {

namespace {

// Record slots handed to the library by scan, and MAC slots for macs. A scan fills at most this
// many.
constexpr uint32_t kScanCapacity = 200;
// Help prints the default in hexadecimal, the same form --flags takes.
constexpr uint32_t kDefaultScanFlags = ks::model::kPollDiscoveryFlags;

// A failed discovery: either nothing answered or the frame service is not there.
int ReportNoDevices(KSStatus status) {
    // A driver-unreachable status, or a failed probe of the frame service, reports the service as
    // the cause. Any other status means the service ran but no device answered. Either way the
    // exit is kExitFailed.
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

// A cleared valid flag prints "-". Otherwise the text reads address/mask, then "gw" and the
// gateway.
std::string IpSettings(uint8_t valid, const uint8_t* addr, const uint8_t* mask, const uint8_t* gate) {
    if (!valid) {
        return "-";
    }
    return Ip(addr) + "/" + Ip(mask) + " gw " + Ip(gate);
}

std::string Software(const KSAllInfo& record) {
    // The software field need not end in a NUL, so strnlen stops at the array's size.
    return std::string(record.software, strnlen(record.software, sizeof record.software));
}

std::string ModelName(const KSAllInfo& record) {
    // The model name comes from the formatted MAC together with the variant byte.
    return ks::model::ModelFromMac(ks::model::FormatMac(record.mac), record.variant);
}

int Scan(const std::string& flagsText, bool json) {
    char* end = nullptr;
    // Base 16, so "11" yields 0x11 (17).
    const unsigned long flags = std::strtoul(flagsText.c_str(), &end, 16);
    // Empty text and trailing characters ("11z") are rejected. So is anything wider than 32 bits,
    // because unsigned long may be 64 bits and the library takes uint32_t.
    if (flagsText.empty() || !end || *end != '\0' || flags > 0xFFFFFFFFul) {
        std::fprintf(stderr, "ksctl: --flags takes a hexadecimal number, e.g. 11\n");
        return kExitUsage;
    }
    // The library loads only after the arguments pass, so a bad --flags value never loads it.
    const ks::model::KsLibFunctions* lib = LoadKsLib();
    if (!lib) {
        return kExitFailed;
    }
    // All slots are allocated up front. The library writes up to kScanCapacity records and reports
    // how many through count.
    std::vector<KSAllInfo> records(kScanCapacity);
    uint32_t count = 0;
    const KSStatus status = lib->GetAllInfoForAllDevices(KS_ALL_INFO_VERSION, records.data(), kScanCapacity,
                                                         &count, uint32_t(flags));
    // Only KS_STATUS_ANSWERED counts as a full scan. A partial result is still printed after a
    // warning, and the exit is kExitFailed.
    if (status != KS_STATUS_ANSWERED) {
        // Records stored before a failing adapter are still shown.
        if (count == 0) {
            return ReportNoDevices(status);
        }
        std::fprintf(stderr, "ksctl: the scan stopped early (status 0x%08X)\n", status);
    }
    // Trimming to count keeps both printing loops on filled records only.
    records.resize(count);
    if (json) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& record : records) {
            out.push_back(DeviceRecordJson(record, true));
        }
        std::printf("%s\n", out.dump(2).c_str());
        // The JSON path sets the same exit status as the table path.
        return status == KS_STATUS_ANSWERED ? kExitOk : kExitFailed;
    }
    // The header and the rows share one format string, so the columns line up.
    std::printf("%-17s  %-19s  %-11s  %-24s  %-40s  %-40s  %s\n", "MAC", "Model", "Status", "Software",
                "Stored IP", "Current IP", "Security");
    for (const auto& r : records) {
        // "0x", two hex digits and " secured" plus the NUL need 13 bytes, well within 24.
        char security[24];
        std::snprintf(security, sizeof security, "0x%02X%s", r.security,
                      (r.security & 0x0C) ? " secured" : "");
        std::printf("%-17s  %-19s  %-11s  %-24s  %-40s  %-40s  %s\n", ks::model::FormatMac(r.mac).c_str(),
                    ModelName(r).c_str(), (r.status & 1) ? "application" : "boot loader", Software(r).c_str(),
                    IpSettings(r.ipValid, r.ipAddr, r.ipMask, r.ipGate).c_str(),
                    IpSettings(r.curIpValid, r.curIpAddr, r.curIpMask, r.curIpGate).c_str(), security);
    }
    // For example, 1 prints "1 device" and 3 prints "3 devices".
    std::printf("%u device%s\n", count, count == 1 ? "" : "s");
    return status == KS_STATUS_ANSWERED ? kExitOk : kExitFailed;
}

int Macs() {
    const ks::model::KsLibFunctions* lib = LoadKsLib();
    if (!lib) {
        return kExitFailed;
    }
    // Each MAC takes six bytes, so the buffer holds kScanCapacity addresses.
    std::vector<uint8_t> macs(6 * kScanCapacity);
    uint32_t count = 0;
    const KSStatus status = lib->GetDeviceMacList(macs.data(), kScanCapacity, &count);
    // KS_STATUS_NO_MEMORY means the list filled up. The addresses that fit are still printed, a
    // warning follows, and the exit is kExitOk.
    if (status != KS_STATUS_SUCCESS && status != KS_STATUS_NO_MEMORY) {
        return ReportNoDevices(status);
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The i-th address starts at byte 6*i.
        std::printf("%s\n", ks::model::FormatMac(&macs[6 * i]).c_str());
    }
    if (status == KS_STATUS_NO_MEMORY) {
        std::fprintf(stderr, "ksctl: more devices answered than the %u listed (status 0x%08X)\n", count,
                     status);
    }
    return kExitOk;
}

int NicDefault(int index) {
    const ks::model::KsLibFunctions* lib = LoadKsLib();
    if (!lib) {
        return kExitFailed;
    }
    const KSStatus status = lib->SetDefaultNicIndex(index);
    switch (status) {
        case KS_STATUS_SUCCESS:
            // An index of -1 clears the default rather than setting one.
            if (index == -1) {
                std::printf("default adapter cleared\n");
            } else {
                std::printf("default adapter: %d\n", index);
            }
            return kExitOk;
        // The library's parameter refusal is treated as a usage error. The message states the
        // accepted range.
        case KS_STATUS_INVALID_PARAMETER:
            std::fprintf(stderr, "ksctl: the adapter index is -1 (none) or 0-99 (status 0x%08X)\n", status);
            return kExitUsage;
        default:
            // The frame service is probed to tell a stopped service apart from an adapter index it
            // does not have.
            if (!FrameServiceReachable()) {
                ReportUnreachable(status);
            } else {
                std::fprintf(stderr, "ksctl: the frame service has no adapter %d (status 0x%08X)\n", index,
                             status);
            }
            return kExitFailed;
    }
}

}  // namespace

void RegisterScanCommands(CLI::App& app) {
    // The static keeps the bound storage alive after registration returns. It is filled once with
    // the default in uppercase hex; nine bytes hold eight digits and the NUL.
    static std::string flags = [] {
        char text[9];
        std::snprintf(text, sizeof text, "%X", kDefaultScanFlags);
        return std::string(text);
    }();
    static bool json = false;
    auto* scan = app.add_subcommand("scan", "Find the devices on every adapter of the frame service");
    scan->add_option("--flags", flags, "Discovery flags, hexadecimal (default " + flags + ")");
    scan->add_flag("--json", json, "Print every field of each record as JSON");
    // The callback runs inside app.parse and stores its result for main to return.
    scan->callback([] { ExitStatus() = Scan(flags, json); });

    app.add_subcommand("macs", "List the MAC addresses of the devices that answer")->callback([] {
        ExitStatus() = Macs();
    });

    // The option is required, so the -1 default is always overwritten from the command line. A
    // literal -1 there clears the default adapter.
    static int index = -1;
    auto* nic = app.add_subcommand("nic", "Adapters of the frame service");
    // A bare "nic" with no subcommand is a parse error.
    nic->require_subcommand(1);
    auto* byDefault = nic->add_subcommand("default", "Set the default adapter index (-1: none)");
    byDefault->add_option("index", index, "0-99, or -1 to clear")->required()->allow_extra_args(false);
    byDefault->callback([] { ExitStatus() = NicDefault(index); });
}

}  // namespace ksctl
