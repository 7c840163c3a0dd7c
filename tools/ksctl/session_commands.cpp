// ksctl session show: the folder tree of a session file, as the console's tree and list would show it.
// ksctl session add-folder, add-device, rename, move, delete: the console's edits of a session, saved after
// each change.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "console_context.h"
#include "model/device_ops.h"
#include "model/model_table.h"
#include "model/new_device.h"
#include "model/polling.h"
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
    explicit TreeWalk(const CUIStruct& model) : model_(model) {}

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

    nlohmann::json Folder(int index) {
        seen_[index] = true;
        const UIEntry& e = model_.Entry(index);
        const auto counts = ks::model::CountsOf(e.itemCount());
        nlohmann::json folder = Level(e.name.str());
        folder["name"] = e.name.str();
        folder["label"] = ks::model::FolderLabel(e.name, e.itemCount());
        folder["online"] = counts.online;
        folder["total"] = counts.total;
        return folder;
    }

    static nlohmann::json Device(const UIEntry& e) {
        return {{"name", e.name.str()},
                {"model", e.model.str()},
                {"ipAddress", e.ipAddress.str()},
                {"subnetMask", e.subnetMask.str()},
                {"gateway", e.gateway.str()},
                {"macAddress", e.macAddress.str()},
                {"software", e.software.str()},
                {"status", e.status},
                {"statusText", std::string(ks::model::StatusText(e.status))},
                {"detection", e.detection == ks::model::kDetectionMac ? "MAC" : "TCP"},
                {"watch", e.watch != 0}};
    }

    const CUIStruct& model_;
    std::array<bool, ks::model::kMaxEntries> seen_{};
};

std::string Text(const nlohmann::json& j) {
    return j.get<std::string>();
}

void PrintLevel(const nlohmann::json& level, int depth) {
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    for (const auto& folder : level["folders"]) {
        std::printf("%s%s\n", indent.c_str(), Text(folder["label"]).c_str());
        PrintLevel(folder, depth + 1);
    }
    for (const auto& d : level["devices"]) {
        std::printf("%s%s\t%s\t%s\t%s\t%s\t%s\n", indent.c_str(), Text(d["name"]).c_str(),
                    Text(d["model"]).c_str(), Text(d["ipAddress"]).c_str(), Text(d["macAddress"]).c_str(),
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
        ExitStatus() = kExitFailed;
        return;
    }
    auto lock = model.Hold();
    nlohmann::json tree = TreeWalk(model).Json();
    if (options.json) {
        tree["file"] = path.string();
        PrintJson(tree);
    } else {
        std::printf("%s\n", path.c_str());
        PrintLevel(tree, 1);
    }
    ExitStatus() = kExitOk;
}

// --- Edits ------------------------------------------------------------------------------------------------

constexpr std::size_t kMaxLabelLength = 120;  // longer names are cut as the views cut them

struct EditOptions {
    std::string session;
    std::string parent, name, oldName, newName, folder;
    std::string mac, ip, mask = "0.0.0.0", gateway = "0.0.0.0";
};

void AddSessionOption(CLI::App* command, EditOptions& options) {
    command->add_option("--session", options.session,
                        "Session file (default: the default session in the data folder, with its backup)");
}

int Refuse(ks::platform::Prompter& prompter, const std::string& text, const std::string& title) {
    prompter.Show(text, title, ks::platform::PromptIcon::Error);
    return kExitFailed;
}

int Finish(ConsoleContext& context) {
    context.Model().RecountFolders();
    return context.Save() ? kExitOk : kExitFailed;
}

bool HasLetterOrDigit(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// A new entry's name must fit its field whole: cut, it would no longer be the name the user gave, could
// equal another entry's and could not be found by the name given.
bool NameFits(const std::string& name) {
    if (name.size() <= ks::model::NameText::kMaxLength) {
        return true;
    }
    std::fprintf(stderr, "ksctl: a name holds at most %zu characters\n", ks::model::NameText::kMaxLength);
    return false;
}

int AddFolder(const EditOptions& o) {
    if (!HasLetterOrDigit(o.name)) {
        std::fprintf(stderr, "ksctl: a folder name needs a letter or a digit\n");
        return kExitUsage;
    }
    if (!NameFits(o.name)) {
        return kExitUsage;
    }
    auto context = ConsoleContext::Open(o.session, ConsoleContext::Link::None);
    if (!context) {
        return kExitFailed;
    }
    CUIStruct& model = context->Model();
    if (!model.FolderExists(o.parent)) {
        std::fprintf(stderr, "ksctl: there is no folder \"%s\"\n", o.parent.c_str());
        return kExitFailed;
    }
    if (!model.IsNameFree(o.name) || o.name == ks::model::kRootFolder) {
        return Refuse(context->Services().prompter,
                      "The name you have entered already exists!\nPlease enter another name.",
                      "Duplicate Name");
    }
    if (!model.CreateFolder(o.parent, o.name)) {
        return kExitFailed;
    }
    return Finish(*context);
}

// The MAC field's text: upper case; twelve hex digits without separators get their colons.
std::string MacFieldText(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    std::string digits;
    std::copy_if(text.begin(), text.end(), std::back_inserter(digits),
                 [](char c) { return c != ':' && c != '-'; });
    if (digits.size() == 12 &&
        std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isxdigit(c); })) {
        return ks::model::FormatMac(ks::model::ParseMacText(digits));
    }
    return text;
}

