// ksctl config read, write, save, load, reset: a device's settings through its web server, configuration
// files saved from one device and loaded into many, with the console's own configuration logic. Device names
// are those of the session; a device that asks for a password (401) gets it from --user and
// KSPLUS_HTTP_PASSWORD, else from questions on the terminal.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "config/config_kind.h"
#include "config/config_services.h"
#include "config/config_transfer.h"
#include "config/device_actions.h"
#include "config/field_selection.h"
#include "config/protocol_record.h"
#include "config/settings_keys.h"
#include "config/settings_record.h"
#include "config/web_form.h"
#include "console_context.h"
#include "json_records.h"
#include "model/device_ops.h"
#include "model/device_status.h"
#include "model/text_helpers.h"
#include "text_out.h"
#include "web/http_session.h"

namespace ksctl {

namespace {

using ks::config::ChangeList;
using ks::config::SettingsRecordSet;

constexpr const char* kPasswordVariable = "KSPLUS_HTTP_PASSWORD";

// A single instance is shared by all five subcommands. Each subcommand fills only the fields it
// declares, and the rest keep their defaults; `all` and `keys` are only declared by save and load,
// where CheckSelection requires exactly one of them.
struct ConfigOptions {
    std::string session;
    std::string user;
    std::string name;
    std::vector<std::string> names;
    std::vector<std::string> pairs;
    std::string file;
    std::string keys;
    bool all = false;
    bool json = false;
};

// Credentials for a device that answers 401: --user and $KSPLUS_HTTP_PASSWORD, what is missing asked on the
// terminal (the password without echo). Without a terminal a missing part declines.
class CliCredentials final : public ks::web::CredentialsProvider {
  public:
    // `user` may be empty, and then AskCredentials asks for the name on the terminal.
    explicit CliCredentials(std::string user) : user_(std::move(user)) {}

    // Called with the host that answered 401. The name comes from --user or a line on stdin; the
    // password comes from the environment variable or from ReadPassword. Without a terminal, both
    // --user and the variable must be present, otherwise it prints one message and declines. End
    // of input at either question also declines.
    std::optional<ks::web::HttpCredentials> AskCredentials(const std::string& host) override {
        ks::web::HttpCredentials credentials{user_, {}};
        const char* password = std::getenv(kPasswordVariable);
        const bool terminal = isatty(STDIN_FILENO) != 0;
        // Checked before any prompt, so a run without a terminal never blocks on stdin. For
        // example, with --user given but the variable unset, it declines here.
        if ((credentials.user.empty() || !password) && !terminal) {
            std::fprintf(stderr, "ksctl: %s asks for a user name and password (--user and %s)\n",
                         host.c_str(), kPasswordVariable);
            return std::nullopt;
        }
        if (credentials.user.empty()) {
            std::fprintf(stderr, "User name for %s: ", host.c_str());
            if (!std::getline(std::cin, credentials.user))
                return std::nullopt;
        }
        // The environment password is used even when a terminal is present, so nothing is asked
        // then.
        if (password) {
            credentials.password = password;
        } else if (!ReadPassword(host, credentials.password)) {
            return std::nullopt;
        }
        return credentials;
    }

  private:
    // Echo is turned off only when tcgetattr succeeds. The old settings are put back after the
    // read whether or not getline got a line, so a failed read cannot leave the terminal silent.
    static bool ReadPassword(const std::string& host, std::string& password) {
        std::fprintf(stderr, "Password for %s: ", host.c_str());
        termios old{};
        const bool restore = tcgetattr(STDIN_FILENO, &old) == 0;
        if (restore) {
            termios quiet = old;
            // Only ECHO is cleared, so canonical mode stays on and getline still receives a whole
            // line ended by Enter.
            quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
            tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        }
        const bool ok = static_cast<bool>(std::getline(std::cin, password));
        if (restore)
            tcsetattr(STDIN_FILENO, TCSANOW, &old);
        // The Enter the user typed was not echoed, so this newline keeps later stderr output off
        // the prompt line.
        std::fputc('\n', stderr);
        return ok;
    }

