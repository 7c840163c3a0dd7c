#include "firmware_load.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace ksctl {

std::optional<long long> FirmwareImageSize(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        std::fprintf(stderr, "ksctl: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
        return std::nullopt;
    }
    const auto size = static_cast<long long>(file.tellg());
    if (size <= 0) {
        // An empty image would leave a device in its boot loader with nothing to start.
        std::fprintf(stderr, "ksctl: %s is empty: there is no firmware image to load\n", path.c_str());
        return std::nullopt;
    }
    return size;
}

namespace {

bool gDrawn = false;

// The library calls this once per change of the percentage.
void DrawProgress(int32_t percent) {
    constexpr int kWidth = 40;
    const int filled = int(percent) * kWidth / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(std::size_t(filled), '#').c_str(),
                 std::string(std::size_t(kWidth - filled), ' ').c_str(), int(percent));
    std::fflush(stderr);
    gDrawn = true;
}

}  // namespace

KSProgressCallback TerminalProgress() {
    return ::isatty(STDERR_FILENO) == 1 ? DrawProgress : nullptr;
}

void EndProgress() {
    if (gDrawn) {
        std::fputc('\n', stderr);
        gDrawn = false;
    }
}

}  // namespace ksctl
