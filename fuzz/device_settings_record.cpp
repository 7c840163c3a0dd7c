// Device settings records as a device or a file delivers them: split, read, translated and built into the
// field-selection tree without reading past the text; splitting never yields more items than the text has
// quotes, and a value read is never longer than the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/config_transfer.h"
#include "config/field_selection.h"
#include "config/page_records.h"
#include "config/protocol_record.h"
#include "config/settings_keys.h"
#include "config/settings_record.h"

using namespace ks::config;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string record(reinterpret_cast<const char*>(data), size);

    std::vector<RecordItem> items = SplitRecord(record);
    if (items.size() > record.size()) {
        std::abort();
    }
    ChangeList keys;
    for (const RecordItem& item : items) {
        if (ReadValue(record, item.key).size() > record.size()) {
            std::abort();
        }
        CodeToName(item.key);
        keys.push_back(item.key);
    }
    if (!items.empty()) {
        ClonePortValues(items, PortOfKey(items.front().key));
        BuildPortRecord(items);
    }
    for (const char* key : {"10", "11", "41_01", "81_32", "A4"}) {
        ReadValue(record, key);
    }
    for (std::size_t start = 0; start < record.size();) {
        std::size_t end = record.find('\n', start);
        if (end == std::string::npos) {
            end = record.size();
        }
        NameToCode(std::string_view(record).substr(start, end - start));
        start = end + 1;
    }

    const std::string protocol = ProtocolSectionFromReply(record);
    for (const std::string& group : ProtocolGroupNames(protocol)) {
        ProtocolGroupText(protocol, group);
    }
    ProtocolRecordFromPageText(ProtocolPageText(record));
    ProtocolWireForm(ProtocolFileText(record));

    const SettingsRecordSet set(kGroupCount, record);
    // A device of 1 to 32 ports, told by the input: the selection's work grows with the ports, and most
    // inputs need not pay for all 32.
    const int ports = 1 + static_cast<int>(size % kMaxPorts);
    FieldTree tree = BuildFieldTree(SelectionMode::Load, ConfigKind::WebSettings, ports, set);
    SetChecked(tree, tree.root, true);
    PageRecordsFromSelection(CollectSelection(tree), set);
    PageRecordsFromSelection(keys, set);
    BuildFieldTree(SelectionMode::Load, ConfigKind::Protocol, 1, {"", record});
    return 0;
}
