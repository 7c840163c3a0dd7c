/*
 * Builds, drives and tears down the test lab with the ip command and forked helpers. Start first
 * removes namespaces of dead test processes, makes a temporary folder, the host namespace and one
 * segment per fleet, then starts ksdrvd and waits for its socket. StartSegment links a segment
 * namespace to the host namespace with a veth pair, runs ksdevsim there and waits for its control
 * socket, and SyncAddresses then makes the namespaces' addresses, routes and blackhole rules match
 * what the simulator reports. Control sends one JSON line per request over that socket and syncs
 * again after a successful add, set or remove. Helpers get sanitizer options that force a known
 * exit code, so WaitForSocket and StopProcess can turn crashes and sanitizer reports into test
 * failures.
 */
#include "kslab/lab.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "platform/clock.h"

namespace ks::labtest {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The creating pid follows this prefix, and RemoveLeftovers reads it back to decide whether the
// namespace's owner is still alive.
constexpr const char* kNamespacePrefix = "kslt-";
// Generous: a sanitizer build of ksdevsim makes its keys and certificates slowly on a busy machine.
constexpr uint32_t kStartTimeoutMs = 20000;
// Generous: a helper under ThreadSanitizer or LeakSanitizer has work to do on its way out.
constexpr uint32_t kStopTimeoutMs = 10000;
// The exit status a sanitizer report gives a helper, told apart from the helpers' own failures.
constexpr int kSanitizerExitCode = 66;
// Each of these is rebuilt by HelperEnvironment with the sanitizer exit code appended.
constexpr const char* kSanitizerOptionVariables[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS",
                                                     "TSAN_OPTIONS"};
// How much of a helper's log a failure shows.
constexpr size_t kLogTailBytes = 4000;

}  // namespace

// Output is read until end of file before the child is reaped, so the call blocks until every
// holder of the pipe's write end has closed it.
int RunCommand(const std::vector<std::string>& argv, std::string* output) {
    int pipeFds[2];
    // O_CLOEXEC keeps the pipe out of the executed program; only the dup2 copies, which do not
    // inherit the flag, survive the exec.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    // The pointers point into argv's strings, and the trailing null ends the list execvp expects.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return -1;
    }
    // In the child both stdout and stderr go to the one pipe, so output holds them interleaved; a
    // failed exec ends the child with status 127.
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent's copy of the write end must be closed first, or read would never see end of
    // file.
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t got;
    // A read interrupted by a signal is retried; any other read error ends the loop as if at end
    // of file.
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0)
            text.append(buffer, static_cast<size_t>(got));
    }
    close(pipeFds[0]);
    int status = 0;
    // Reaped only after the pipe is drained, so a child that writes more than the pipe holds is
    // not left blocked while the parent waits.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output)
        *output = text;
    // A program ended by a signal comes back as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// On failure, error holds the whole command line followed by everything the command printed.
