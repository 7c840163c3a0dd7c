// ksdrvd: the frame service. `ksdrvd --socket PATH [--group NAME] [--idle-exit SECONDS]`, or started by
// systemd with the listening socket passed (LISTEN_FDS).
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/frame_service.h"
#include "service.h"

namespace {

constexpr int kExitUsage = 2;
// Socket activation hands the first passed descriptor over as fd 3.
constexpr int kSystemdFirstFd = 3;

void Usage() {
    std::fputs(
        "usage: ksdrvd [--socket PATH] [--group NAME] [--idle-exit SECONDS]\n"
        "  --socket PATH      listen on PATH (default /run/ksdrv.sock; a socket passed by systemd wins)\n"
        "  --group NAME       group that may use the socket (mode 0660, default root)\n"
        "  --idle-exit SECS   leave SECS seconds after the last handle closed\n",
        stderr);
}

// The socket systemd passed, or -1.
int PassedSocket() {
    // The variables apply only when LISTEN_PID names this process, which prevents taking
    // descriptors meant for a parent. It returns -1 for "none passed" and -2 for a passed socket
    // of the wrong type, which makes main exit.
    const char* pid = std::getenv("LISTEN_PID");
    const char* fds = std::getenv("LISTEN_FDS");
    if (!pid || !fds || std::strtol(pid, nullptr, 10) != long(::getpid()) ||
        std::strtol(fds, nullptr, 10) < 1) {
        return -1;
    }
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    int type = 0;
    socklen_t length = sizeof type;
    // Only the first passed descriptor is used, and it must be a SOCK_SEQPACKET socket to match
    // the frame-service protocol.
    if (::getsockopt(kSystemdFirstFd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET) {
        std::fprintf(stderr, "ksdrvd: the passed socket is not a sequential-packet socket\n");
        return -2;
    }
    ::fcntl(kSystemdFirstFd, F_SETFD, FD_CLOEXEC);
    return kSystemdFirstFd;
}

// A socket file left by a service that is gone is replaced; a live one is not.
int Listen(const std::string& path, gid_t group) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "ksdrvd: socket path too long: %s\n", path.c_str());
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::perror("ksdrvd: socket");
        return -1;
    }
    // A successful connect means a live service owns the path, so it is left alone. A refused or
    // missing connection means the file, if any, is stale and is unlinked below.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::fprintf(stderr, "ksdrvd: another frame service is serving %s\n", path.c_str());
        ::close(fd);
        return -1;
    }
    ::unlink(path.c_str());
    // Created without access for others from the first moment.
    const mode_t previous = ::umask(0117);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::umask(previous);
    // The socket is owned by root and given to `group`, default gid 0. On any failure the fresh
    // socket file is removed again.
    if (bound != 0 || ::chown(path.c_str(), 0, group) != 0 || ::chmod(path.c_str(), 0660) != 0 ||
        ::listen(fd, 64) != 0) {
        std::fprintf(stderr, "ksdrvd: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
        ::close(fd);
        ::unlink(path.c_str());
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = ks::platform::kDefaultFrameServiceSocket;
    std::string groupName;
    int idleExit = 0;
    // Every option except --help takes a value. A flag given last with nothing after it, or any
    // unknown flag, prints usage and exits with code 2.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        }
        if (i + 1 >= argc) {
            Usage();
            return kExitUsage;
        }
        const std::string value = argv[++i];
        if (arg == "--socket") {
            path = value;
        } else if (arg == "--group") {
            groupName = value;
        } else if (arg == "--idle-exit") {
            char* end = nullptr;
            const long seconds = std::strtol(value.c_str(), &end, 10);
            // The whole text must be a number from 0 to 86400 seconds, so trailing text such as
            // "10s" is rejected.
            if (!end || *end != '\0' || seconds < 0 || seconds > 86400) {
                Usage();
                return kExitUsage;
            }
            idleExit = int(seconds);
        } else {
            Usage();
            return kExitUsage;
        }
    }
    gid_t group = 0;
    if (!groupName.empty()) {
        const struct group* entry = ::getgrnam(groupName.c_str());
        if (!entry) {
            std::fprintf(stderr, "ksdrvd: no group named %s\n", groupName.c_str());
            return kExitUsage;
        }
        group = entry->gr_gid;
    }

    // A passed socket takes precedence over --socket and --group, which then do not affect it.
    int listenFd = PassedSocket();
    const bool ownSocket = listenFd == -1;
    if (listenFd == -2) {
        return 1;
    }
    if (ownSocket) {
        listenFd = Listen(path, group);
        if (listenFd < 0) {
            return 1;
        }
    }
    int status = 1;
    {
        ksdrvd::Service service(listenFd, idleExit);
        std::string error;
        if (service.Start(error)) {
            status = service.Run();
        } else {
            std::fprintf(stderr, "ksdrvd: %s\n", error.c_str());
        }
    }
    // The socket file is removed only when this process created it; a file managed by systemd is
    // left in place.
    if (ownSocket) {
        ::unlink(path.c_str());
    }
    return status;
}
