/*
 * Carries out user actions on devices and folders: reboot, sending IP settings, building the web
 * manager address, renaming, moving and deleting. Each action reads or changes the model under
 * Hold and collects its messages and events in an Outbox, which delivers them after the lock is
 * released. Device calls such as reset and set-IP run outside the lock on copies of the entry's
 * data. Afterwards the device is looked up again by name to record the result, because the slots
 * may change meanwhile. Deletions also clear each freed device's notes in the notes file derived
 * from the session path.
 */
#include "model/device_ops.h"

#include <vector>

#include "model/device_link.h"
#include "model/session_file.h"
#include "model/text_helpers.h"
#include "model/ui_struct.h"
#include "outbox.h"
#include "platform/profile.h"
#include "platform/trace.h"
#include "poll_rules.h"

namespace ks::model {

namespace {

// None means no matching device was found. Deleted means at least one was freed. Refused means an
// open window stopped the walk, even if earlier matches were already freed.
enum class DeleteResult { None, Deleted, Refused };

// Deletes every device `name` in `folder`; stops at the first one whose window is open.
DeleteResult DeleteDeviceLocked(CUIStruct& model, std::string_view name, std::string_view folder, Outbox& out,
                                std::vector<std::string>& clearedNotes) {
    DeleteResult result = DeleteResult::None;
    for (int i = 0; i < model.Count(); ++i) {
        UIEntry& e = model.Entry(i);
        if (!e.IsDevice() || e.name != name || e.parent != folder) {
            continue;
        }
        // Devices freed earlier in this loop stay freed. The result is still Refused.
        if (e.windowOpen) {
            out.Box("Device Configuration Window of this device is open.\t\nPlease close the window first.",
                    "WARNING !!!", platform::PromptIcon::Error);
            out.AppEvent("Device " + Quoted(name) + " cannot be deleted; because its window was open");
            return DeleteResult::Refused;
        }
        e.inUse = 0;
        out.AppEvent("Deleting device " + Quoted(name) + " from folder " + Quoted(folder));
        // The MAC is collected so that the device's notes can be cleared after the lock is
        // released.
        clearedNotes.push_back(e.macAddress.str());
        // The folder count drops by one for each device freed.
        model.AdjustFolderCount(folder, -1);
        result = DeleteResult::Deleted;
    }
    return result;
}

// Depth first, in slot order. A folder frees its own slot when the walk reaches it, so folders that name each
// other as parents (a session file can hold them) end the walk too.
bool DeleteFolderLocked(CUIStruct& model, const std::string& name, Outbox& out,
                        std::vector<std::string>& clearedNotes) {
    bool deleted = false;
    for (int i = 0; i < model.Count(); ++i) {
        UIEntry& e = model.Entry(i);
        if (!e.inUse) {
            continue;
        }
        if (e.isFolder && e.name == name) {
            e.inUse = 0;
            out.AppEvent("Deleting folder " + Quoted(name));
            deleted = true;
        } else if (e.isFolder && e.parent == name) {
            // A subfolder is emptied and freed as the walk reaches it; the recursive call's result
            // is not used.
            DeleteFolderLocked(model, e.name.str(), out, clearedNotes);
        } else if (!e.isFolder && e.parent == name) {
            DeleteDeviceLocked(model, e.name.str(), name, out, clearedNotes);
        }
    }
    return deleted;
}

}  // namespace

DeviceOperations::DeviceOperations(const ModelServices& services) : services_(services) {}

// Picks the reset path in this order: a MAC-detected device is reset by MAC. Otherwise a missing
// IP or an IP shared with another entry fails. A TLS device without plain-reset support uses the
// secure link, and any other device is reset by IP.
bool DeviceOperations::RebootDevice(std::string_view name) {
    CUIStruct& model = services_.model;
    std::string macText;
    std::string ip;
    bool byMac = false;
    bool shared = false;
    uint8_t security = 0;
    {
        auto lock = model.Hold();
        const int index = model.IndexOfName(name);
        if (index < 0 || !model.Entry(index).IsDevice()) {
            return false;
        }
        const UIEntry& e = model.Entry(index);
        macText = e.macAddress.str();
        ip = e.ipAddress.str();
        byMac = e.detection == kDetectionMac;
        // IsIpFree is false here when another entry holds the same IP. An IP reset could then
        // reach the wrong device.
        shared = !model.IsIpFree(name, ip);
        security = e.security;
    }

    bool ok = false;
    if (byMac) {
        const MacBytes mac = ParseMacText(macText);
        ok = services_.link.MacResetDevice(mac.data()) == KS_STATUS_SUCCESS;
    } else if (IsNoAddress(ip)) {
        platform::ConsoleDebug("No IP address is available for the device\n");
    } else if (shared) {
        platform::ConsoleDebug("Duplicate IP address detected\n");
    } else if ((security & kSecurityTls) && !(security & kSecurityPlainReset)) {
        ok = services_.secure.SecureReset(ip) != 0;
    } else {
        const IpBytes address = ParseIpText(ip);
        ok = services_.link.IpResetDevice(address.data()) == KS_STATUS_SUCCESS;
    }

    Outbox out(services_);
    {
        auto lock = model.Hold();
        if (!ok) {
            platform::ConsoleDebug("Cannot reboot device %s\n", macText.c_str());
        }
        // The status is set by name in both outcomes, because the index found before the unlocked
        // device call may no longer point at this device.
        model.SetStatus(name, ok ? kStatusRebooting : kStatusRebootFailed);
        const int index = model.IndexOfName(name);
        if (index >= 0) {
            out.DeviceEvent(model.Entry(index),
                            "Device " + Quoted(name) + (ok ? " is rebooting" : " failed to reboot"));
        }
    }
    out.Deliver();
    return ok;
}

// The address, mask and gateway are copied as bytes under the lock and sent by MAC outside it,
// whatever the device's detection type.
bool DeviceOperations::SendIpSettings(std::string_view name) {
    CUIStruct& model = services_.model;
    std::string macText;
    KSIpInfo settings{};
    {
        auto lock = model.Hold();
        const int index = model.IndexOfName(name);
        if (index < 0 || !model.Entry(index).IsDevice()) {
            return false;
        }
        const UIEntry& e = model.Entry(index);
        macText = e.macAddress.str();
        const IpBytes addr = ParseIpText(e.ipAddress);
        const IpBytes mask = ParseIpText(e.subnetMask);
        const IpBytes gate = ParseIpText(e.gateway);
        std::copy(addr.begin(), addr.end(), settings.addr);
        std::copy(mask.begin(), mask.end(), settings.mask);
        std::copy(gate.begin(), gate.end(), settings.gate);
    }
    const MacBytes mac = ParseMacText(macText);
    const bool ok = services_.link.MacSetDeviceIpInfo(mac.data(), &settings) == KS_STATUS_SUCCESS;
    if (!ok) {
        platform::ConsoleDebug("Cannot update IpInfo of device %s\n", macText.c_str());
    }
    Outbox out(services_);
    {
        auto lock = model.Hold();
        const int index = model.IndexOfName(name);
        if (index >= 0) {
            out.DeviceEvent(model.Entry(index), "Device " + Quoted(name) +
                                                    (ok ? " accepted the new IP information"
                                                        : " didn't accept the new IP information"));
        }
    }
    out.Deliver();
    return ok;
}

std::string DeviceOperations::WebManagerUrl(std::string_view name, bool warn) {
    struct Candidate {
        std::string ip;
        bool secured;
        bool free;
    };
    std::vector<Candidate> candidates;
    {
        auto lock = services_.model.Hold();
        const CUIStruct& model = services_.model;
        for (int i = 0; i < model.Count(); ++i) {
            const UIEntry& e = model.Entry(i);
            if (e.inUse && e.name == name && !IsNoAddress(e.ipAddress)) {
                const bool secured = e.status == kStatusOnLineSecured || e.status == kStatusOnLineTcpSecured;
                candidates.push_back({e.ipAddress.str(), secured, model.IsIpFree(name, e.ipAddress)});
            }
        }
    }
    for (const Candidate& c : candidates) {
        if (c.free) {
            return (c.secured ? "HTTPS://" : "HTTP://") + c.ip + "/home.asp";
        }
        if (warn) {
            services_.prompter.Show("Duplicate IP address detected !\t", "Warning ...",
                                    platform::PromptIcon::Error);
        }
    }
    return {};
}

bool DeviceOperations::Rename(std::string_view oldName, std::string_view newName) {
    const std::string from(oldName);  // the arguments may view an entry's own name
    const std::string to(newName);
    Outbox out(services_);
    bool renamed = false;
    {
        auto lock = services_.model.Hold();
        CUIStruct& model = services_.model;
        for (int i = 0; i < model.Count(); ++i) {
            UIEntry& e = model.Entry(i);
            if (!e.inUse) {
                continue;
            }
            // Every entry with the old name is renamed, folders and devices alike. In the same
            // pass, children naming it as parent are pointed at the new name. Each renamed device
            // with an open window gets a window-name update message.
            if (e.name == from) {
                e.name = to;
                renamed = true;
                if (!e.isFolder && e.windowOpen) {
                    out.Message(kUpdateWindowNameMessage);
                }
            }
            if (e.parent == from) {
                e.parent = to;
            }
        }
    }
    out.Deliver();
    return renamed;
}

// Moves every in-use entry named `name`. For a device, the count moves from its old folder to the
// target. The result stays false when every match is a folder refused by the loop check.
bool DeviceOperations::Move(std::string_view target, std::string_view name) {
    const std::string to(target);
    const std::string what(name);
    Outbox out(services_);
    bool moved = false;
    {
        auto lock = services_.model.Hold();
        CUIStruct& model = services_.model;
        for (int i = 0; i < model.Count(); ++i) {
            UIEntry& e = model.Entry(i);
            if (!e.inUse || e.name != what) {
                continue;
            }
            // A folder moved into itself or below itself would leave the tree.
            if (e.isFolder && model.IsAtOrBelow(to, what)) {
                continue;
            }
            if (!e.isFolder) {
                model.AdjustFolderCount(e.parent.str(), -1);
                model.AdjustFolderCount(to, +1);
            }
            e.parent = to;
            moved = true;
            if (e.isFolder) {
                out.AppEvent("Moving folder " + Quoted(what) + " and all of its contents to folder " +
                             Quoted(to));
            } else {
                out.AppEvent("Moving device " + Quoted(what) + " to folder " + Quoted(to));
            }
        }
    }
    out.Deliver();
    return moved;
}

bool DeviceOperations::DeleteDevice(std::string_view name, std::string_view folder) {
    Outbox out(services_);
    std::vector<std::string> clearedNotes;
    DeleteResult result;
    {
        auto lock = services_.model.Hold();
        result =
            DeleteDeviceLocked(services_.model, std::string(name), std::string(folder), out, clearedNotes);
    }
    out.Deliver();
    // Notes are cleared after the lock is released and after the outbox has been delivered.
    ClearNotes(clearedNotes);
    return result == DeleteResult::Deleted;
}

bool DeviceOperations::DeleteFolder(std::string_view name) {
    Outbox out(services_);
    std::vector<std::string> clearedNotes;
    bool deleted;
    {
        auto lock = services_.model.Hold();
        deleted = DeleteFolderLocked(services_.model, std::string(name), out, clearedNotes);
    }
    out.Deliver();
    ClearNotes(clearedNotes);
    return deleted;
}

// For each collected MAC, the notes entry in the notes section is overwritten with an empty
// string; empty MACs are skipped.
void DeviceOperations::ClearNotes(const std::vector<std::string>& macs) const {
    const std::filesystem::path notes = NotesPathOf(services_.sessionFile);
    for (const std::string& mac : macs) {
        if (!mac.empty()) {
            platform::WriteProfileString(notes, kNotesSection, mac, "");
        }
    }
}

}  // namespace ks::model
