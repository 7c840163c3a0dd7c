// The lab for tests: a private network of simulated devices behind the real frame service.
//
//   host namespace  ── veth kslab-seg1 ── segment namespace 1: ksdevsim (fleet 1)
//   (ksdrvd)        ── veth kslab-seg2 ── segment namespace 2: ksdevsim (fleet 2) ...
//
// Namespaces are named "kslt-PID-K-host" and "kslt-PID-K-segN", so concurrent test processes never meet;
// the interface names are the same in every lab because they only exist inside the lab's namespaces.
// A Lab tears everything down in its destructor (processes stopped by pid, namespaces deleted), and Start
// also removes what a test process that died left behind.
//
// Addresses: every device with a "lab_address" has it on the simulator's end of its segment link (a /32), the
// host namespace has 198.19.255.N on segment N's link (N counting from 1) and a route to each device address
// over that link, so TCP from the host namespace reaches every device's admin port. A device whose TCP knob
// is "no_answer" keeps its address, but its segment namespace drops whatever it would send from it (an `ip
// rule ... blackhole`): a connect then gets no answer at all. Control requests that add, change or remove
// devices bring the addresses up to date before they return.
//
// Where test code runs: ksdrvd's socket is a file, so the library can reach it from any namespace. Code that
// needs the lab's network itself (raw sockets on the segment interfaces, TCP to 198.18.x.x) runs
// inside the host namespace through RunInHost: it runs the callable on a new thread that has joined the
// host namespace with setns, and waits for it. setns changes only that thread (and threads it starts), so
// the test's main thread and everything else keep the namespace they had. gtest assertions work on that
// thread; a fatal one returns from the callable. /sys and /proc/net still show the test's own namespace.
//
// Call Start, AddSegment and RemoveSegment from the thread that owns the Lab (normally the test's main
// thread): the processes they start are told to stop if that thread ends.
#pragma once

#include <sys/types.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace ks::labtest {

// Why lab tests cannot run here, or empty when they can. Use as:
//   if (auto reason = ks::labtest::LabSkipReason(); !reason.empty()) GTEST_SKIP() << reason;
std::string LabSkipReason();

// Runs a program (looked up in PATH) to its end with stdout and stderr in `output`. Returns its exit status,
// or -1 when it could not run or was killed.
int RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr);

// The text of a fleet file, for fleets kept as files.
std::string ReadFleetFile(const std::string& path);

struct LabOptions {
    bool startDriver = true;  // false: simulators only
    std::string ksdevsim;     // empty: the build's ksdevsim
    std::string ksdrvd;       // empty: the build's ksdrvd, or $KS_LAB_KSDRVD
};

class Lab {
  public:
    explicit Lab(LabOptions options = {});
    ~Lab();
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    // Builds the host namespace and one segment per fleet (each the JSON text of a one-segment fleet file),
    // starts a simulator on each and then ksdrvd. False with the reason when any step fails; what was made
    // is then torn down.
    bool Start(const std::vector<std::string>& fleets, std::string* error);

    const std::string& hostNamespace() const { return hostNamespace_; }
    // ksdrvd's socket: set KSDRV_SOCKET to it.
    const std::string& socketPath() const { return socketPath_; }
    size_t segmentCount() const { return segments_.size(); }
    // Segments count from 0; segment i's interfaces are "kslab-seg<i+1>" (host side, what ksdrvd binds) and
    // "kslab-dev<i+1>" (simulator side).
    std::string SegmentInterface(size_t segment) const;
    std::string SegmentNamespace(size_t segment) const;

    // The host namespace's address on a segment's link, the source of its TCP connections to that segment.
    std::string HostAddress(size_t segment) const;

    // One control-channel request to segment's simulator; a failure to reach it comes back as
    // {"ok": false, "error": ...}. After "add", "set" and "remove" the lab's addresses follow the devices.
    nlohmann::json Control(size_t segment, const nlohmann::json& request);
    // Brings the segment's addresses, routes and dropped addresses in line with its simulator's devices.
    bool SyncAddresses(size_t segment, std::string* error);

    // An interface that appears and goes away while ksdrvd runs. AddSegment returns the new segment's index.
    std::optional<size_t> AddSegment(const std::string& fleet, std::string* error);
    bool RemoveSegment(size_t segment, std::string* error);
    // Sets the host side of a segment's link up or down (carrier lost for ksdrvd).
    bool SetSegmentLink(size_t segment, bool up, std::string* error);

    // Runs `body` on a thread inside the host namespace and waits for it.
    void RunInHost(const std::function<void()>& body);

    // Tears everything down now; the destructor does it otherwise. Safe to call twice.
    void Stop();

  private:
    struct Process {
        pid_t pid = -1;
        std::string name;
    };
    struct Segment {
        bool present = false;
        std::string ns;
        Process simulator;
    };

    bool StartSegment(size_t index, const std::string& fleet, std::string* error);
    bool StartProcess(const std::string& ns, const std::vector<std::string>& argv, const std::string& name,
                      Process* process, std::string* error);
    bool WaitForSocket(const std::string& path, Process& process, std::string* error);
    void StopProcess(Process& process);
    std::string LogOf(const std::string& name) const;

    LabOptions options_;
    std::string prefix_;
    std::string dir_;  // sockets, logs and fleet files
    std::string hostNamespace_;
    std::string socketPath_;
    std::vector<std::string> namespaces_;
    std::vector<Segment> segments_;
    Process driver_;
};

}  // namespace ks::labtest
