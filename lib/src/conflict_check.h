// The check for an older Ravelink serial driver that does not work with Kestrava: its device node, and the
// driver descriptions installed beside it.
//
// The device node is KSLIB_CONFLICT_DEVICE, else /dev/zarnet. Driver descriptions are the "*.ini" files of
// KSLIB_DRIVERS_DIR, else /etc/kestrava/drivers.d/, each describing one driver node in its [Driver] section
// with the keys Manufacturer and DriverVersion.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ks::lib {

std::string ConflictDevicePath();
std::filesystem::path DriversFolder();

// a.b.c.d with (a = 1, b = 9, c > 5), (a = 2, b != 0) or a > 2. Missing parts count as 0; parsing stops at
// the first part that is not a number.
bool IsCompatibleDriverVersion(std::string_view version);

// A conflict: the device node opens for reading and writing, and no driver description by "Norvane" has a
// compatible version, or the descriptions cannot be listed.
bool ConflictingDriverPresent();

}  // namespace ks::lib