bool RunIp(const std::vector<std::string>& args, std::string* error) {
    std::vector<std::string> argv{"ip"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    if (RunCommand(argv, &output) == 0)
        return true;
    std::string command;
    for (const std::string& arg : argv)
        command += (command.empty() ? "" : " ") + arg;
    *error = command + ": " + output;
    return false;
}

// Runs `ip -n NS -force -batch FILE` on the given commands; true when there were none.
bool RunIpBatch(const std::string& dir, const std::string& ns, const std::vector<std::string>& commands,
                std::string* error) {
    // The batch file sits in the lab folder and is named after the namespace, so batches for
    // different namespaces do not share a file; -force lets ip go on past a failing line.
    if (commands.empty())
        return true;
    const std::string file = dir + "/batch-" + ns;
    {
        std::ofstream out(file);
        for (const std::string& command : commands)
            out << command << "\n";
    }
    std::string output;
    const int status = RunCommand({"ip", "-n", ns, "-force", "-batch", file}, &output);
    // Removed whether ip succeeded or not.
    std::remove(file.c_str());
    if (status != 0) {
        *error = "ip -n " + ns + " -batch: " + output;
        return false;
    }
    return true;
}

// Device addresses are those in the two prefixes tested here, minus the block HostAddress draws
// from; SyncAddresses only adds or removes addresses that pass this test, so anything else on the
// links is left alone.
bool IsLabDeviceAddress(const std::string& address) {
    return (address.rfind("198.18.", 0) == 0 || address.rfind("198.19.", 0) == 0) &&
           address.rfind("198.19.255.", 0) != 0;
}

// The words of each line of a command's output.
std::vector<std::vector<std::string>> Lines(const std::vector<std::string>& argv) {
    // The exit status is ignored, and stderr lands in the same output, so callers filter the words
    // they keep.
    std::string output;
    RunCommand(argv, &output);
    std::vector<std::vector<std::string>> lines;
    std::istringstream text(output);
    std::string line;
    while (std::getline(text, line)) {
        std::istringstream words(line);
        std::vector<std::string> parts;
        std::string word;
        while (words >> word)
            parts.push_back(word);
        // Blank lines are dropped, so every returned line has at least one word; SyncAddresses
        // reads words[0] relying on that.
        if (!parts.empty())
            lines.push_back(std::move(parts));
    }
    return lines;
}

// For example "a.b.c.d/32" gives "a.b.c.d"; text with no slash comes back whole.
std::string WithoutPrefixLength(const std::string& address) {
    return address.substr(0, address.find('/'));
}

// Signal 0 only checks; EPERM means the process exists but may not be signalled, so it counts as
// alive. errno is read only when kill failed.
bool ProcessExists(pid_t pid) {
    return kill(pid, 0) == 0 || errno == EPERM;
}

// Namespaces of lab test processes that died without tearing down, with what still runs in them.
void RemoveLeftovers() {
    // The error_code keeps a missing /run/netns from throwing; the loop then runs no times.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/run/netns", ec)) {
        const std::string name = entry.path().filename();
        if (name.rfind(kNamespacePrefix, 0) != 0)
            continue;
        // atol stops at the dash after the digits, so "kslt-4242-0-host" gives 4242; a name with
        // no digits gives 0 and is skipped, and a live owner's namespaces are left alone.
        const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + std::strlen(kNamespacePrefix)));
        if (owner <= 0 || ProcessExists(owner))
            continue;
        std::string pids;
        RunCommand({"ip", "netns", "pids", name}, &pids);
        // Each pass reads the number at pos and moves pos past the next newline; the last line
        // need not end in one.
        for (size_t pos = 0; pos < pids.size();) {
            const pid_t pid = static_cast<pid_t>(std::atol(pids.c_str() + pos));
            if (pid > 0)
                kill(pid, SIGKILL);
            pos = pids.find('\n', pos);
            if (pos == std::string::npos)
                break;
            ++pos;
        }
        // Processes still inside are killed first, so the deletion does not leave them running on
        // a vanished network.
        RunCommand({"ip", "netns", "del", name});
    }
}

// The environment of a helper: ours, with every sanitizer told to exit with kSanitizerExitCode on a report.
std::vector<std::string> HelperEnvironment() {
    // Existing sanitizer variables are held back here and rebuilt below, so each appears once.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        bool sanitizer = false;
        for (const char* variable : kSanitizerOptionVariables)
            sanitizer = sanitizer || text.rfind(std::string(variable) + "=", 0) == 0;
        if (!sanitizer)
            environment.push_back(text);
    }
    // For example ASAN_OPTIONS=detect_leaks=1 becomes detect_leaks=1:exitcode=66, and an unset or
    // empty variable becomes exitcode=66 alone.
    const std::string exitCode = "exitcode=" + std::to_string(kSanitizerExitCode);
    for (const char* variable : kSanitizerOptionVariables) {
        const char* value = std::getenv(variable);
        const std::string options = value && *value ? std::string(value) + ":" + exitCode : exitCode;
        environment.push_back(std::string(variable) + "=" + options);
    }
    return environment;
}

// Keeps the last kLogTailBytes of the log and marks the cut with a leading "...".
std::string Tail(const std::string& text) {
    if (text.size() <= kLogTailBytes)
        return text;
    return "..." + text.substr(text.size() - kLogTailBytes);
}

// What went wrong with a helper that ended with `status`, or empty when it ended well.
std::string HelperFault(int status) {
    // A clean exit gives empty text; the sanitizer exit code is named separately so a report is
    // not read as an ordinary failure.
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        if (code == 0)
            return {};
        if (code == kSanitizerExitCode)
            return "ended with a sanitizer report (exit status " + std::to_string(code) + ")";
        return "exited with status " + std::to_string(code);
    }
    if (WIFSIGNALED(status))
        return std::string("was killed by signal ") + strsignal(WTERMSIG(status));
    return "ended in an unknown way";
}