    std::string user_;
};

// The field selection from --all or --keys: the keys checked one by one (a "Clone Port" 40_NN unchecks the
// other ports' clones, as in the dialog). Keys the tree does not offer are reported and left out.
class OptionSelector final : public ks::config::FieldSelector {
  public:
    // Splits `keys` on commas into keys_. The loop runs while start <= size so the last token is
    // taken too. Empty tokens, as from ",," or an empty --keys, are dropped. For example,
    // "10,QN,IO,41_02" gives "10", ProtocolGroupKey("IO") and "41_02".
    OptionSelector(bool all, const std::string& keys) : all_(all) {
        std::string current;
        for (size_t start = 0; start <= keys.size();) {
            // find returns npos when no comma is left, and min clamps that to the string's end.
            const size_t end = std::min(keys.find(',', start), keys.size());
            std::string token = keys.substr(start, end - start);
            start = end + 1;
            // "QN,GROUP" names a protocol group: its comma is part of the key.
            if (token == "QN" && start <= keys.size()) {
                const size_t next = std::min(keys.find(',', start), keys.size());
                token = ks::config::ProtocolGroupKey(keys.substr(start, next - start));
                start = next + 1;
            }
            if (!token.empty())
                keys_.push_back(std::move(token));
        }
    }

    // With --all, the tree's root is checked. Otherwise the keys are checked in the order given,
    // so a later clone-port key can undo an earlier one's effect. A key with no leaf gets a
    // warning but does not fail the command.
    void Choose(ks::config::FieldTree& tree) override {
        if (all_) {
            ks::config::SetChecked(tree, tree.root, true);
            return;
        }
        for (const std::string& key : keys_) {
            if (ks::config::FieldNode* leaf = ks::config::FindLeaf(tree, key)) {
                ks::config::SetChecked(tree, *leaf, true);
            } else {
                std::fprintf(stderr, "ksctl: \"%s\" is not among the fields offered; left out\n",
                             key.c_str());
            }
        }
    }

  private:
    bool all_;
    std::vector<std::string> keys_;
};

// The console's context and the configuration services over it.
struct ConfigRun {
    // Each later member is built from earlier ones in Open. Members are destroyed in reverse
    // declaration order, so the ones built from others go away first.
    std::unique_ptr<ConsoleContext> context;
    std::unique_ptr<CliCredentials> credentials;
    std::unique_ptr<ks::web::CKSHttpSession> http;
    std::unique_ptr<ks::model::DeviceOperations> operations;
    std::unique_ptr<ks::config::ModelDeviceActions> actions;
    std::unique_ptr<ks::config::ConfigServices> services;

    // Null after a message when the session cannot be opened. The device link library is loaded when it
    // can be: only reboots and IP settings over MAC need it.
    static std::unique_ptr<ConfigRun> Open(const ConfigOptions& o, ConsoleContext::Link link,
                                           ConsoleContext::Use use = ConsoleContext::Use::Read) {
        // Members are built in dependency order: the context, then the credentials the HTTP
        // session uses, then operations, actions, and finally services over the model and session.
        auto run = std::make_unique<ConfigRun>();
        run->context = ConsoleContext::Open(o.session, link, use);
        // ConsoleContext::Open has already printed its message, so a null is simply passed on.
        if (!run->context)
            return nullptr;
        ks::model::ModelServices& model = run->context->Services();
        run->credentials = std::make_unique<CliCredentials>(o.user);
        run->http = std::make_unique<ks::web::CKSHttpSession>(*run->credentials);
        run->operations = std::make_unique<ks::model::DeviceOperations>(model);
        run->actions = std::make_unique<ks::config::ModelDeviceActions>(*run->operations);
        // The hooks set below point into the context's services and into `actions`. They stay
        // valid only while this ConfigRun lives.
        run->services =
            std::make_unique<ks::config::ConfigServices>(ks::config::ConfigServices{model.model, *run->http});
        run->services->prompter = &model.prompter;
        run->services->log = &model.log;
        run->services->settings = &model.settings;
        run->services->deviceActions = run->actions.get();
        return run;
    }

