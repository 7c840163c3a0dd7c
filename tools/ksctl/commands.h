// Command groups of ksctl. Each group lives in its own file and adds its subcommands to the application.
// Exit statuses: 0 success, 1 the operation failed (devices did not answer, a file was refused), 2 usage
// errors.
#pragma once

#include <CLI/CLI.hpp>

namespace ksctl {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// A subcommand's action stores its exit status here; main returns it.
int& ExitStatus();

void RegisterSessionCommands(CLI::App& app);  // session_commands.cpp
void RegisterLogCommands(CLI::App& app);      // log_commands.cpp
void RegisterScanCommands(CLI::App& app);     // scan_commands.cpp
void RegisterMacCommands(CLI::App& app);      // mac_commands.cpp
void RegisterDeviceCommands(CLI::App& app);   // device_commands.cpp
void RegisterTcpCommands(CLI::App& app);      // tcp_commands.cpp
void RegisterConfigCommands(CLI::App& app);   // config_commands.cpp

}  // namespace ksctl
