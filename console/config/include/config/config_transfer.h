// Saving a device's settings to a configuration file and loading a file into devices: the main window's
// commands, and the configuration window's save and load steps.
#pragma once

#include <filesystem>
#include <string>

#include "config/config_kind.h"
#include "config/config_services.h"
#include "config/field_selection.h"
#include "config/settings_record.h"

namespace ks::config {

// Reads the device's settings, asks for the fields and writes the file: 1 written, 0 failed, -1 nothing
// selected. Network keys 10-12 of a device without web settings come from its entry.
int SaveDeviceConfigToFile(const ConfigServices& services, FieldSelector& selector,
                           const std::string& deviceName, const std::filesystem::path& file);

// Loads a file into a device: 0 failed (file unreadable, empty or corrupted, or the device refused), -1
// nothing selected, 1 done, 2 done and new IP settings were written (reboot the device). `keys` and `records`
// are shared between calls: when empty they are filled (records from the file, keys from the selector), when
// not they are used as they are, so one selection serves many devices. Without `write` only the file is read,
// the selection made and the entry's subnet mask and gateway taken from the file.
int LoadConfigFileIntoDevice(const ConfigServices& services, FieldSelector& selector,
                             const std::filesystem::path& file, const std::string& deviceName, bool write,
                             ChangeList& keys, SettingsRecordSet& records);

// What the configuration window saves: its kind, its pages' records (unloaded groups empty; for the protocol
// kind element 1 is the protocol page's record), its address fields and the model's port count.
struct WindowSettings {
    std::string deviceName;
    ConfigKind kind = ConfigKind::NetworkOnly;
    SettingsRecordSet records;
    std::string ipAddress;
    std::string subnetMask;
    std::string gateway;
    int portCount = 0;
};

// "Save Settings to a File" once the user chose the path: selection, file, message and log. True when
// the file was written.
bool SaveWindowSettingsToFile(const ConfigServices& services, FieldSelector& selector,
                              const WindowSettings& settings, const std::filesystem::path& file);

// "Load Settings from a File" once the user chose the path. `pageRecords` receives, for the web settings
// kind, one record per group built from the selected keys (an empty record leaves its page as it is), for
// the protocol kind the sections of the selected groups as element 1; the network-only kind shows the
// entry's addresses. Shows the failure messages; false when nothing is to be shown.
bool LoadWindowSettingsFromFile(const ConfigServices& services, FieldSelector& selector,
                                const std::string& deviceName, ConfigKind kind,
                                const std::filesystem::path& file, SettingsRecordSet& pageRecords);
// After the pages show the loaded records: "The selected fields are updated.\t" and the log line.
void AnnounceWindowLoad(const ConfigServices& services, const std::filesystem::path& file);

// The page records of a web-settings load: for each group, the file's items of the selected keys in key
// order; a missing Clone Port item reads "1"; network and RFC1006 keys only when the file's record of that
// group begins with its own key.
SettingsRecordSet PageRecordsFromSelection(const ChangeList& keys, const SettingsRecordSet& fileRecords);

}  // namespace ks::config
