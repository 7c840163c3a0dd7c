// ksctl session show: the folder tree of a session file, as the console's tree and list would show it.
#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "model/session_file.h"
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
        std::printf("%s\n", tree.dump(2).c_str());
    } else {
        std::printf("%s\n", path.c_str());
        PrintLevel(tree, 1);
    }
    ExitStatus() = kExitOk;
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
}

}  // namespace ksctl
