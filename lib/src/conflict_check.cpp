/*
 * Detects a conflicting serial driver for the library's load-time check. ConflictingDriverPresent
 * first tries to open the device node. Only when it opens does it walk the driver-description
 * folder, reading each '.ini' file through ReadProfileString and judging its [Driver] Manufacturer
 * and DriverVersion with IsCompatibleDriverVersion. Both paths are taken from the environment on
 * every call, with built-in defaults.
 */
#include "conflict_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "platform/profile.h"

namespace ks::lib {
namespace {

constexpr char kDefaultConflictDevice[] = "/dev/zarnet";
constexpr char kDefaultDriversFolder[] = "/etc/kestrava/drivers.d/";
constexpr char kDriverSection[] = "Driver";
constexpr std::size_t kDriverTextMax = 256;

// An unset variable and an empty one both yield the fallback.
std::string EnvOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

bool IsCompatibleDriverNode(const std::filesystem::path& file) {
    const std::string manufacturer =
        ks::platform::ReadProfileString(file, kDriverSection, "Manufacturer", "", kDriverTextMax);
    const std::string version =
        ks::platform::ReadProfileString(file, kDriverSection, "DriverVersion", "", kDriverTextMax);
    // Manufacturer only has to contain the name, case-sensitively, so 'Norvane Ltd' matches but
    // 'norvane' does not.
    return manufacturer.find("Norvane") != std::string::npos && IsCompatibleDriverVersion(version);
}

// Whether any description names a compatible driver; false also when the folder cannot be listed.
bool CompatibleDriverInstalled() {
    std::error_code ec;
    std::filesystem::directory_iterator entries(DriversFolder(), ec);
    if (ec) {
        return false;
    }
    for (const auto& entry : entries) {
        // The extension test runs first, so only .ini entries cost a file-type check. A failed
        // is_regular_file sets ec and skips that entry without ending the scan.
        if (entry.path().extension() == ".ini" && entry.is_regular_file(ec) &&
            IsCompatibleDriverNode(entry)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string ConflictDevicePath() {
    return EnvOr("KSLIB_CONFLICT_DEVICE", kDefaultConflictDevice);
}

std::filesystem::path DriversFolder() {
    return EnvOr("KSLIB_DRIVERS_DIR", kDefaultDriversFolder);
}

bool IsCompatibleDriverVersion(std::string_view version) {
    std::array<unsigned long, 4> part{};
    const char* p = version.data();
    const char* end = p + version.size();
    for (std::size_t i = 0; i < part.size(); ++i) {
        // Each part is stored before the checks, so the last number counts even when it ends the
        // string: '1.9.6' fills 1, 9, 6.
        const auto [stop, error] = std::from_chars(p, end, part[i]);
        if (error != std::errc() || stop == end || *stop != '.') {
            break;
        }
        p = stop + 1;
    }
    // The fourth part is parsed but never compared. '1.9.6' passes by c > 5, '2.0.9' fails because
    // b is 0, and '3' passes with b and c left at 0.
    const unsigned long a = part[0], b = part[1], c = part[2];
    return (a == 1 && b == 9 && c > 5) || (a == 2 && b != 0) || a > 2;
}

bool ConflictingDriverPresent() {
    // Non-blocking and without taking a controlling terminal: a serial node may wait for carrier otherwise.
    const int fd = ::open(ConflictDevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The node stays open while the folder is scanned and is closed either way before the answer
    // is returned.
    const bool compatible = CompatibleDriverInstalled();
    ::close(fd);
    return !compatible;
}

}  // namespace ks::lib
