// Configuration files of any content: read into records, offered for selection and turned into the page
// records of a load; a record set read from a file is empty or holds two or five records. The content is
// read in memory, by the same rules as from a file.
#include "config/config_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/config_kind.h"
#include "config/config_transfer.h"
#include "config/field_selection.h"
#include "config/settings_keys.h"

using namespace ks::config;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ConfigFile file = ConfigFile::FromText(std::string(reinterpret_cast<const char*>(data), size));
    const SettingsRecordSet records = ReadConfigFile(file);
    if (!records.empty() && records.size() != 2 && records.size() != kGroupCount) {
        std::abort();
    }
    const ConfigKind kind = KindOfRecordSet(records.size());
    // A device of 1 to 32 ports, told by the input: the selection's work grows with the ports, and most
    // inputs need not pay for all 32.
    const int ports = 1 + static_cast<int>(size % kMaxPorts);
    FieldTree tree = BuildFieldTree(SelectionMode::Load, kind, ports, records);
    SetChecked(tree, tree.root, true);
    const ChangeList keys = CollectSelection(tree);
    PageRecordsFromSelection(keys, records);
    file.ReadValue("Network Settings", "IP Address");
    return 0;
}
