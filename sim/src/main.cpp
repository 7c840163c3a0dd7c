// ksdevsim: emulates the devices of one fleet segment on one network interface.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>

#include "control_server.h"
#include "event_loop.h"
#include "fleet.h"
#include "raw_link.h"
#include "simulator.h"
#include "tcp_server.h"
#include "web_server.h"

namespace {

using namespace ks::sim;

// Fills `fleet` from the file at `path`; on any failure `error` carries the reason, prefixed with
// the path once the file has been opened.
bool ReadFleetFile(const std::string& path, Fleet* fleet, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    // One byte past the limit is enough for the parser to refuse an oversized file.
    std::string text(kMaxFleetBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // gcount trims the buffer to the bytes actually read, so a 10-byte file becomes a 10-character
    // text rather than one padded with NULs up to the limit.
    text.resize(static_cast<size_t>(in.gcount()));
    if (!ParseFleet(text, fleet, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

// Sends each reply now or after the device's delay. Delayed replies keep their order among themselves.
void Dispatch(EventLoop& loop, RawLink& link, std::vector<OutgoingFrame> replies) {
    // Immediate replies go out in list order before any delayed one. Each delayed reply's bytes
    // are moved into its timer callback, so they stay alive after the reply vector goes away.
    for (OutgoingFrame& reply : replies) {
        if (reply.delayMs == 0) {
            link.Send(reply.bytes);
        } else {
            loop.After(reply.delayMs, [&link, bytes = std::move(reply.bytes)] { link.Send(bytes); });
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "ksdevsim: simulated Brevant devices answering admin frames on one interface, and TCP admin and "
        "the web server on their lab addresses"};
    std::string interfaceName;
    std::string fleetPath;
    std::string controlPath;
    size_t segmentIndex = 0;
    bool countSegments = false;
    app.add_option("--interface", interfaceName, "network interface the devices sit on");
    app.add_option("--fleet", fleetPath, "fleet file (JSON)")->required();
    app.add_option("--segment", segmentIndex, "which segment of the fleet file to emulate, from 0");
    app.add_option("--control", controlPath, "Unix socket for the control channel");
    app.add_flag("--count-segments", countSegments,
                 "check the fleet file, print its number of segments, exit");
    // CLI11_PARSE returns from main itself on bad arguments or --help.
    CLI11_PARSE(app, argc, argv);

    Fleet fleet;
    std::string error;
    if (!ReadFleetFile(fleetPath, &fleet, &error)) {
        std::fprintf(stderr, "ksdevsim: %s\n", error.c_str());
        return 1;
    }
    // --count-segments only checks the file and reports the count, so it needs neither --interface
    // nor --segment: a file with 3 segments prints 3.
    if (countSegments) {
        std::printf("%zu\n", fleet.segments.size());
        return 0;
    }
    // --interface cannot be marked required, or --count-segments would demand it. Exit code 2
    // marks a usage error and 1 a runtime failure.
    if (interfaceName.empty()) {
        std::fprintf(stderr, "ksdevsim: --interface is required\n");
        return 2;
    }
    // Segments count from 0: with 2 segments, --segment 2 is refused.
    if (segmentIndex >= fleet.segments.size()) {
        std::fprintf(stderr, "ksdevsim: %s has %zu segment(s); no segment %zu\n", fleetPath.c_str(),
                     fleet.segments.size(), segmentIndex);
        return 2;
    }

    // SIGTERM and SIGINT are blocked before the signalfd is made, so a stop request arrives as a
    // readable descriptor on the event loop. The loop then ends through Stop instead of the
    // process dying in a handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);

    // The chosen segment's devices are moved out of the fleet; the other segments are not used
    // from here on.
    Simulator simulator(std::move(fleet.segments[segmentIndex].devices));
    EventLoop loop;
    RawLink link;
    if (!link.Open(interfaceName, &error)) {
        std::fprintf(stderr, "ksdevsim: %s\n", error.c_str());
        return 1;
    }
    std::vector<uint8_t> frame;
    // Receive returns false once the nonblocking socket has nothing waiting, so each wakeup drains
    // every queued frame. `frame` is reused from one call to the next.
    loop.Watch(link.fd(), [&] {
        while (link.Receive(&frame))
            Dispatch(loop, link, simulator.HandleFrame(frame));
    });
    loop.Watch(signalFd, [&] { loop.Stop(); });

    // The control socket appears only once frames are being listened for (and this line is out), so its
    // presence means ready.
    std::fprintf(stderr, "ksdevsim: %zu device(s) on %s\n", simulator.devices().size(),
                 interfaceName.c_str());

    // Each server is synced once at startup to open listeners for the initial devices. The control
    // server's callback re-syncs both whenever it is invoked.
    TcpAdminServer tcp(loop, simulator);
    tcp.Sync();
    WebServer web(loop, simulator);
    web.Sync();
    ControlServer control(loop, simulator, [&tcp, &web] {
        tcp.Sync();
        web.Sync();
    });
    // Without --control no control socket is opened, and the simulator still runs.
    if (!controlPath.empty() && !control.Listen(controlPath, &error)) {
        std::fprintf(stderr, "ksdevsim: %s\n", error.c_str());
        return 1;
    }
    // The exit status follows Run's result: 0 when it returns true, 1 otherwise.
    const bool ok = loop.Run();
    close(signalFd);
    return ok ? 0 : 1;
}
