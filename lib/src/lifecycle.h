// Load and unload of the library, and control of the frame service.
//
// Attach: the conflicting-driver check and, unless the user asked never to see it again, the compatibility
// dialog (the kscompat program beside the library, or KSLIB_COMPAT_DIALOG); then the frame service start,
// adapter enumeration and a cleared device cache. The two device sweeps that prime the cache wait for the
// first device search that needs them. Detach: the stop command.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace ks::lib {

inline constexpr uint32_t kTraceCompatDialog = 0x2000;
inline constexpr char kNoCompatWarningValue[] = "NoZarnetCompatibilityWarning";
inline constexpr char kDefaultStartCommand[] = "systemctl start ksdrv.socket";

// Whether the settings store says never to show the warning (a non-zero 32-bit number). Opens or creates the
// library's key; failures are traced and read as absent.
bool CompatibilityWarningSuppressed();
// Stores 1; failures are traced and ignored.
void SuppressCompatibilityWarning();

enum class DialogAnswer { Ok, OkNeverAgain, Cancel, NotCreated };
std::filesystem::path CompatDialogProgram();
// Runs the dialog program and waits for its answer; `detail` gets why it could not be created.
DialogAnswer ShowCompatibilityDialog(std::string* detail);

// Runs a command line with its output on a pipe and waits for its end: 1 when it ran, else 0 after a
// one-line error on stderr. Its exit status and output are not examined.
int32_t RunDriverCommand(const std::string& commandLine);

// Empty when the library may load, else why it refuses.
std::string Attach();
void Detach();

}  // namespace ks::lib