// A non-empty KS_LAB_KSDRVD wins; otherwise the build's path, which Start treats as no driver when
// it is empty.
std::string DefaultKsdrvd() {
    if (const char* path = std::getenv("KS_LAB_KSDRVD"); path && *path)
        return path;
    return KS_LAB_KSDRVD_PATH;
}

}  // namespace

// Root is checked first; then a non-zero status from `ip -V`, including the 127 of a failed exec,
// means the command is missing.
std::string LabSkipReason() {
    if (geteuid() != 0)
        return "lab tests need root: they build network namespaces";
    std::string output;
    if (RunCommand({"ip", "-V"}, &output) != 0)
        return "lab tests need the ip command (Debian package iproute2)";
    return {};
}

// A file that cannot be opened reads as an empty string.
std::string ReadFleetFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The counter is shared by every Lab in the process, so two Labs in one test process get
// "kslt-PID-0" and "kslt-PID-1" and never meet.
Lab::Lab(LabOptions options) : options_(std::move(options)) {
    static std::atomic<int> counter{0};
    prefix_ = kNamespacePrefix + std::to_string(getpid()) + "-" + std::to_string(counter++);
    hostNamespace_ = prefix_ + "-host";
    if (options_.ksdevsim.empty())
        options_.ksdevsim = KS_LAB_KSDEVSIM_PATH;
    if (options_.ksdrvd.empty())
        options_.ksdrvd = DefaultKsdrvd();
}

Lab::~Lab() {
    Stop();
}

std::string Lab::SegmentInterface(size_t segment) const {
    return "kslab-seg" + std::to_string(segment + 1);
}

std::string Lab::SegmentNamespace(size_t segment) const {
    return prefix_ + "-seg" + std::to_string(segment + 1);
}

std::string Lab::HostAddress(size_t segment) const {
    return "198.19.255." + std::to_string(segment + 1);
}

// A missing log reads as empty text.
std::string Lab::LogOf(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name + ".log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Lab::Start(const std::vector<std::string>& fleets, std::string* error) {
    // Runs before anything of this Lab exists; RemoveLeftovers also skips namespaces whose owner
    // is alive, so this process's other Labs stay.
    RemoveLeftovers();
    // mkdtemp rewrites the X's in place, so the template must be a writable array.
    char dirTemplate[] = "/tmp/kslt-XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        *error = std::string("cannot make a folder for the lab: ") + std::strerror(errno);
        return false;
    }
    dir_ = dirTemplate;
    socketPath_ = dir_ + "/ksdrv.sock";
    // The namespace is recorded only once it exists, so Stop deletes only what was made; from here
    // each step runs only while every earlier one succeeded, so error keeps the first failure.
    bool ok = RunIp({"netns", "add", hostNamespace_}, error);
    if (ok)
        namespaces_.push_back(hostNamespace_);
    ok = ok && RunIp({"-n", hostNamespace_, "link", "set", "lo", "up"}, error);
    for (const std::string& fleet : fleets) {
        // Segments are numbered in fleet order, the first fleet getting index 0.
        ok = ok && StartSegment(segments_.size(), fleet, error);
    }
    if (ok && options_.startDriver) {
        if (options_.ksdrvd.empty()) {
            *error = "ksdrvd is not built (no ksdrvd target); set KS_LAB_KSDRVD to a frame service binary";
            ok = false;
        }
        // The driver runs inside the host namespace, and the lab counts as started only once its
        // socket file appears.
        ok = ok &&
             StartProcess(hostNamespace_, {options_.ksdrvd, "--socket", socketPath_}, "ksdrvd", &driver_,
                          error) &&
             WaitForSocket(socketPath_, driver_, error);
    }
    // Tears down whatever was made before the failure, a half-built segment included.
    if (!ok)
        Stop();
    return ok;
}

