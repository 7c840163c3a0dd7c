// ksctl session show: the folder tree of a session file, as the console's tree and list would show it.
// ksctl session add-folder, add-device, rename, move, delete: the console's edits of a session, saved after
// each change.
#include "commands/session_commands.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "console_context.h"
#include "json_records.h"
#include "model/model_table.h"
#include "model/session_file.h"
#include "model/text_helpers.h"
#include "model/ui_struct.h"

namespace ksctl {

namespace {

using ks::model::CUIStruct;
using ks::model::UIEntry;

// Walks the tree from "ROOT"; folders and devices whose parent is no folder (or that sit in a folder loop)
// are shown at the top level, so nothing in the file is hidden.
class TreeWalk {
  public:
    // Only a reference to the model is kept. The caller must keep the model alive, and held, for
    // the whole walk.
    explicit TreeWalk(const CUIStruct& model) : model_(model) {}

    // The walk starts at the root. Any folder not yet reached is then placed at the top. For
    // example, if folder A has parent B and B has parent A, A is added here, B nests under A, and
    // A is not visited again because it is marked seen. Finally, devices whose parent is neither
    // ROOT nor an existing folder join the top level.
    nlohmann::json Json() {
        nlohmann::json root = Level(std::string(ks::model::kRootFolder));
        for (int i = 0; i < model_.Count(); ++i) {
            const UIEntry& e = model_.Entry(i);
            if (e.IsFolder() && !seen_[i]) {
                root["folders"].push_back(Folder(i));
            }
        }
        for (int i = 0; i < model_.Count(); ++i) {
            const UIEntry& e = model_.Entry(i);
            if (e.IsDevice() && e.parent != ks::model::kRootFolder && !model_.FolderExists(e.parent)) {
                root["devices"].push_back(Device(e));
            }
        }
        return root;
    }

  private:
    // Folders come before devices, each in entry order. The seen check keeps a folder from
    // appearing twice and ends folder loops.
    nlohmann::json Level(const std::string& folder) {
        nlohmann::json level = {{"folders", nlohmann::json::array()}, {"devices", nlohmann::json::array()}};
        for (int i = 0; i < model_.Count(); ++i) {
            const UIEntry& e = model_.Entry(i);
            if (e.IsFolder() && !seen_[i] && e.parent == folder) {
                level["folders"].push_back(Folder(i));
            }
        }
        for (int i = 0; i < model_.Count(); ++i) {
            const UIEntry& e = model_.Entry(i);
            if (e.IsDevice() && e.parent == folder) {
                level["devices"].push_back(Device(e));
            }
        }
        return level;
    }

    // The folder is marked before its children are walked, so a loop leading back to it stops at
    // the seen check in Level.
    nlohmann::json Folder(int index) {
        seen_[index] = true;
        const UIEntry& e = model_.Entry(index);
        // Online and total counts are both derived from the folder's item count.
        const auto counts = ks::model::CountsOf(e.itemCount());
        // Children are matched by this folder's name, because parent fields hold names rather than
        // indexes.
        nlohmann::json folder = Level(e.name.str());
        folder["name"] = e.name.str();
        folder["label"] = ks::model::FolderLabel(e.name, e.itemCount());
        folder["online"] = counts.online;
        folder["total"] = counts.total;
        return folder;
    }

    static nlohmann::json Device(const UIEntry& e) { return SessionDeviceJson(e); }

