// ksctl: the command-line console. Commands that only read files never load the device link library.
#include <cstdio>

#include "commands.h"

namespace ksctl {

// The status sits in a function-local static, so each command callback and main read and write the
// same value. It starts as kExitOk, so a command that never sets it exits with success.
int& ExitStatus() {
    static int status = kExitOk;
    return status;
}

}  // namespace ksctl

int main(int argc, char** argv) {
    CLI::App app{"Kestrava Voro command-line console", "ksctl"};
    app.set_version_flag("--version", std::string("ksctl ") + KS_VERSION);
    // Zero or one top-level command is accepted; giving none falls through to the help text below.
    app.require_subcommand(0, 1);
    ksctl::RegisterSessionCommands(app);
    ksctl::RegisterLogCommands(app);
    ksctl::RegisterScanCommands(app);
    ksctl::RegisterMacCommands(app);
    ksctl::RegisterDeviceCommands(app);
    ksctl::RegisterTcpCommands(app);
    ksctl::RegisterConfigCommands(app);

    try {
        // Parsing also runs the chosen command's callback, which stores its result through
        // ExitStatus.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 raises --help and --version as parse exceptions with code 0. exit() prints their
        // text or the error and returns that code, so only real parse errors map to kExitUsage.
        const int code = app.exit(e);
        return code == 0 ? ksctl::kExitOk : ksctl::kExitUsage;
    }
    // With no command given, the help goes to stdout and the exit is successful.
    if (app.get_subcommands().empty()) {
        std::fputs(app.help().c_str(), stdout);
        return ksctl::kExitOk;
    }
    return ksctl::ExitStatus();
}