int AddDevice(const EditOptions& o) {
    if (!NameFits(o.name)) {
        return kExitUsage;
    }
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
    CUIStruct& model = context->Model();
    const std::string folder = o.folder.empty() ? std::string(ks::model::kRootFolder) : o.folder;
    if (!model.FolderExists(folder)) {
        std::fprintf(stderr, "ksctl: there is no folder \"%s\"\n", folder.c_str());
        return kExitFailed;
    }
    ks::model::NewDeviceInput input;
    input.name = o.name;
    input.folder = folder;
    if (!o.mac.empty()) {
        input.local = true;  // "LOCAL": identified by its MAC address on the local network
        input.macMode = true;
        input.mac = MacFieldText(o.mac);
    } else {
        input.ipAddress = o.ip;
        input.subnetMask = o.mask;
        input.gateway = o.gateway;
    }
    const ks::model::NewDeviceCheck check = ks::model::CheckNewDevice(model, input);
    if (!check.ok) {
        return Refuse(context->Services().prompter, check.text, check.title);
    }
    if (!model.AddDevice(check.entry)) {
        return kExitFailed;
    }
    ks::model::Poller(context->Services()).RefreshDevice(o.name, true);
    context->AppEvent("User added a new device manually: \"" + o.name + "\"");
    const int status = Finish(*context);
    const int index = model.IndexOfName(o.name);
    std::printf("%s\t%s\n", o.name.c_str(),
                index < 0 ? "" : std::string(ks::model::StatusText(model.Entry(index).status)).c_str());
    return status;
}

int Rename(const EditOptions& o) {
    if (!HasLetterOrDigit(o.newName) || o.newName == o.oldName) {
        std::fprintf(stderr,
                     "ksctl: the new name needs a letter or a digit and must differ from the old one\n");
        return kExitUsage;
    }
    auto context = ConsoleContext::Open(o.session, ConsoleContext::Link::None);
    if (!context) {
        return kExitFailed;
    }
    CUIStruct& model = context->Model();
    const int index = model.IndexOfName(o.oldName);
    if (index < 0) {
        std::fprintf(stderr, "ksctl: there is no folder or device \"%s\"\n", o.oldName.c_str());
        return kExitFailed;
    }
    const bool folder = model.Entry(index).isFolder != 0;
    ks::platform::Prompter& prompter = context->Services().prompter;
    if (!model.IsNameFree(o.newName)) {
        return Refuse(prompter, "The name you entered already exists!\n", "Duplicate Name");
    }
    std::string newName = o.newName;
    if (newName.size() > kMaxLabelLength) {
        prompter.Show(
            "The length of the given name exceeds the maximum number of characters allowed!\t\nIt will "
            "be automatically truncated to meet the requirements.\n",
            folder ? "Folder Name Error ..." : "Device Name Error", ks::platform::PromptIcon::Error);
        newName = newName.substr(0, kMaxLabelLength) + " ...";
    }
    ks::model::DeviceOperations(context->Services()).Rename(o.oldName, newName);
    context->AppEvent(std::string(folder ? "Folder" : "Device") + " \"" + o.oldName + "\" renamed to \"" +
                      newName + "\"");
    return Finish(*context);
}