    const CUIStruct& model_;
    // Indexes up to model_.Count() index this array directly, so Count() must not exceed
    // kMaxEntries.
    std::array<bool, ks::model::kMaxEntries> seen_{};
};

// nlohmann's get throws if the field is not a string.
std::string Text(const nlohmann::json& j) {
    return j.get<std::string>();
}

// Each depth adds two spaces. A folder's label line is followed by its contents one level deeper,
// then by this level's devices as tab-separated fields.
void PrintLevel(const nlohmann::json& level, int depth) {
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    for (const auto& folder : level["folders"]) {
        std::printf("%s%s\n", indent.c_str(), Text(folder["label"]).c_str());
        PrintLevel(folder, depth + 1);
    }
    for (const auto& d : level["devices"]) {
        std::printf("%s%s\t%s\t%s\t%s\t%s\t%s\n", indent.c_str(), Text(d["name"]).c_str(),
                    Text(d["model"]).c_str(), Text(d["address"]).c_str(), Text(d["mac"]).c_str(),
                    Text(d["software"]).c_str(), Text(d["statusText"]).c_str());
    }
}

struct SessionShowOptions {
    std::string file;
    bool json = false;
};

void SessionShow(const SessionShowOptions& options) {
    const ks::model::SessionFiles files;
    const std::filesystem::path path =
        options.file.empty() ? files.DefaultSession() : std::filesystem::path(options.file);
    CUIStruct model;
    if (!files.LoadSession(model, path)) {
        std::fprintf(stderr, "ksctl: cannot load session %s: the file is missing or corrupted\n",
                     path.c_str());
        // A load failure leaves the exit status at kExitFailed.
        ExitStatus() = kExitFailed;
        return;
    }
    // The lock stays held until the end of the function, covering the walk.
    auto lock = model.Hold();
    nlohmann::json tree = TreeWalk(model).Json();
    if (options.json) {
        // The "file" key goes on the top-level object, beside "folders" and "devices".
        tree["file"] = path.string();
        std::printf("%s\n", tree.dump(2).c_str());
    } else {
        std::printf("%s\n", path.c_str());
        // Depth 1 indents the top-level entries two spaces beneath the printed path.
        PrintLevel(tree, 1);
    }
    ExitStatus() = kExitOk;
}

// --- Edits ------------------------------------------------------------------------------------------------

using ks::commands::Outcome;

struct EditOptions {
    std::string session;
    std::string parent, name, oldName, newName, folder;
    std::string mac, ip, mask = "0.0.0.0", gateway = "0.0.0.0";
};

void AddSessionOption(CLI::App* command, EditOptions& options) {
    command->add_option("--session", options.session,
                        "Session file (default: the default session in the data folder, with its backup)");
}

// Folders are recounted before saving, so the stored counts match the edit. A failed save turns
// the exit into kExitFailed.
int Finish(ConsoleContext& context) {
    context.Model().RecountFolders();
    return context.Save() ? kExitOk : kExitFailed;
}

// The exit status of a refused edit, after its message (boxes were shown by the command).
int Refused(Outcome outcome, const std::string& name, const std::string& folder) {
    // Outcomes without a case here print nothing, since the command already reported them. The
    // result is always kExitFailed.
    switch (outcome) {
        case Outcome::NoSuchEntry:
            std::fprintf(stderr, "ksctl: there is no folder or device \"%s\"\n", name.c_str());
            break;
        case Outcome::NoSuchFolder:
            std::fprintf(stderr, "ksctl: there is no folder \"%s\"\n", folder.c_str());
            break;
        case Outcome::IntoItself:
            std::fprintf(stderr, "ksctl: a folder cannot move into itself or a folder below it\n");
            break;
        default:
            break;
    }
    return kExitFailed;
}

int AddFolder(const EditOptions& o) {
    // The name is checked before the session opens, so a bad name never touches the file.
    if (!ks::commands::HasLetterOrDigit(o.name)) {
        std::fprintf(stderr, "ksctl: a folder name needs a letter or a digit\n");
        return kExitUsage;
    }
    // Only AddDevice opens with Link::Optional; the other edits use Link::None.
    auto context = ConsoleContext::Open(o.session, ConsoleContext::Link::None);
    if (!context) {
        return kExitFailed;
    }
    const Outcome outcome = ks::commands::AddFolder(context->Commands(), o.parent, o.name);
    // A missing parent comes back as NoSuchFolder, and its message names the parent.
    return outcome == Outcome::Done ? Finish(*context) : Refused(outcome, o.name, o.parent);
}

int AddDevice(const EditOptions& o) {
    for (const std::string* ip : {&o.ip, &o.mask, &o.gateway}) {
        if (!ip->empty() && !ks::model::IsIpText(*ip)) {
            std::fprintf(stderr, "ksctl: \"%s\" is not a dotted IPv4 address\n", ip->c_str());
            return kExitUsage;
        }
    }
    auto context = ConsoleContext::Open(o.session, ConsoleContext::Link::Optional);
    if (!context) {
        return kExitFailed;
    }
    ks::model::NewDeviceInput input;
    input.name = o.name;
    // An empty --folder places the device in the root.
    input.folder = o.folder.empty() ? std::string(ks::model::kRootFolder) : o.folder;
    // The add-device callback guarantees that exactly one of --mac and --ip was given, so the
    // branches are exclusive.
    if (!o.mac.empty()) {
        input.local = true;  // "LOCAL": identified by its MAC address on the local network
        input.macMode = true;
        input.mac = ks::commands::MacFieldText(o.mac);
    } else {
        input.ipAddress = o.ip;
        input.subnetMask = o.mask;
        input.gateway = o.gateway;
    }
    const Outcome outcome = ks::commands::AddDevice(context->Commands(), input);
    if (outcome != Outcome::Done) {
        return Refused(outcome, o.name, input.folder);
    }
    // The device's status line is printed even when the save fails. The exit status still reports
    // the save.
    const int status = Finish(*context);
    CUIStruct& model = context->Model();
    std::printf("%s\t%s\n", o.name.c_str(),
                std::string(ks::model::StatusText(model.Entry(model.IndexOfName(o.name)).status)).c_str());
    return status;
}

int Rename(const EditOptions& o) {
    // The check runs before the session opens. For example, renaming "A" to "A", or to "--", is
    // rejected as a usage error.
    if (!ks::commands::NameCanChange(o.oldName, o.newName)) {
        std::fprintf(stderr,
                     "ksctl: the new name needs a letter or a digit and must differ from the old one\n");
        return kExitUsage;
    }
    auto context = ConsoleContext::Open(o.session, ConsoleContext::Link::None);
    if (!context) {
        return kExitFailed;
    }
    const Outcome outcome = ks::commands::Rename(context->Commands(), o.oldName, o.newName, nullptr);
    // No folder is involved in a rename, so only the NoSuchEntry message can name anything.
    return outcome == Outcome::Done ? Finish(*context) : Refused(outcome, o.oldName, "");
}

int Move(const EditOptions& o) {
    auto context = ConsoleContext::Open(o.session, ConsoleContext::Link::None);
    if (!context) {
        return kExitFailed;
    }
    // The entry is looked for before the folder, as the messages have always come.
    if (context->Model().IndexOfName(o.name) < 0) {
        return Refused(Outcome::NoSuchEntry, o.name, o.folder);
    }
    // Move takes a list of names; this command passes just the one.
    const Outcome outcome = ks::commands::Move(context->Commands(), o.folder, {o.name});
    return outcome == Outcome::Done ? Finish(*context) : Refused(outcome, o.name, o.folder);
}

int Delete(const EditOptions& o) {
    auto context = ConsoleContext::Open(o.session, ConsoleContext::Link::None);
    if (!context) {
        return kExitFailed;
    }
    const Outcome outcome = ks::commands::Delete(context->Commands(), o.name);
    // A missing entry returns before anything is saved.
    if (outcome == Outcome::NoSuchEntry) {
        return Refused(outcome, o.name, "");
    }
    // Every other outcome still recounts and saves, but anything short of Done exits with
    // kExitFailed.
    const int status = Finish(*context);
    return outcome == Outcome::Done ? status : kExitFailed;
}

}  // namespace

void RegisterSessionCommands(CLI::App& app) {
    auto* session = app.add_subcommand("session", "Session files");
    session->require_subcommand(1);
    // The shared_ptr, captured by the callback, keeps the bound storage alive after registration
    // returns.
    auto options = std::make_shared<SessionShowOptions>();
    auto* show = session->add_subcommand(
        "show", "The folder tree of a session file with each folder's label and each device's details");
    show->add_option("FILE", options->file, "Session file (default: the default session in the data folder)");
    show->add_flag("--json", options->json, "Print JSON");
    show->callback([options] { SessionShow(*options); });

    // One EditOptions is bound by every edit subcommand. This works because a single invocation
    // runs at most one of them.
    auto edit = std::make_shared<EditOptions>();
    auto* addFolder =
        session->add_subcommand("add-folder", "Add a folder inside PARENT (\"ROOT\": the top level)");
    addFolder->add_option("PARENT", edit->parent, "The folder to hold it")->required();
    addFolder->add_option("NAME", edit->name, "The new folder's name")->required();
    AddSessionOption(addFolder, *edit);
    addFolder->callback([edit] { ExitStatus() = AddFolder(*edit); });

    auto* addDevice = session->add_subcommand(
        "add-device", "Add a device as the Add New Device dialog does, then refresh it once");
    addDevice->add_option("--name", edit->name, "The device's name")->required();
    auto* mac = addDevice->add_option("--mac", edit->mac, "LOCAL: the device's MAC address (found over MAC)");
    auto* ip = addDevice->add_option("--ip", edit->ip, "REMOTE: the device's IP address (asked over TCP)");
    // Giving both options fails at parse time. Giving neither is caught in the callback below.
    mac->excludes(ip);
    addDevice->add_option("--mask", edit->mask, "Subnet mask (with --ip)")->needs(ip);
    addDevice->add_option("--gateway", edit->gateway, "Default gateway (with --ip)")->needs(ip);
    addDevice->add_option("--folder", edit->folder, "The folder to hold it (default: ROOT)");
    AddSessionOption(addDevice, *edit);
    addDevice->callback([edit, mac, ip] {
        // Since excludes already rejects two, a sum other than 1 here means neither option was
        // given.
        if (mac->count() + ip->count() != 1) {
            std::fprintf(stderr, "ksctl: give either --mac or --ip\n");
            ExitStatus() = kExitUsage;
            return;
        }
        ExitStatus() = AddDevice(*edit);
    });

    auto* rename = session->add_subcommand("rename", "Rename a folder or device");
    rename->add_option("OLD", edit->oldName, "Its name")->required();
    rename->add_option("NEW", edit->newName, "The new name")->required();
    AddSessionOption(rename, *edit);
    rename->callback([edit] { ExitStatus() = Rename(*edit); });

    auto* move = session->add_subcommand("move", "Move a folder (with all it holds) or a device into FOLDER");
    move->add_option("NAME", edit->name, "The folder or device")->required();
    move->add_option("FOLDER", edit->folder, "The target folder (\"ROOT\": the top level)")->required();
    AddSessionOption(move, *edit);
    move->callback([edit] { ExitStatus() = Move(*edit); });

    auto* remove = session->add_subcommand("delete", "Delete a device, or a folder with everything in it");
    remove->add_option("NAME", edit->name, "The folder or device")->required();
    AddSessionOption(remove, *edit);
    remove->callback([edit] { ExitStatus() = Delete(*edit); });
}

}  // namespace ksctl
