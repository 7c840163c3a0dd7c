/*
 * Implements the device commands over a selection, each checking a name with IsDevice before
 * touching it. Refresh and Reboot walk the names in order, report each device through the
 * callback, keep a summary Outcome and recount folder counts. Refresh does this under the
 * console's busy flag. SetIpSettings writes the new settings into the entry under the model lock,
 * then sends them and reboots outside it. WebManagerUrl only asks the device operations for the
 * address.
 */
#include "commands/device_commands.h"

#include "model/console.h"
#include "model/text_helpers.h"

namespace ks::commands {

using model::Quoted;

namespace {

// Takes the model lock itself. Returns false both for an unknown name and for a folder.
bool IsDevice(const model::CUIStruct& model, std::string_view name) {
    const auto lock = model.Hold();
    const int index = model.IndexOfName(name);
    return index >= 0 && model.Entry(index).IsDevice();
}

}  // namespace

Outcome Refresh(Session& session, const std::vector<std::string>& names, const EachDevice& each,
                bool* changed) {
    model::Console& console = session.console;
    // When the flag is already held, no device is refreshed and the callback is never called.
    if (!console.busy.TrySet()) {
        return Outcome::Failed;
    }
    bool anyChanged = false;
    Outcome outcome = Outcome::Done;
    for (const std::string& name : names) {
        if (!IsDevice(console.model, name)) {
            // The walk goes on after a missing name, so the other devices are still refreshed.
            // Once set, the summary stays NoSuchEntry.
            outcome = Outcome::NoSuchEntry;
            each(name, Outcome::NoSuchEntry);
            continue;
        }
        console.AppEvent("Refreshing device " + Quoted(name));
        anyChanged |= console.poller.RefreshDevice(name, true);
        each(name, Outcome::Done);
    }
    // The flag is released before the recount, and the recount runs only when some refresh
    // reported a change.
    console.busy.Clear();
    if (anyChanged) {
        console.model.RecountFolders();
    }
    if (changed) {
        *changed = anyChanged;
    }
    return outcome;
}

Outcome Reboot(Session& session, const std::vector<std::string>& names, const EachDevice& each) {
    model::Console& console = session.console;
    Outcome outcome = Outcome::Done;
    for (const std::string& name : names) {
        if (!IsDevice(console.model, name)) {
            outcome = Outcome::NoSuchEntry;
            each(name, Outcome::NoSuchEntry);
            continue;
        }
        console.AppEvent("User issued the \"Reboot\" command for device " + Quoted(name));
        const Outcome one = console.ops.RebootDevice(name) ? Outcome::Done : Outcome::Failed;
        // The first non-Done result is kept. For example, [missing, failed] ends as NoSuchEntry.
        if (one != Outcome::Done && outcome == Outcome::Done) {
            outcome = one;
        }
        each(name, one);
    }
    // Counts are recounted even when every reboot failed.
    console.model.RecountFolders();
    return outcome;
}

Outcome SetIpSettings(Session& session, std::string_view name, const IpSettings& settings, bool* sent) {
    model::Console& console = session.console;
    {
        // The free-address check and the writes happen under one hold of the lock. The lock is
        // released before the device exchange below.
        const auto lock = console.model.Hold();
        if (!IsDevice(console.model, name)) {
            return Outcome::NoSuchEntry;
        }
        if (!console.model.IsIpFree(name, settings.address)) {
            return Outcome::AddressTaken;
        }
        // The index is looked up again; it is still valid because the lock has been held since
        // IsDevice succeeded.
        model::UIEntry& e = console.model.Entry(console.model.IndexOfName(name));
        e.ipAddress = settings.address;
        if (!settings.mask.empty()) {
            e.subnetMask = settings.mask;
        }
        if (!settings.gateway.empty()) {
            e.gateway = settings.gateway;
        }
    }
    console.AppEvent("User sent the new IP information to device " + Quoted(name));
    const bool accepted = console.ops.SendIpSettings(name);
    // A device that refused the settings is not rebooted.
    const bool rebooted = accepted && console.ops.RebootDevice(name);
    if (sent) {
        *sent = accepted;
    }
    console.model.RecountFolders();
    // This is Failed both when the settings were refused and when the reboot failed; *sent tells
    // the two apart.
    return rebooted ? Outcome::Done : Outcome::Failed;
}

Outcome WebManagerUrl(Session& session, std::string_view name, std::string* url) {
    model::Console& console = session.console;
    if (!IsDevice(console.model, name)) {
        return Outcome::NoSuchEntry;
    }
    *url = console.ops.WebManagerUrl(name, true);
    // An empty address counts as Failed.
    return url->empty() ? Outcome::Failed : Outcome::Done;
}

}  // namespace ks::commands