// Steps in order: namespace, loopback, veth pair made in the host namespace with its peer moved
// into the segment's, both ends up, host address, default route, simulator, control socket, then
// the addresses.
bool Lab::StartSegment(size_t index, const std::string& fleet, std::string* error) {
    const std::string ns = SegmentNamespace(index);
    const std::string number = std::to_string(index + 1);
    const std::string deviceSide = "kslab-dev" + number;
    // Grows the list to take the index, so a failed start still leaves a slot that RemoveSegment
    // and Stop can find.
    segments_.resize(std::max(segments_.size(), index + 1));
    Segment& segment = segments_[index];
    segment.ns = ns;
    if (!RunIp({"netns", "add", ns}, error))
        return false;
    namespaces_.push_back(ns);
    // Marked present as soon as its namespace exists, so RemoveSegment can clean up a segment
    // whose later steps fail.
    segment.present = true;
    const std::string fleetPath = dir_ + "/seg" + number + ".json";
    // Written before the simulator starts, since it is given the file's path.
    std::ofstream(fleetPath, std::ios::binary) << fleet;
    const std::string control = dir_ + "/seg" + number + ".ctl";
    return RunIp({"-n", ns, "link", "set", "lo", "up"}, error) &&
           RunIp({"-n", hostNamespace_, "link", "add", SegmentInterface(index), "type", "veth", "peer",
                  "name", deviceSide, "netns", ns},
                 error) &&
           RunIp({"-n", ns, "link", "set", deviceSide, "up"}, error) &&
           RunIp({"-n", hostNamespace_, "link", "set", SegmentInterface(index), "up"}, error) &&
           RunIp({"-n", hostNamespace_, "addr", "add", HostAddress(index) + "/32", "dev",
                  SegmentInterface(index)},
                 error) &&
           RunIp({"-n", ns, "route", "add", "default", "dev", deviceSide}, error) &&
           StartProcess(
               ns, {options_.ksdevsim, "--interface", deviceSide, "--fleet", fleetPath, "--control", control},
               "seg" + number, &segment.simulator, error) &&
           WaitForSocket(control, segment.simulator, error) && SyncAddresses(index, error);
}

bool Lab::SyncAddresses(size_t segment, std::string* error) {
    // The simulator's reply decides the wanted state; an entry without "answers" counts as
    // answering.
    const json reply = Control(segment, {{"op", "lab_addresses"}});
    if (reply.value("ok", false) != true || !reply.contains("addresses")) {
        *error = "cannot read the lab addresses of segment " + std::to_string(segment) + ": " + reply.dump() +
                 "; simulator log: " + LogOf("seg" + std::to_string(segment + 1));
        return false;
    }
    std::map<std::string, bool> wanted;  // address → answers
    for (const json& entry : reply["addresses"])
        wanted[entry.value("address", "")] = entry.value("answers", true);

    const std::string ns = SegmentNamespace(segment);
    const std::string deviceSide = "kslab-dev" + std::to_string(segment + 1);
    std::set<std::string> assigned;
    // With -o each address is one line: index, interface, "inet", address with prefix length, and
    // more; only lab device addresses are collected.
    for (const auto& words : Lines({"ip", "-n", ns, "-4", "-o", "addr", "show", "dev", deviceSide})) {
        if (words.size() > 3 && words[2] == "inet" && IsLabDeviceAddress(words[3]))
            assigned.insert(WithoutPrefixLength(words[3]));
    }
    std::set<std::string> routed;
    for (const auto& words :
         Lines({"ip", "-n", hostNamespace_, "-4", "route", "show", "dev", SegmentInterface(segment)})) {
        // A route line begins with its destination, and Lines guarantees words[0] exists.
        if (IsLabDeviceAddress(words[0]))
            routed.insert(WithoutPrefixLength(words[0]));
    }
    std::set<std::string> dropped;
    // Only rules at preference 100, where this code adds its blackhole rules; a line reads "100:",
    // "from", then the source address.
    for (const auto& words : Lines({"ip", "-n", ns, "-4", "rule", "show", "pref", "100"})) {
        if (words.size() > 2 && words[1] == "from")
            dropped.insert(words[2]);
    }

    std::vector<std::string> inSegment;
    std::vector<std::string> inHost;
    for (const std::string& address : assigned) {
        if (!wanted.contains(address))
            inSegment.push_back("addr del " + address + "/32 dev " + deviceSide);
    }
    // A blackhole rule goes when its device is gone or answers again; wanted[address] is reached
    // only after contains is true, so it adds no entry.
    for (const std::string& address : dropped) {
        if (!wanted.contains(address) || wanted[address])
            inSegment.push_back("rule del from " + address + " pref 100");
    }
    for (const std::string& address : routed) {
        if (!wanted.contains(address))
            inHost.push_back("route del " + address + "/32 dev " + SegmentInterface(segment));
    }
    // Each host route carries the segment's host address as its source, so connections to the
    // device leave from HostAddress(segment).
    for (const auto& [address, answers] : wanted) {
        if (!assigned.contains(address))
            inSegment.push_back("addr add " + address + "/32 dev " + deviceSide);
        if (!answers && !dropped.contains(address))
            inSegment.push_back("rule add from " + address + " blackhole pref 100");
        if (!routed.contains(address)) {
            inHost.push_back("route add " + address + "/32 dev " + SegmentInterface(segment) + " src " +
                             HostAddress(segment));
        }
    }
    // The host batch runs only when the segment batch succeeded.
    return RunIpBatch(dir_, ns, inSegment, error) && RunIpBatch(dir_, hostNamespace_, inHost, error);
}

