// Running other programs.
#pragma once

#include <string>
#include <vector>

namespace ks::platform {

enum class ProcessStatus {
    Ok,           // ran (RunAndWait: ran to its end)
    NotFound,     // no such program
    StartFailed,  // found but could not be started (permissions, pipe, fork)
};

struct ProcessResult {
    ProcessStatus status = ProcessStatus::StartFailed;
    int exitCode = -1;   // RunAndWait only; 128 + signal number when killed
    std::string output;  // stdout and stderr together, RunAndWait only
    std::string error;   // why it failed, for a one-line message
};

// Splits a command line as a shell would for plain words and double- or single-quoted arguments (no
// expansion, no operators).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Runs the program with stdout and stderr on one pipe and waits for its end (no time limit, as the driver
// service commands need). argv[0] is looked up in PATH when it has no slash.
ProcessResult RunAndWait(const std::vector<std::string>& argv);

// Starts the program detached (its own session, no wait, no pipes). Status NotFound or StartFailed is known
// before returning.
ProcessResult LaunchDetached(const std::vector<std::string>& argv);

}  // namespace ks::platform
