/*
 * WriteFileAtomically writes the content to a unique temporary file beside the target, flushes it
 * to disk, and renames it over the target. On any failure it removes the temporary file and sets
 * error. FileReadError tries to open a file for reading and returns a short reason when it cannot,
 * or "" when it can.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ks::platform {

namespace {

bool Fail(std::string* error, const std::string& what, int err) {
    if (error) {
        *error = what + ": " + std::strerror(err);
    }
    return false;
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view content, std::string* error) {
    // mkstemp replaces the six X's: "x.ini" becomes "x.ini.AbC123". Creating it in the same folder
    // keeps the final rename on one file system.
    std::string temp = path.string() + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        return Fail(error, "cannot create a temporary file beside " + path.string(), errno);
    }
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t n = write(fd, data, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so it is reported as ENOSPC.
            int err = n < 0 ? errno : ENOSPC;
            close(fd);
            unlink(temp.c_str());
            return Fail(error, "cannot write " + temp, err);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // The data must be on disk before the rename makes it the file, or a crash could leave an empty file.
    if (fsync(fd) != 0) {
        int err = errno;
        close(fd);
        unlink(temp.c_str());
        return Fail(error, "cannot flush " + temp, err);
    }
    // mkstemp creates 0600; files of ours are ordinary user files.
    fchmod(fd, 0644);
    if (close(fd) != 0) {
        int err = errno;
        unlink(temp.c_str());
        return Fail(error, "cannot close " + temp, err);
    }
    // The rename replaces path itself, so if path is a symbolic link the link is replaced by a
    // regular file.
    if (rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        unlink(temp.c_str());
        return Fail(error, "cannot replace " + path.string(), err);
    }
    return true;
}

std::string FileReadError(const std::filesystem::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // The file is closed at once, so a later read can still fail.
    if (fd >= 0) {
        close(fd);
        return {};
    }
    const int err = errno;
    switch (err) {
        case EACCES:
        case EPERM:
            return path.string() + ": permission denied";
        case ENOENT:
            return path.string() + ": no such file";
        default:
            return path.string() + ": " + std::strerror(err);
    }
}

}  // namespace ks::platform
