// Operations on one named device or folder: reboot, send IP settings, the web manager's address, rename,
// move and delete. Each reports success and writes its own events; the confirmations and loops over the
// selection belong to the commands that call them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/console_services.h"

namespace ks::model {

class DeviceOperations {
  public:
    explicit DeviceOperations(const ModelServices& services);

    // A MAC reset, or for a TCP-detected device a TCP reset (over TLS for the secured mode that takes its
    // resets there). Refused without a usable or with a shared IP address. Status 2 or 3 with its event.
    bool RebootDevice(std::string_view name);
    // The entry's IP address, mask and gateway to the device, always over MAC.
    bool SendIpSettings(std::string_view name);
    // "HTTP://" (or "HTTPS://" for status 12 and 13) + address + "/home.asp"; empty when the device has no
    // usable address or shares it (then, with `warn`, "Duplicate IP address detected !" is shown).
    std::string WebManagerUrl(std::string_view name, bool warn);
    // Renames the entry and repoints its direct children; an open configuration window of the device hears
    // "Update the window name".
    bool Rename(std::string_view oldName, std::string_view newName);
    // Moves the entry (a folder with all it holds) into `target`. A folder does not move into itself or a
    // folder below it (false, nothing changes).
    bool Move(std::string_view target, std::string_view name);
    // Deletes the device from `folder`, refused while its configuration window is open; its notes are
    // emptied.
    bool DeleteDevice(std::string_view name, std::string_view folder);
    // Deletes the folder and, depth first, everything in it. A device refusing deletion does not stop the
    // walk; it stays with a parent that no longer exists, and every view shows it under "ROOT".
    bool DeleteFolder(std::string_view name);

  private:
    // Empty notes values for the deleted devices' MACs in the session's notes file.
    void ClearNotes(const std::vector<std::string>& macs) const;

    const ModelServices& services_;
};

}  // namespace ks::model
