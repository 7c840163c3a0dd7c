/*
 * Explains to a user why connecting to the frame service socket is denied and which group to join.
 * Yields nothing when the path is no socket, is writable, or fails for any reason other than
 * EACCES.
 */
#include "ksdrv/socket_access.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace ks::drv {

std::optional<std::string> AccessAdvice(const std::string& path, const char* program) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) {
        return std::nullopt;
    }
    // Connecting to a Unix socket needs write permission on its file.
    if (::access(path.c_str(), W_OK) == 0 || errno != EACCES) {
        return std::nullopt;
    }
    // Falls back to the numeric gid when the group database has no entry for it.
    const struct group* entry = ::getgrgid(info.st_gid);
    const std::string group = entry ? entry->gr_name : std::to_string(info.st_gid);
    return std::string(program) + ": the frame service at " + path + " is open to group " + group +
           " only; join it with 'sudo adduser $USER " + group + "' and log in again";
}

}  // namespace ks::drv