// Whether `folder` is `name` or lies below it.
bool IsInside(const CUIStruct& model, std::string folder, const std::string& name) {
    for (int depth = 0; depth <= ks::model::kMaxEntries && folder != ks::model::kRootFolder; ++depth) {
        if (folder == name) {
            return true;
        }
        const int index = model.IndexOfName(folder);
        if (index < 0) {
            return false;
        }
        folder = model.Entry(index).parent.str();
    }
    return false;
}

int Move(const EditOptions& o) {
    auto context = ConsoleContext::Open(o.session, ConsoleContext::Link::None);
    if (!context) {
        return kExitFailed;
    }
    CUIStruct& model = context->Model();
    const int index = model.IndexOfName(o.name);
    if (index < 0) {
        std::fprintf(stderr, "ksctl: there is no folder or device \"%s\"\n", o.name.c_str());
        return kExitFailed;
    }
    if (!model.FolderExists(o.folder)) {
        std::fprintf(stderr, "ksctl: there is no folder \"%s\"\n", o.folder.c_str());
        return kExitFailed;
    }
    if (model.Entry(index).isFolder && IsInside(model, o.folder, o.name)) {
        std::fprintf(stderr, "ksctl: a folder cannot move into itself or a folder below it\n");
        return kExitFailed;
    }
    ks::model::DeviceOperations(context->Services()).Move(o.folder, o.name);
    return Finish(*context);
}

int Delete(const EditOptions& o) {
    auto context = ConsoleContext::Open(o.session, ConsoleContext::Link::None);
    if (!context) {
        return kExitFailed;
    }
    CUIStruct& model = context->Model();
    const int index = model.IndexOfName(o.name);
    if (index < 0) {
        std::fprintf(stderr, "ksctl: there is no folder or device \"%s\"\n", o.name.c_str());
        return kExitFailed;
    }
    ks::model::DeviceOperations ops(context->Services());
    bool deleted;
    if (model.Entry(index).isFolder) {
        context->AppEvent("User issued the \"Delete\" command for folder \"" + o.name +
                          "\" and all of its contents");
        deleted = ops.DeleteFolder(o.name);
    } else {
        context->AppEvent("User issued the \"Delete\" command for selected device(s)");
        deleted = ops.DeleteDevice(o.name, model.Entry(index).parent.str());
    }
    const int status = Finish(*context);
    return deleted ? status : kExitFailed;
}

}  // namespace

void RegisterSessionCommands(CLI::App& app) {
    auto* session = app.add_subcommand("session", "Session files");
    session->require_subcommand(1);
    auto options = std::make_shared<SessionShowOptions>();
    auto* show = session->add_subcommand(
        "show", "The folder tree of a session file with each folder's label and each device's details");
    show->add_option("FILE", options->file, "Session file (default: the default session in the data folder)");
    show->add_flag("--json", options->json, "Print JSON");
    show->callback([options] { SessionShow(*options); });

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
    mac->excludes(ip);
    addDevice->add_option("--mask", edit->mask, "Subnet mask (with --ip)")->needs(ip);
    addDevice->add_option("--gateway", edit->gateway, "Default gateway (with --ip)")->needs(ip);
    addDevice->add_option("--folder", edit->folder, "The folder to hold it (default: ROOT)");
    AddSessionOption(addDevice, *edit);
    addDevice->callback([edit, mac, ip] {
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
