// ksctl poll, refresh, reboot, ipset, url: the console's polling and device operations on the devices of a
// session, which is saved after every change; events go to the console's event log under its settings.
#include "commands/device_commands.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "console_context.h"
#include "model/polling.h"
#include "model/text_helpers.h"

namespace ksctl {

namespace {

using ks::model::CUIStruct;

// One instance serves all five subcommands, so fields that a subcommand does not register keep
// their defaults.
struct DeviceOptions {
    std::string session;
    std::vector<std::string> names;
    int count = 1;
    double interval = -1;  // seconds; negative: the console's "Polling Interval"
    std::string address, mask, gateway;
};

void AddSessionOption(CLI::App* command, DeviceOptions& options) {
    command->add_option("--session", options.session,
                        "Session file (default: the default session in the data folder, with its backup)");
}

using ks::commands::Outcome;

void NoSuchDevice(const std::string& name) {
    std::fprintf(stderr, "ksctl: there is no device \"%s\"\n", name.c_str());
}

// Empty text for a name not in the model, so a status line can still be printed.
std::string StatusOf(const CUIStruct& model, const std::string& name) {
    const int index = model.IndexOfName(name);
    return index < 0 ? std::string() : std::string(ks::model::StatusText(model.Entry(index).status));
}

// Runs o.count poll cycles, sleeping between them but not before the first. After any cycle in
// which the observer saw a redraw, it saves the session; a failed save stops at once with
// kExitFailed.
int Poll(const DeviceOptions& o) {
    if (o.count < 1) {
        std::fprintf(stderr, "ksctl: --count is at least 1\n");
        return kExitUsage;
    }
    auto context = ConsoleContext::Open(o.session, ConsoleContext::Link::Library);
    if (!context) {
        return kExitFailed;
    }
    // The setting is in milliseconds: a Polling Interval of 5000 gives 5.0 seconds. With
    // --interval 0 the cycles run back to back.
    const double seconds = o.interval >= 0 ? o.interval : context->Settings().pollingInterval / 1000.0;
    ks::model::Poller poller(context->Services());
    for (int cycle = 0; cycle < o.count; ++cycle) {
        if (cycle > 0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        }
        // The timer tick: nothing else in this process can hold the busy flag.
        if (!poller.TryStartTick()) {
            // A tick that cannot start skips its cycle, which still counts toward --count.
            continue;
        }
        poller.PollCycle();
        // TakeChanged clears the flag, so the next cycle saves only if it reports a change of its
        // own.
        if (context->Observer().TakeChanged() && !context->Save()) {
            return kExitFailed;
        }
    }
    return kExitOk;
}

// Prints a status line or a no-such-device message for each name. The session is saved only when
// the refresh reports a change, and the exit is ok only when the overall outcome is Done.
int Refresh(const DeviceOptions& o) {
    auto context = ConsoleContext::Open(o.session, ConsoleContext::Link::Library);
    if (!context) {
        return kExitFailed;
    }
    CUIStruct& model = context->Model();
    bool changed = false;
    const Outcome outcome = ks::commands::Refresh(
        context->Commands(), o.names,
        [&](const std::string& name, Outcome one) {
            if (one == Outcome::NoSuchEntry) {
                NoSuchDevice(name);
            } else {
                std::printf("%s\t%s\n", name.c_str(), StatusOf(model, name).c_str());
            }
        },
        &changed);
    if (changed && !context->Save()) {
        return kExitFailed;
    }
    return outcome == Outcome::Done ? kExitOk : kExitFailed;
}

// Like Refresh, except that the session is saved once any named device was found, whatever the
// reboot's outcome.
int Reboot(const DeviceOptions& o) {
    auto context = ConsoleContext::Open(o.session, ConsoleContext::Link::Library);
    if (!context) {
        return kExitFailed;
    }
    CUIStruct& model = context->Model();
    bool any = false;
    const Outcome outcome =
        ks::commands::Reboot(context->Commands(), o.names, [&](const std::string& name, Outcome one) {
            if (one == Outcome::NoSuchEntry) {
                NoSuchDevice(name);
                return;
            }
            any = true;
            std::printf("%s\t%s\n", name.c_str(), StatusOf(model, name).c_str());
        });
    if (any && !context->Save()) {
        return kExitFailed;
    }
    return outcome == Outcome::Done ? kExitOk : kExitFailed;
}

// One device of Assign IP: the new settings stored in the entry and sent over MAC; a device that accepts them
// reboots to take them.
int IpSet(const DeviceOptions& o) {
    // An empty MASK or GATEWAY passes this check; a non-empty one must be dotted IPv4.
    for (const std::string* ip : {&o.address, &o.mask, &o.gateway}) {
        if (!ip->empty() && !ks::model::IsIpText(*ip)) {
            std::fprintf(stderr, "ksctl: \"%s\" is not a dotted IPv4 address\n", ip->c_str());
            return kExitUsage;
        }
    }
    // The address is required and may be neither all zeros nor the broadcast address. These checks
    // run before Open, so a usage error loads no session and no library.
    if (o.address.empty() || o.address == "0.0.0.0" || o.address == "255.255.255.255") {
        std::fprintf(stderr, "ksctl: Invalid IP Address!\n");
        return kExitUsage;
    }
    auto context = ConsoleContext::Open(o.session, ConsoleContext::Link::Library);
    if (!context) {
        return kExitFailed;
    }
    // CLI11 requires exactly one NAME for ipset, so front() always has an element.
    const std::string& name = o.names.front();
    bool sent = false;
    const Outcome outcome =
        ks::commands::SetIpSettings(context->Commands(), name, {o.address, o.mask, o.gateway}, &sent);
    if (outcome == Outcome::NoSuchEntry) {
        NoSuchDevice(name);
        return kExitFailed;
    }
    if (outcome == Outcome::AddressTaken) {
        std::fprintf(stderr, "ksctl: another device has the address %s\n", o.address.c_str());
        return kExitFailed;
    }
    std::printf("%s\t%s\n", name.c_str(),
                sent ? StatusOf(context->Model(), name).c_str() : "didn't accept the new IP information");
    // The save follows whether or not the device accepted, because the settings were stored in the
    // entry before sending.
    if (!context->Save()) {
        return kExitFailed;
    }
    return outcome == Outcome::Done ? kExitOk : kExitFailed;
}

// Uses Link::None: the URL comes from the session entry alone. Any outcome other than Done or
// NoSuchEntry is reported as the entry having no address of its own.
int Url(const DeviceOptions& o) {
    auto context = ConsoleContext::Open(o.session, ConsoleContext::Link::None);
    if (!context) {
        return kExitFailed;
    }
    const std::string& name = o.names.front();
    std::string url;
    const Outcome outcome = ks::commands::WebManagerUrl(context->Commands(), name, &url);
    if (outcome == Outcome::NoSuchEntry) {
        NoSuchDevice(name);
        return kExitFailed;
    }
    if (outcome != Outcome::Done) {
        std::fprintf(stderr, "ksctl: device \"%s\" has no IP address of its own\n", name.c_str());
        return kExitFailed;
    }
    std::printf("%s\n", url.c_str());
    return kExitOk;
}

}  // namespace

// All subcommands share one DeviceOptions through a shared_ptr that each callback holds, which
// keeps it alive for as long as the callbacks live.
void RegisterDeviceCommands(CLI::App& app) {
    auto o = std::make_shared<DeviceOptions>();

    auto* poll =
        app.add_subcommand("poll", "Run poll cycles over the session's devices, printing each device event");
    // Only poll registers --count and --interval; the other commands keep the defaults 1 and -1.
    poll->add_option("--count", o->count, "Number of cycles (default 1)");
    poll->add_option("--interval", o->interval,
                     "Seconds between cycles (default: the console's \"Polling Interval\")");
    AddSessionOption(poll, *o);
    poll->callback([o] { ExitStatus() = Poll(*o); });

    auto* refresh = app.add_subcommand("refresh", "Refresh devices as the Refresh Device command does");
    refresh->add_option("NAME", o->names, "Device names")->required();
    AddSessionOption(refresh, *o);
    refresh->callback([o] { ExitStatus() = Refresh(*o); });

    auto* reboot = app.add_subcommand("reboot", "Reboot devices");
    reboot->add_option("NAME", o->names, "Device names")->required();
    AddSessionOption(reboot, *o);
    reboot->callback([o] { ExitStatus() = Reboot(*o); });

    auto* ipset = app.add_subcommand(
        "ipset",
        "Store a device's IP settings, send them over MAC and reboot it (an empty MASK or GATEWAY keeps it)");
    // expected(1) limits the shared names vector to a single device here and for url, unlike
    // refresh and reboot.
    ipset->add_option("NAME", o->names, "Device name")->required()->expected(1);
    ipset->add_option("ADDR", o->address, "IP address")->required();
    ipset->add_option("MASK", o->mask, "Subnet mask")->required();
    ipset->add_option("GATEWAY", o->gateway, "Default gateway")->required();
    AddSessionOption(ipset, *o);
    ipset->callback([o] { ExitStatus() = IpSet(*o); });

    auto* url = app.add_subcommand("url", "The address of a device's web manager");
    url->add_option("NAME", o->names, "Device name")->required()->expected(1);
    AddSessionOption(url, *o);
    url->callback([o] { ExitStatus() = Url(*o); });
}

}  // namespace ksctl
