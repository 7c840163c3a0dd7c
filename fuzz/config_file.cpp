// Configuration files of any content: read into records, offered for selection and turned into the page
// records of a load; a record set read from a file is empty or holds two or five records.
#include "config/config_file.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/config_kind.h"
#include "config/config_transfer.h"
#include "config/field_selection.h"
#include "config/settings_keys.h"
#include "platform/files.h"
#include "platform/profile.h"

using namespace ks::config;

namespace {

// The folder outlives every static so that the exit handler can still remove it.
const std::filesystem::path& InputFolder() {
    static const auto* folder = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                                          ("fuzz_config_file." + std::to_string(getpid())));
    return *folder;
}

std::filesystem::path InputFile() {
    static const bool made = [] {
        std::filesystem::create_directories(InputFolder());
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(InputFolder(), ec);
        });
        return true;
    }();
    (void)made;
    return InputFolder() / "input.bvc";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path path = InputFile();
    if (!ks::platform::WriteFileAtomically(path, std::string(reinterpret_cast<const char*>(data), size))) {
        return 0;
    }
    ks::platform::ForgetProfileCache();
    const ConfigFile file(path);
    const SettingsRecordSet records = ReadConfigFile(file);
    if (!records.empty() && records.size() != 2 && records.size() != kGroupCount) {
        std::abort();
    }
    const ConfigKind kind = KindOfRecordSet(records.size());
    FieldTree tree = BuildFieldTree(SelectionMode::Load, kind, kMaxPorts, records);
    SetChecked(tree, tree.root, true);
    const ChangeList keys = CollectSelection(tree);
    PageRecordsFromSelection(keys, records);
    file.ReadValue("Network Settings", "IP Address");
    return 0;
}
