/*
 * Moves device settings between devices, configuration files and the configuration window. Saving
 * reads the device's records the way its software text calls for, lets the user pick fields
 * through the FieldSelector, and writes the device ID and the selection to a staging file that is
 * committed only when every write succeeded. Loading turns the file into a record set, lets the
 * user pick, checks the file's addresses, updates the model entry, and writes to the device only
 * when asked. The window functions work the same way on records held by the window. Results are 1
 * for success, 0 for failure and -1 when nothing was selected; a device load can also return 2.
 */
#include "config/config_transfer.h"

#include <algorithm>

#include "config/config_file.h"
#include "config/protocol_record.h"
#include "config/settings_keys.h"
#include "config/web_form.h"
#include "device_lookup.h"
#include "model/model_table.h"
#include "model/text_helpers.h"
#include "model/ui_struct.h"
#include "platform/prompts.h"

namespace ks::config {
namespace {

using platform::PromptIcon;

constexpr std::string_view kUnableToSave = "Unable to save the current configuration!";
constexpr std::string_view kSaveTitle = "Save Configuration";
constexpr std::string_view kSaveToFileTitle = "Save Settings to a File";
constexpr std::string_view kLoadFromFileTitle = "Load Settings from a File";

// The values written for keys 10-12 when the kind is not web settings, taken from the model entry
// or from the window.
struct Addresses {
    std::string ipAddress;
    std::string subnetMask;
    std::string gateway;
};

bool Contains(const ChangeList& keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Shows nothing when no prompter is set.
void Show(const ConfigServices& services, std::string_view text, std::string_view title, PromptIcon icon) {
    if (services.prompter) {
        services.prompter->Show(std::string(text), std::string(title), icon);
    }
}

std::string Quoted(const std::filesystem::path& file) {
    return "\"" + file.string() + "\"";
}

// Device ID, then the selection: key by key for web settings; otherwise the addresses for 10-12 and, for the
// protocol kind, the protocol section after all others.
bool WriteSelection(const ConfigFile& file, const DeviceIdentity& identity, ConfigKind kind,
                    const SettingsRecordSet& records, const Addresses& addresses, const ChangeList& keys) {
    // Each call comes before "&& ok", so one failed write does not stop the later writes; the
    // result still reports the failure.
    bool ok = WriteDeviceId(file, identity);
    if (kind == ConfigKind::WebSettings) {
        for (const std::string& key : keys) {
            ok = WriteSelectedKey(file, key, records) && ok;
        }
        return ok;
    }
    const std::string_view network = GroupSectionName(SettingsGroup::Network);
    const auto table = SettingsKeyTable();
    const std::pair<std::string_view, const std::string*> fields[] = {
        {"10", &addresses.ipAddress}, {"11", &addresses.subnetMask}, {"12", &addresses.gateway}};
    for (const auto& [code, value] : fields) {
        if (Contains(keys, code)) {
            // The line name comes from the key table row of the code.
            ok = file.WriteValue(network, table[static_cast<std::size_t>(RowOfKey(code))].name, *value) && ok;
        }
    }
    const bool protocolSelected = std::any_of(keys.begin(), keys.end(), [](const std::string& key) {
        return key.starts_with(kProtocolGroupPrefix);
    });
    // Needs the protocol record at kProtocolRecordIndex. AppendProtocolSection rewrites the whole
    // file, so it runs after the profile writes.
    if (kind == ConfigKind::Protocol && protocolSelected && records.size() > kProtocolRecordIndex) {
        ok = file.AppendProtocolSection(records[kProtocolRecordIndex]) && ok;
    }
    return ok;
}

// The tree is built from the mode, kind, port count and records, the user makes the choice, and
// the checked fields come back as keys; an empty list means nothing was chosen.
ChangeList Select(FieldSelector& selector, SelectionMode mode, ConfigKind kind, int portCount,
                  const SettingsRecordSet& records) {
    FieldTree tree = BuildFieldTree(mode, kind, portCount, records);
    selector.Choose(tree);
    return CollectSelection(tree);
}

DeviceIdentity IdentityOf(const model::UIEntry& entry) {
    return {entry.name.str(), entry.macAddress.str(), entry.model.str(), entry.software.str()};
}

// Changes the device's entry under the model's lock.
template <typename Change>
void UpdateEntry(model::CUIStruct& model, std::string_view name, Change change) {
    // Holds the model lock for the whole change. A name that is no longer a device is left alone.
    auto lock = model.Hold();
    const int index = model.IndexOfName(name);
    if (index >= 0 && model.Entry(index).IsDevice()) {
        change(model.Entry(index));
    }
}

}  // namespace

// Returns -1 when nothing is selected, 0 on failure and 1 on success. The kind stays NetworkOnly
// when the firmware is neither kind or the read delivered too few records; then only keys 10-12,
// taken from the model's addresses, can be saved.
int SaveDeviceConfigToFile(const ConfigServices& services, FieldSelector& selector,
                           const std::string& deviceName, const std::filesystem::path& file) {
    const auto device = detail::FindDevice(services.model, deviceName);
    if (!device) {
        return 0;
    }
    const std::string_view software = device->software.view();
    SettingsRecordSet records;
    ConfigKind kind = ConfigKind::NetworkOnly;
    if (IsProtocolFirmware(software)) {
        records = ReadProtocolSettings(services, deviceName);
        if (records.size() > kProtocolRecordIndex) {
            kind = ConfigKind::Protocol;
        }
    } else if (HasWebSettings(software)) {
        records = ReadDeviceSettings(services, deviceName);
        if (records.size() >= kFullWebRecordCount) {
            kind = ConfigKind::WebSettings;
        }
    }
    const ChangeList keys =
        Select(selector, SelectionMode::Save, kind, model::PortCountOfModel(device->model.view()), records);
    if (keys.empty()) {
        LogAppEvent(services, "User did not select any settings to be saved");
        return -1;
    }
    // If Commit is never reached, the destructor deletes the staging file and the target file
    // keeps its old contents.
    const ConfigFile configFile(file);
    const Addresses addresses{device->ipAddress.str(), device->subnetMask.str(), device->gateway.str()};
    const std::string where =
        " the selected settings of device \"" + deviceName + "\" in the file " + Quoted(file);
    // The && chain skips Commit after any failed write, so a partial save never replaces the file.
    if (!configFile.PrepareForWriting() ||
        !WriteSelection(configFile, IdentityOf(*device), kind, records, addresses, keys) ||
        !configFile.Commit()) {
        LogAppEvent(services, "Failed to save" + where);
        return 0;
    }
    LogAppEvent(services, "Saved" + where);
    return 1;
}

// keys and records are both input and output: empty ones are filled from the file and the user's
// choice, and filled ones skip that step. With write false, only the model entry changes.
int LoadConfigFileIntoDevice(const ConfigServices& services, FieldSelector& selector,
                             const std::filesystem::path& file, const std::string& deviceName, bool write,
                             ChangeList& keys, SettingsRecordSet& records) {
    const auto device = detail::FindDevice(services.model, deviceName);
    const ConfigFile configFile(file);
    if (!device || !configFile.CanRead()) {
        return 0;
    }
    if (records.empty()) {
        records = ReadConfigFile(configFile);
        if (records.empty()) {
            LogAppEvent(services, "The selected configuration file, " + Quoted(file) +
                                      ", is either empty or corrupted");
            return 0;
        }
    }
    if (keys.empty()) {
        // The kind follows from the file's record count: five records from a web file give
        // WebSettings, and two from a protocol file give Protocol.
        keys = Select(selector, SelectionMode::Load, KindOfRecordSet(records.size()),
                      model::PortCountOfModel(device->model.view()), records);
        if (keys.empty()) {
            LogAppEvent(services, "User didn't select any of the settings to be loaded");
            return -1;
        }
    }

    // The file's addresses for the selected keys 10-12. An empty one is not given; any other that is not
    // an address refuses the whole load, so that nothing of a bad file reaches the device or the session.
    const std::string_view network = GroupSectionName(SettingsGroup::Network);
    std::string addressError;
    // Unselected keys give an empty value. Only the first address error is kept.
    auto fileAddress = [&](std::string_view code, std::string_view name) {
        if (!Contains(keys, code)) {
            return std::string();
        }
        std::string value = configFile.ReadValue(network, name);
        if (!value.empty() && addressError.empty()) {
            addressError = model::AddressFieldError(name, value);
        }
        return value;
    };
    const std::string ipAddress = fileAddress("10", model::kIpAddressField);
    const std::string subnetMask = fileAddress("11", model::kSubnetMaskField);
    const std::string gateway = fileAddress("12", model::kGatewayField);
    if (!addressError.empty()) {
        const std::string text = "The configuration file " + Quoted(file) + " is invalid: " + addressError;
        Show(services, text, kLoadFromFileTitle, PromptIcon::Error);
        LogAppEvent(services, text);
        return 0;
    }
    // Mask and gateway go into the model even without a device write. The IP address waits until
    // after the write, and is set only when no other device uses it.
    UpdateEntry(services.model, deviceName, [&](model::UIEntry& entry) {
        if (!subnetMask.empty()) {
            entry.subnetMask = subnetMask;
        }
        if (!gateway.empty()) {
            entry.gateway = gateway;
        }
    });
    if (!write) {
        return 1;
    }

    // A full set is written key by key. Otherwise the protocol write is used, and it turns
    // records[1] into wire form in place.
    const bool fullSet = records.size() >= kFullWebRecordCount;
    int result = fullSet ? WriteDeviceSettings(services, deviceName, keys, records)
                         : WriteProtocolSettings(services, deviceName, keys, records);
    if (!ipAddress.empty() && services.model.IsIpFree(deviceName, ipAddress)) {
        UpdateEntry(services.model, deviceName, [&](model::UIEntry& entry) { entry.ipAddress = ipAddress; });
    }
    const bool anyAddress = !ipAddress.empty() || !subnetMask.empty() || !gateway.empty();
    // Sends the addresses separately when the protocol write does not cover them or the web write
    // failed. If that send succeeds, the result becomes 2.
    if ((!fullSet || result == 0) && anyAddress && services.deviceActions &&
        services.deviceActions->SendIpSettings(deviceName)) {
        result = 2;
    }

    const std::string outcome = result != 0 ? "\" accepted the new settings loaded from "
                                            : "\" failed to accept the new settings loaded from ";
    LogDeviceEvent(services, deviceName, "Device \"" + deviceName + outcome + Quoted(file));
    return result;
}

// Uses the model's identity while the device is still known; otherwise the file gets only the
// window's device name.
bool SaveWindowSettingsToFile(const ConfigServices& services, FieldSelector& selector,
                              const WindowSettings& settings, const std::filesystem::path& file) {
    const ChangeList keys =
        Select(selector, SelectionMode::Save, settings.kind, settings.portCount, settings.records);
    if (keys.empty()) {
        Show(services, "You didn't select any fields!", kSaveToFileTitle, PromptIcon::Warning);
        LogAppEvent(services, "User did not select any settings to be saved");
        return false;
    }
    const ConfigFile configFile(file);
    // The staging file must exist before any write, because WriteValue and AppendProtocolSection
    // write through WritePath().
    if (!configFile.PrepareForWriting()) {
        Show(services, kUnableToSave, kSaveTitle, PromptIcon::Error);
        return false;
    }
    const auto device = detail::FindDevice(services.model, settings.deviceName);
    const DeviceIdentity identity =
        device ? IdentityOf(*device) : DeviceIdentity{settings.deviceName, {}, {}, {}};
    const Addresses addresses{settings.ipAddress, settings.subnetMask, settings.gateway};
    if (!WriteSelection(configFile, identity, settings.kind, settings.records, addresses, keys) ||
        !configFile.Commit()) {
        Show(services, kUnableToSave, kSaveTitle, PromptIcon::Error);
        LogAppEvent(services, "Failed to save the current settings to " + Quoted(file));
        return false;
    }
    Show(services, "Current configuration was saved to the selected file.", kSaveTitle,
         PromptIcon::Information);
    LogAppEvent(services, "Saved the current settings to " + Quoted(file));
    return true;
}

bool LoadWindowSettingsFromFile(const ConfigServices& services, FieldSelector& selector,
                                const std::string& deviceName, ConfigKind kind,
                                const std::filesystem::path& file, SettingsRecordSet& pageRecords) {
    // Cleared first so that every failure path returns an empty set. A NetworkOnly kind also
    // leaves it empty, but still returns true.
    pageRecords.clear();
    ChangeList keys;
    SettingsRecordSet fileRecords;
    // With write false the device is untouched, although the model's mask and gateway may still
    // change.
    const int result =
        LoadConfigFileIntoDevice(services, selector, file, deviceName, false, keys, fileRecords);
    if (result == -1) {
        Show(services, "You didn't select any fields!\t", kLoadFromFileTitle, PromptIcon::Warning);
        return false;
    }
    if (result == 0) {
        Show(services, "The selected configuration file is either empty or invalid!\t", kLoadFromFileTitle,
             PromptIcon::Error);
        return false;
    }
    if (kind == ConfigKind::WebSettings) {
        pageRecords = PageRecordsFromSelection(keys, fileRecords);
    } else if (kind == ConfigKind::Protocol) {
        // Takes the group names out of the "QN," keys so only the selected groups are copied from
        // the file's protocol record.
        std::vector<std::string> groups;
        for (const std::string& key : keys) {
            if (key.starts_with(kProtocolGroupPrefix)) {
                groups.push_back(key.substr(kProtocolGroupPrefix.size()));
            }
        }
        const std::string fileProtocol =
            fileRecords.size() > kProtocolRecordIndex ? fileRecords[kProtocolRecordIndex] : std::string();
        // Uses the protocol layout: an empty first text, then the protocol record.
        pageRecords = {std::string(), ProtocolRecordOfGroups(fileProtocol, groups)};
    }
    return true;
}

void AnnounceWindowLoad(const ConfigServices& services, const std::filesystem::path& file) {
    Show(services, "The selected fields are updated.\t", kLoadFromFileTitle, PromptIcon::Information);
    LogAppEvent(services, "Updated the current settings using " + Quoted(file));
}

// Builds five records indexed by group from the selected keys, joined by commas with no trailing
// comma. Keys missing from the file are skipped, except the Clone Port key, which becomes "1". For
// example, keys "10" and "41_02" fill pages[0] and pages[3].
SettingsRecordSet PageRecordsFromSelection(const ChangeList& keys, const SettingsRecordSet& fileRecords) {
    // Static, so the reference bound to it stays valid when the file has too few records.
    static const std::string kEmpty;
    SettingsRecordSet pages(kGroupCount);
    for (const std::string& key : keys) {
        const auto group = GroupOfKey(key);
        if (!group) {
            continue;
        }
        const auto index = static_cast<std::size_t>(*group);
        const std::string& fileRecord = index < fileRecords.size() ? fileRecords[index] : kEmpty;
        // Network keys are taken only when record 0 starts with '1', and RFC1006 keys only when
        // record 2 starts with '8', the first digit of each group's codes.
        if ((*group == SettingsGroup::Network && !fileRecord.starts_with('1')) ||
            (*group == SettingsGroup::Rfc1006 && !fileRecord.starts_with('8'))) {
            continue;
        }
        std::string item;
        if (FindKeyItem(fileRecord, key) != std::string_view::npos) {
            item = MakeItem(key, ReadValue(fileRecord, key));
        } else if (*group == SettingsGroup::Port && key.starts_with(kClonePortCode)) {
            item = MakeItem(key, "1");
        } else {
            continue;
        }
        if (!pages[index].empty()) {
            pages[index] += ',';
        }
        pages[index] += item;
    }
    return pages;
}

}  // namespace ks::config
