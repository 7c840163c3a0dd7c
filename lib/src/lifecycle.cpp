/*
 * Attaches and detaches the library and runs external helper programs. Attach first checks for a
 * conflicting driver. If one is present and the stored setting does not suppress the warning, it
 * runs the dialog program and maps its exit code. A "never again" answer stores the setting, and a
 * cancel or a dialog that cannot be shown refuses the load with a reason. Otherwise Attach runs
 * the driver start command, enumerates adapters and empties the device cache, and Detach runs the
 * stop command, which is configured through the environment.
 */
#include "lifecycle.h"

#include <dlfcn.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "compat_answer.h"
#include "conflict_check.h"
#include "device_cache.h"
#include "kslib.h"
#include "platform/process.h"
#include "platform/settings_store.h"
#include "platform/trace.h"
#include "port.h"
#include "tcp_admin.h"

namespace ks::lib {
namespace {

using ks::platform::LibError;
using ks::platform::LibTrace;

// Looked for in the directory of the loaded library file unless KSLIB_COMPAT_DIALOG names a
// program.
constexpr char kDialogProgramName[] = "kscompat";

std::string Env(const char* name) {
    // An unset variable and an empty one give the same empty result.
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The last non-empty line a program printed: its own reason for failing.
std::string LastLine(const std::string& output) {
    // For example, "ok\nbad key\n\n" gives "bad key". Output made only of line breaks, or empty,
    // gives "".
    std::size_t end = output.find_last_not_of("\r\n");
    if (end == std::string::npos) {
        return {};
    }
    const std::size_t newline = output.find_last_of('\n', end);
    const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
    return output.substr(begin, end - begin + 1);
}

}  // namespace

// Any failure to open or read the setting returns false, so the warning is shown. The key is
// created if absent.
bool CompatibilityWarningSuppressed() {
    const auto key = ks::platform::SettingsKey::OpenOrCreate(kLibSettingsKey);
    if (!key) {
        LibError(kTraceErrors, "Could not open or create the registry key.\n");
        return false;
    }
    const std::optional<std::string> text = key->Read(kNoCompatWarningValue);
    if (!text) {
        LibError(kTraceErrors, "Could not query \"%s\" key in registry.\n", kNoCompatWarningValue);
        return false;
    }
    // The value stands for a 4-byte number: other text is of another type, a larger number of another size.
    uint64_t value = 0;
    const char* end = text->data() + text->size();
    // For example, "1" gives true and "0" false. "1x", "+1", " 1" and "" are refused as the wrong
    // type, while "4294967296" is refused as the wrong size. An overflow still stops at the end of
    // the digits, so it falls through to the size check.
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    if (text->empty() || stop != end || error == std::errc::invalid_argument) {
        LibError(kTraceErrors, "Registry key \"%s\" is not the right type.\n", kNoCompatWarningValue);
        return false;
    }
    if (error == std::errc::result_out_of_range || value > UINT32_MAX) {
        LibError(kTraceErrors, "Registry key \"%s\" is not the right size.\n", kNoCompatWarningValue);
        return false;
    }
    return value != 0;
}

void SuppressCompatibilityWarning() {
    // Open, not create: within Attach the key was already opened or created by
    // CompatibilityWarningSuppressed, and if it is missing nothing is written.
    const auto key = ks::platform::SettingsKey::Open(kLibSettingsKey);
    if (!key) {
        LibError(kTraceErrors, "Could not open the registry key.\n");
        return;
    }
    if (!key->Write(kNoCompatWarningValue, "1")) {
        LibError(kTraceErrors, "Could not set compatibility.\n");
    }
}

std::filesystem::path CompatDialogProgram() {
    if (std::string program = Env("KSLIB_COMPAT_DIALOG"); !program.empty()) {
        return program;
    }
    Dl_info info{};
    // dladdr on this function's own address gives the file the library was loaded from.
    if (::dladdr(reinterpret_cast<void*>(&CompatDialogProgram), &info) == 0 || !info.dli_fname) {
        return kDialogProgramName;
    }
    return std::filesystem::path(info.dli_fname).parent_path() / kDialogProgramName;
}

// Only the three known exit codes are answers. Any other code, or a program that did not run, is
// NotCreated, and `detail` gets the program's last output line or the start error, or a status
// message when both are empty.
DialogAnswer ShowCompatibilityDialog(std::string* detail) {
    const std::filesystem::path program = CompatDialogProgram();
    const ks::platform::ProcessResult result = ks::platform::RunAndWait({program.string()});
    if (result.status == ks::platform::ProcessStatus::Ok) {
        switch (result.exitCode) {
            case kCompatAnswerOk:
                LibTrace(kTraceCompatDialog, "\nCheck Box = UNCHECKED\n\n");
                return DialogAnswer::Ok;
            case kCompatAnswerOkNeverAgain:
                LibTrace(kTraceCompatDialog, "\nCheck Box = CHECKED\n\n");
                return DialogAnswer::OkNeverAgain;
            case kCompatAnswerCancel:
                LibTrace(kTraceCompatDialog, "User hit cancel!\n");
                return DialogAnswer::Cancel;
            default:
                break;
        }
    }
    // -1 stands for a program that never ran.
    const int code = result.status == ks::platform::ProcessStatus::Ok ? result.exitCode : -1;
    LibTrace(kTraceCompatDialog, "Failed to create dialog, last error = %d (%x)\n", code, unsigned(code));
    if (detail) {
        *detail = result.status == ks::platform::ProcessStatus::Ok ? LastLine(result.output) : result.error;
        if (detail->empty()) {
            *detail = program.string() + " ended with status " + std::to_string(code);
        }
    }
    return DialogAnswer::NotCreated;
}

// Returns 1 whenever RunAndWait reports Ok; the command's exit code is not looked at.
int32_t RunDriverCommand(const std::string& commandLine) {
    const ks::platform::ProcessResult result =
        ks::platform::RunAndWait(ks::platform::SplitCommandLine(commandLine));
    if (result.status != ks::platform::ProcessStatus::Ok) {
        std::fprintf(stderr, "libkslib: ERROR: Error creating process: %s\n", result.error.c_str());
        return 0;
    }
    return 1;
}

// Returns an empty string to load, or a reason not to. The conflict check comes first, so a
// cancelled or failed dialog refuses the load before the driver command runs or any adapter is
// enumerated.
std::string Attach() {
    if (ConflictingDriverPresent() && !CompatibilityWarningSuppressed()) {
        std::string detail;
        switch (ShowCompatibilityDialog(&detail)) {
            case DialogAnswer::OkNeverAgain:
                SuppressCompatibilityWarning();
                break;
            case DialogAnswer::Ok:
                break;
            case DialogAnswer::Cancel:
                return "cancelled at the Ravelink compatibility warning";
            case DialogAnswer::NotCreated:
                return "the Ravelink compatibility warning could not be shown (" + detail + ")";
        }
    }
    // Linux sockets need no start-up, unlike the design's socket layer.
    KSStartProtocolDriver();
    EnumerateAdapters();
    // Unprimed: the first device search runs the two priming sweeps (device_ops.cpp).
    DeviceCacheClear();
    return {};
}

void Detach() {
    KSStopProtocolDriver();
}

}  // namespace ks::lib

extern "C" {

int32_t KSStartProtocolDriver(void) {
    // KSDRV_START_COMMAND, when set and non-empty, replaces the default command line.
    const std::string command = ks::lib::Env("KSDRV_START_COMMAND");
    return ks::lib::RunDriverCommand(command.empty() ? ks::lib::kDefaultStartCommand : command);
}

// The frame service is shared by every program on the machine and leaves by itself when idle, so nothing is
// stopped unless a stop command is configured.
int32_t KSStopProtocolDriver(void) {
    const std::string command = ks::lib::Env("KSDRV_STOP_COMMAND");
    // With no stop command this reports 1 without running anything.
    return command.empty() ? 1 : ks::lib::RunDriverCommand(command);
}

}  // extern "C"
