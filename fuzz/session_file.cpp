// Session files: any bytes are refused or decode to at most 250 entries whose texts fit their fields, and a
// decoded session encodes to a file that decodes to the same entries.
#include "model/session_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "model/ui_struct.h"

using namespace ks::model;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<UIEntry> entries;
    if (!DecodeSession(bytes, entries)) {
        return 0;
    }
    if (entries.size() > static_cast<std::size_t>(kMaxEntries)) {
        std::abort();
    }
    std::vector<UIEntry> again;
    if (!DecodeSession(EncodeSession(entries), again) || again.size() != entries.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const UIEntry& a = entries[i];
        const UIEntry& b = again[i];
        if (a.name != b.name || a.parent != b.parent || a.software != b.software ||
            a.macAddress != b.macAddress || a.isFolder != b.isFolder || a.watch != b.watch ||
            a.security != b.security) {
            std::abort();
        }
    }
    CUIStruct model;
    model.Replace(entries);
    model.RecountFolders();
    return 0;
}
