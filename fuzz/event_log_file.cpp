// Event log files as the viewer meets them: any content gives a viewer text under every filter. The content
// is read in memory, by the same rules as from a file; the writer has its own tests on files.
#include <cstddef>
#include <cstdint>
#include <string>

#include "model/log_viewer.h"
#include "platform/profile.h"

using namespace ks::model;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ks::platform::ProfileText log(std::string(reinterpret_cast<const char*>(data), size));
    for (const ViewerFilter filter :
         {ViewerFilter{}, ViewerFilter{true, false, false}, ViewerFilter{false, true, true}}) {
        BuildViewerText("fuzz.ksl", log, filter, 0);
    }
    return 0;
}