    ks::model::CUIStruct& Model() { return context->Model(); }

    // The device's software text, or none after a message when there is no such device.
    std::optional<std::string> Software(const std::string& name) {
        // The lookup and the copy of the software text happen under the model's lock. The string
        // is returned by value, so it can be used after the lock is released.
        auto lock = Model().Hold();
        const int index = Model().IndexOfName(name);
        // IndexOfName gives a negative index for an unknown name. Entries that exist but are not
        // devices are refused the same way.
        if (index < 0 || !Model().Entry(index).IsDevice()) {
            std::fprintf(stderr, "ksctl: there is no device \"%s\"\n", Shown(name).c_str());
            return std::nullopt;
        }
        return Model().Entry(index).software.str();
    }
};

// The test passes when exactly one is given. --all with --keys, or neither of them, prints the
// hint and returns false.
bool CheckSelection(const ConfigOptions& o) {
    if (o.all == o.keys.empty())
        return true;
    std::fprintf(stderr, "ksctl: choose the fields with either --keys K,... or --all\n");
    return false;
}

// For protocol firmware only the record at kProtocolRecordIndex is printed, as one group-to-text
// object in JSON or as page text. Otherwise each record is printed as a section, one tab-separated
// key, name and value per item, or all of them as one JSON object per group. Device-derived text
// goes through Shown first.
void PrintRecords(const std::string& name, const SettingsRecordSet& records, bool protocol, bool json) {
    if (protocol) {
        // A short set prints an empty protocol record instead of reading past the end.
        const std::string record = records.size() > ks::config::kProtocolRecordIndex
                                       ? records[ks::config::kProtocolRecordIndex]
                                       : std::string();
        if (json) {
            nlohmann::json groups = nlohmann::json::object();
            for (const std::string& group : ks::config::ProtocolGroupNames(record))
                groups[Shown(group)] = Shown(ks::config::ProtocolGroupText(record, group));
            std::printf("%s\n", DumpJson({{"device", Shown(name)}, {"protocol", groups}}).c_str());
        } else {
            std::printf("%s\n", Shown(ks::config::ProtocolPageText(record)).c_str());
        }
        return;
    }
    nlohmann::json groups = nlohmann::json::object();
    for (size_t group = 0; group < records.size(); ++group) {
        // A record's position in the set is taken as its SettingsGroup, so the set must be in
        // group order.
        const auto settingsGroup = static_cast<ks::config::SettingsGroup>(group);
        nlohmann::json values = nlohmann::json::object();
        if (!json)
            std::printf("[%s]\n", std::string(ks::config::GroupSectionName(settingsGroup)).c_str());
        for (const ks::config::RecordItem& item : ks::config::SplitRecord(records[group])) {
            if (json)
                values[Shown(item.key)] = Shown(item.value);
            else
                std::printf("%s\t%s\t%s\n", Shown(item.key).c_str(), ks::config::CodeToName(item.key).c_str(),
                            Shown(item.value).c_str());
        }
        if (json)
            groups[std::string(ks::config::GroupDataName(settingsGroup))] = std::move(values);
    }
    if (json)
        std::printf("%s\n", DumpJson({{"device", Shown(name)}, {"groups", groups}}).c_str());
}

// Needs no device link library: it only opens the session, finds the device's firmware kind and
// reads over the web. The exit status is failed when the device is unknown or sends nothing.
int Read(const ConfigOptions& o) {
    auto run = ConfigRun::Open(o, ConsoleContext::Link::None);
    if (!run)
        return kExitFailed;
    const auto software = run->Software(o.name);
    if (!software)
        return kExitFailed;
    const bool protocol = ks::config::IsProtocolFirmware(*software);
    std::string failure;
    const SettingsRecordSet records = protocol
                                          ? ks::config::ReadProtocolSettings(*run->services, o.name, &failure)
                                          : ks::config::ReadDeviceSettings(*run->services, o.name, &failure);
    // An empty set, or a protocol set without its protocol record, counts as no answer. When the
    // reader left no reason, a fixed text is used.
    if (records.empty() || (protocol && records.size() <= ks::config::kProtocolRecordIndex)) {
        std::fprintf(stderr, "ksctl: device \"%s\" did not deliver its settings: %s\n", Shown(o.name).c_str(),
                     Shown(failure.empty() ? "it announced no settings group" : failure).c_str());
        return kExitFailed;
    }
    PrintRecords(o.name, records, protocol, o.json);
    return kExitOk;
}

// 1 and 2 are the two success results; 0 and any other value show as "failed".
const char* WriteResultText(int result) {
    switch (result) {
        case 1:
            return "written";
        case 2:
            return "written; reboot the device for its new IP settings";
        default:
            return "failed";
    }
}

// Builds the records and change list from the pairs, stopping at the first bad pair with a usage
// status, then hands them to the writer matching the firmware.
int Write(const ConfigOptions& o) {
    auto run = ConfigRun::Open(o, ConsoleContext::Link::None);
    if (!run)
        return kExitFailed;
    const auto software = run->Software(o.name);
    if (!software)
        return kExitFailed;
    const bool protocol = ks::config::IsProtocolFirmware(*software);
    // The records the write reads its values from: one item per pair in its group's record (protocol
    // firmware: one section per group).
    SettingsRecordSet records(protocol ? 2 : ks::config::kGroupCount);
    ChangeList changes;
    for (const std::string& pair : o.pairs) {
        // The split is at the first '=', so "A=b=c" gives key "A" and value "b=c". "x=" gives an
        // empty value and is accepted; "=x" and "x" are refused below.
        const size_t equals = pair.find('=');
        const std::string key = pair.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : pair.substr(equals + 1);
        if (equals == std::string::npos || key.empty()) {
            std::fprintf(stderr, "ksctl: \"%s\" is not KEY=VALUE\n", pair.c_str());
            return kExitUsage;
        }
        if (protocol) {
            // Pairs are appended with no separator between them. For example, "IO=abc" adds
            // "[IO],abc", and the change is recorded under the group's protocol key.
            records[1] += "[" + key + "]," + value;
            changes.push_back(ks::config::ProtocolGroupKey(key));
            continue;
        }
        const auto group = ks::config::GroupOfKey(key);
        // The key must map to both a settings group and a row, or it is a usage error.
        if (!group || ks::config::RowOfKey(key) < 0) {
            std::fprintf(stderr, "ksctl: \"%s\" is not a settings key\n", key.c_str());
            return kExitUsage;
        }
        if (value.find('"') != std::string::npos) {
            std::fprintf(stderr, "ksctl: a value cannot hold a double quote\n");
            return kExitUsage;
        }
        // These three keys are checked by AddressFieldError under the field's display name before
        // anything is sent.
        if (key == "10" || key == "11" || key == "12") {
            if (const std::string error = ks::model::AddressFieldError(ks::config::CodeToName(key), value);
                !error.empty()) {
                std::fprintf(stderr, "ksctl: %s\n", Shown(error).c_str());
                return kExitUsage;
            }
        }
        std::string& record = records[static_cast<size_t>(*group)];
        // Items of the same group are joined with commas, so two keys of one group give
        // "item1,item2" in that group's record.
        record += (record.empty() ? "" : ",") + ks::config::MakeItem(key, value);
        // The change list follows command-line order, and a repeated key is listed twice.
        changes.push_back(key);
    }
    std::string failure;
    const int result =
        protocol ? ks::config::WriteProtocolSettings(*run->services, o.name, changes, records, &failure)
                 : ks::config::WriteDeviceSettings(*run->services, o.name, changes, records, &failure);
    // One stdout line per run, with the name, the numeric result and its text, printed even when
    // the write failed.
    std::printf("%s\t%d\t%s\n", Shown(o.name).c_str(), result, WriteResultText(result));
    if (result == 0) {
        std::fprintf(stderr, "ksctl: the settings of device \"%s\" were not written: %s\n",
                     Shown(o.name).c_str(),
                     Shown(failure.empty() ? "a request got no reply" : failure).c_str());
        return kExitFailed;
    }
    return kExitOk;
}

// The selection is checked before the session is opened, so a usage error touches nothing. The
// result from SaveDeviceConfigToFile means -1 for no fields selected, 0 for failure, and anything
// else for success.
int Save(const ConfigOptions& o) {
    if (!CheckSelection(o))
        return kExitUsage;
    auto run = ConfigRun::Open(o, ConsoleContext::Link::None);
    if (!run || !run->Software(o.name))
        return kExitFailed;
    // The event is recorded before the attempt, so it is logged even when the save then fails.
    run->context->AppEvent("User issued the \"Save Configuration\" command for device \"" + o.name + "\"");
    OptionSelector selector(o.all, o.keys);
    const int result = ks::config::SaveDeviceConfigToFile(*run->services, selector, o.name, o.file);
    if (result == -1) {
        std::fprintf(stderr, "ksctl: You didn't select any fields!\n");
        return kExitFailed;
    }
    if (result == 0) {
        std::fprintf(stderr, "ksctl: Unable to save the Device Configuration file!\n");
        return kExitFailed;
    }
    std::printf("A Brevant Configuration file was created for the selected device.\n");
    return kExitOk;
}

const char* LoadResultText(int result) {
    switch (result) {
        case 1:
            return "loaded";
        case 2:
            return "loaded with new IP settings";
        case -1:
            return "nothing selected";
        default:
            return "failed";
    }
}

// Opens the session for change, with the device link library loaded when available, because a load
// returning 2 reboots the device. One selector and the same `keys` and `records` objects are
// passed to every device's load. An unknown name marks the run failed and moves on to the next
// device.
int Load(const ConfigOptions& o) {
    if (!CheckSelection(o))
        return kExitUsage;
    auto run = ConfigRun::Open(o, ConsoleContext::Link::Optional, ConsoleContext::Use::Change);
    if (!run)
        return kExitFailed;
    OptionSelector selector(o.all, o.keys);
    ChangeList keys;
    SettingsRecordSet records;
    // It stays 0 when no device was tried, and after the loop it holds the last device's result.
    int result = 0;
    bool failed = false;
    for (const std::string& name : o.names) {
        if (!run->Software(name)) {
            failed = true;
            continue;
        }
        run->context->AppEvent("User issued the \"Load Configuration\" command for device \"" + name + "\"");
        result =
            ks::config::LoadConfigFileIntoDevice(*run->services, selector, o.file, name, true, keys, records);
        // The reboot prints its event line: the device's own line follows it, whole.
        std::string rebooted;
        // The reboot is done through the actions. The device's status is then read under the lock
        // and appended to its line.
        if (result == 2) {
            run->actions->RebootDevice(name);
            auto lock = run->Model().Hold();
            rebooted =
                "\t" +
                std::string(ks::model::StatusText(run->Model().Entry(run->Model().IndexOfName(name)).status));
        }
        std::printf("%s\t%d\t%s%s\n", Shown(name).c_str(), result, LoadResultText(result), rebooted.c_str());
        // Flushed so that each device's line is out before the next device's work prints anything.
        std::fflush(stdout);
        // A -1 (nothing selected) stops the loop, so after the loop a result of -1 can only come
        // from this break.
        if (result == -1)
            break;
        failed = failed || result == 0;
    }
    // The session is saved even after failures. If the save fails, that alone decides the exit
    // status, ahead of the messages below.
    run->Model().RecountFolders();
    if (!run->context->Save())
        return kExitFailed;
    if (result == -1) {
        std::fprintf(stderr, "ksctl: You didn't select any fields!\n");
        return kExitFailed;
    }
    if (failed) {
        std::fprintf(stderr, "ksctl: The selected configuration file is either corrupted or invalid!\n");
        return kExitFailed;
    }
    std::printf("The new configuration loaded to selected device(s).\n");
    return kExitOk;
}

// Opens the session for change, because the device's status is updated and saved. Only a result of
// 1 gives success, but the device's status line is printed and the session saved in every case.
int Reset(const ConfigOptions& o) {
    auto run = ConfigRun::Open(o, ConsoleContext::Link::None, ConsoleContext::Use::Change);
    if (!run || !run->Software(o.name))
        return kExitFailed;
    run->context->AppEvent("User issued the \"Reboot\" command for device \"" + o.name + "\"");
    const int result = ks::config::ResetDeviceOverWeb(*run->services, o.name);
    {
        auto lock = run->Model().Hold();
        // The name was found by Software above, so the index is taken without a further check.
        const int index = run->Model().IndexOfName(o.name);
        std::printf("%s\t%s\n", Shown(o.name).c_str(),
                    std::string(ks::model::StatusText(run->Model().Entry(index).status)).c_str());
    }
    run->Model().RecountFolders();
    if (!run->context->Save())
        return kExitFailed;
    return result == 1 ? kExitOk : kExitFailed;
}

// Added to all five subcommands.
void AddCommonOptions(CLI::App* command, ConfigOptions& o) {
    command->add_option("--session", o.session,
                        "Session file (default: the default session in the data folder, with its backup)");
    command->add_option("--user", o.user,
                        std::string("User name for a device that asks for one; the password comes from ") +
                            kPasswordVariable + " or the terminal");
}

// Added only to save and load, the two that go through OptionSelector.
void AddSelectionOptions(CLI::App* command, ConfigOptions& o) {
    command->add_option("--keys", o.keys,
                        "Fields by key, comma-separated (10,13,41_02,40_03; QN,GROUP for a protocol group)");
    command->add_flag("--all", o.all, "Every field offered");
}

}  // namespace

// Every callback captures the same shared ConfigOptions, which keeps it alive after this function
// returns. require_subcommand(1) makes "config" on its own a usage error.
void RegisterConfigCommands(CLI::App& app) {
    auto o = std::make_shared<ConfigOptions>();
    auto* config =
        app.add_subcommand("config", "Device settings through the web server, and configuration files");
    config->require_subcommand(1);

    auto* read = config->add_subcommand("read", "Print a device's settings");
    read->add_option("NAME", o->name, "Device name")->required()->transform(CodePageText());
    read->add_flag("--json", o->json, "As JSON");
    AddCommonOptions(read, *o);
    // The action returns nothing to CLI11, so the status is stored for main to return.
    read->callback([o] { ExitStatus() = Read(*o); });

    auto* write =
        config->add_subcommand("write", "Write settings (KEY=VALUE; GROUP=TEXT for protocol firmware)");
    write->add_option("NAME", o->name, "Device name")->required()->transform(CodePageText());
    // A vector option, so it takes every remaining positional argument.
    write->add_option("PAIRS", o->pairs, "KEY=VALUE ...")->required()->transform(CodePageText());
    AddCommonOptions(write, *o);
    write->callback([o] { ExitStatus() = Write(*o); });

    auto* save = config->add_subcommand("save", "Save a device's settings to a configuration file (.bvc)");
    save->add_option("NAME", o->name, "Device name")->required()->transform(CodePageText());
    save->add_option("FILE", o->file, "Configuration file")->required();
    AddSelectionOptions(save, *o);
    AddCommonOptions(save, *o);
    save->callback([o] { ExitStatus() = Save(*o); });

    auto* load = config->add_subcommand(
        "load", "Load a configuration file into devices (one selection for all; new IP settings reboot)");
    // FILE comes before the names here, and it must already exist. Save's FILE has no such check,
    // because it is the file being created.
    load->add_option("FILE", o->file, "Configuration file")->required()->check(CLI::ExistingFile);
    load->add_option("NAME", o->names, "Device names")->required()->transform(CodePageText());
    AddSelectionOptions(load, *o);
    AddCommonOptions(load, *o);
    load->callback([o] { ExitStatus() = Load(*o); });

    auto* reset = config->add_subcommand("reset", "Reboot a device through its web server");
    reset->add_option("NAME", o->name, "Device name")->required()->transform(CodePageText());
    AddCommonOptions(reset, *o);
    reset->callback([o] { ExitStatus() = Reset(*o); });
}

}  // namespace ksctl
