// Event log files as the viewer and the writer meet them: any file content gives a viewer text, and an entry
// can be added to it without harm.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "model/event_log.h"
#include "model/log_viewer.h"
#include "platform/files.h"
#include "platform/profile.h"

using namespace ks::model;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("fuzz_event_log." + std::to_string(getpid()) + ".ksl");
    if (!ks::platform::WriteFileAtomically(file, std::string(reinterpret_cast<const char*>(data), size))) {
        return 0;
    }
    ks::platform::ForgetProfileCache();
    for (const ViewerFilter filter : {ViewerFilter{true, true, false}, ViewerFilter{false, true, true}}) {
        BuildViewerText(file, filter, 0);
    }
    EventLog log;
    log.SetFileName(file);
    log.SetLimits({size % 2 == 0, 0, size % 3 == 0});
    log.LogEventAt(0, size % 5 == 0, "fuzz");
    BuildViewerText(file, ViewerFilter{}, 0);
    std::remove(file.c_str());
    // A damaged log is set aside beside it.
    const std::string aside = file.stem().string() + "-damaged-";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec)) {
        if (entry.path().filename().string().starts_with(aside)) {
            std::filesystem::remove(entry.path(), ec);
        }
    }
    return 0;
}