bool Lab::StartProcess(const std::string& ns, const std::vector<std::string>& argv, const std::string& name,
                       Process* process, std::string* error) {
    // ip netns exec runs the program in place, so the pid we get is the program's.
    std::vector<std::string> full{"ip", "netns", "exec", ns};
    full.insert(full.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (const std::string& arg : full)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // The environment strings live in environmentText, and the pointers handed to execvpe point
    // into them.
    std::vector<std::string> environmentText = HelperEnvironment();
    std::vector<char*> environment;
    for (std::string& entry : environmentText)
        environment.push_back(entry.data());
    environment.push_back(nullptr);
    const std::string log = dir_ + "/" + name + ".log";
    // Taken before fork so the child can tell whether its parent has already gone.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        *error = std::string("cannot start ") + argv[0] + ": " + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        // A test process that dies must not leave simulators running.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal is armed only after fork; if the parent ended in between, getppid
        // differs and the child quits instead of running without an owner.
        if (getppid() != parent)
            _exit(127);
        // The log is truncated at each start; if it cannot be opened, the child keeps its
        // inherited outputs.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        if (in >= 0)
            dup2(in, STDIN_FILENO);
        // A failed exec exits with 127, an ordinary exit status, so WaitForSocket reports it
        // through error without adding a test failure.
        execvpe(args[0], args.data(), environment.data());
        _exit(127);
    }
    // Only the pid and name are kept; WaitForSocket or StopProcess reaps the process.
    process->pid = pid;
    process->name = name;
    return true;
}

bool Lab::WaitForSocket(const std::string& path, Process& process, std::string* error) {
    // Polls every 20 ms for up to kStartTimeoutMs until the path exists as a socket.
    const uint64_t deadline = platform::TickMs() + kStartTimeoutMs;
    while (platform::TickMs() < deadline) {
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            return true;
        int status = 0;
        // WNOHANG returns 0 while the helper still runs; one that has ended is reaped here and its
        // pid cleared, so StopProcess later skips it.
        if (waitpid(process.pid, &status, WNOHANG) == process.pid) {
            process.pid = -1;
            *error = process.name + " stopped at start: " + LogOf(process.name);
            // Refusing a bad fleet is the helper's job; a crash or a sanitizer report is a fault.
            if (!WIFEXITED(status) || WEXITSTATUS(status) == kSanitizerExitCode)
                ADD_FAILURE() << process.name << " " << HelperFault(status) << "; its log:\n"
                              << Tail(LogOf(process.name));
            return false;
        }
        platform::SleepMs(20);
    }
    *error = process.name + " did not open " + path + " within " + std::to_string(kStartTimeoutMs / 1000) +
             " s: " + LogOf(process.name);
    return false;
}

void Lab::StopProcess(Process& process) {
    if (process.pid <= 0)
        return;
    kill(process.pid, SIGTERM);
    // SIGTERM first, polled every 10 ms; past kStopTimeoutMs the helper is killed with SIGKILL and
    // waited for.
    const uint64_t deadline = platform::TickMs() + kStopTimeoutMs;
    int status = 0;
    std::string fault;
    // A waitpid error ends the loop with status left at 0, which HelperFault reads as a clean
    // exit.
    while (waitpid(process.pid, &status, WNOHANG) == 0) {
        if (platform::TickMs() >= deadline) {
            kill(process.pid, SIGKILL);
            waitpid(process.pid, &status, 0);
            fault = "did not stop within " + std::to_string(kStopTimeoutMs / 1000) + " s of SIGTERM";
            break;
        }
        platform::SleepMs(10);
    }
    process.pid = -1;
    // A helper that crashed, failed or reported a sanitizer fault fails the test that ran it.
    if (fault.empty())
        fault = HelperFault(status);
    if (!fault.empty())
        ADD_FAILURE() << process.name << " " << fault << "; its log:\n" << Tail(LogOf(process.name));
}

void Lab::Stop() {
    // Driver first, then each simulator; StopProcess skips a pid of -1, so stopping twice signals
    // nothing twice.
    StopProcess(driver_);
    for (Segment& segment : segments_)
        StopProcess(segment.simulator);
    std::string ignored;
    // Namespaces are deleted newest first, and their errors are ignored.
    for (auto it = namespaces_.rbegin(); it != namespaces_.rend(); ++it)
        RunIp({"netns", "del", *it}, &ignored);
    namespaces_.clear();
    segments_.clear();
    // The folder is cleared after removal, so a second Stop removes nothing.
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        dir_.clear();
    }
}

json Lab::Control(size_t segment, const json& request) {
    auto failure = [](const std::string& text) { return json{{"ok", false}, {"error", text}}; };
    // A removed segment counts as absent.
    if (segment >= segments_.size() || !segments_[segment].present)
        return failure("no such segment");
    const std::string path = dir_ + "/seg" + std::to_string(segment + 1) + ".ctl";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating null, so the path must be shorter than the
    // field.
    if (path.size() >= sizeof address.sun_path)
        return failure("control socket path too long");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failure("cannot open a socket");
    // Five-second send and receive timeouts bound how long a simulator that stops answering can
    // hold up the test.
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    std::string reply;
    // The simulator binds its control socket a moment before it listens on it: a refused connect is retried
    // for a bounded time.
    int connected = -1;
    // Up to 250 tries 20 ms apart, about five seconds; ENOENT covers a socket file not made yet,
    // and any other error stops the retries.
    for (int attempt = 0; attempt < 250; ++attempt) {
        connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (connected == 0 || (errno != ECONNREFUSED && errno != ENOENT)) {
            break;
        }
        usleep(20 * 1000);
    }
    if (connected == 0) {
        const std::string line = request.dump() + "\n";
        if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
            char buffer[65536];
            ssize_t got;
            // Reads until a newline has arrived, or the peer closes, errs or times out.
            while (reply.find('\n') == std::string::npos && (got = recv(fd, buffer, sizeof buffer, 0)) > 0) {
                reply.append(buffer, static_cast<size_t>(got));
            }
        }
    }
    close(fd);
    // With exceptions off, empty or broken text parses to a discarded value, which becomes a
    // failure reply.
    json parsed = json::parse(reply, nullptr, false);
    if (parsed.is_discarded())
        return failure("no reply from the simulator of segment " + std::to_string(segment));
    const std::string op = request.value("op", "");
    // A failed sync replaces the simulator's reply with the sync's error.
    if (parsed.value("ok", false) == true && (op == "add" || op == "set" || op == "remove")) {
        std::string error;
        if (!SyncAddresses(segment, &error))
            return failure(error);
    }
    return parsed;
}

std::optional<size_t> Lab::AddSegment(const std::string& fleet, std::string* error) {
    // The new segment takes the next index; a failed start keeps its slot, marked absent, so later
    // segments' indices and interface names are not shifted.
    const size_t index = segments_.size();
    if (!StartSegment(index, fleet, error)) {
        std::string ignored;
        RemoveSegment(index, &ignored);
        return std::nullopt;
    }
    return index;
}

bool Lab::RemoveSegment(size_t segment, std::string* error) {
    if (segment >= segments_.size() || !segments_[segment].present) {
        *error = "no such segment";
        return false;
    }
    // The entry stays in segments_, marked absent, so other segments keep their indices.
    Segment& removed = segments_[segment];
    StopProcess(removed.simulator);
    removed.present = false;
    // Taken off the list so Stop does not delete the namespace a second time.
    std::erase(namespaces_, removed.ns);
    // Deleting the namespace takes its end of the veth link, and with it the host side.
    return RunIp({"netns", "del", removed.ns}, error);
}

bool Lab::SetSegmentLink(size_t segment, bool up, std::string* error) {
    if (segment >= segments_.size() || !segments_[segment].present) {
        *error = "no such segment";
        return false;
    }
    return RunIp({"-n", hostNamespace_, "link", "set", SegmentInterface(segment), up ? "up" : "down"}, error);
}

void Lab::RunInHost(const std::function<void()>& body) {
    // The lambda captures body and this by reference; join waits for the thread before either goes
    // out of scope.
    std::thread worker([&] {
        const int fd = open(("/run/netns/" + hostNamespace_).c_str(), O_RDONLY | O_CLOEXEC);
        // setns moves only this worker thread into the host namespace; the calling thread keeps
        // its own.
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
            ADD_FAILURE() << "cannot enter namespace " << hostNamespace_ << ": " << std::strerror(errno);
            if (fd >= 0)
                close(fd);
            return;
        }
        close(fd);
        body();
    });
    worker.join();
}

}  // namespace ks::labtest
