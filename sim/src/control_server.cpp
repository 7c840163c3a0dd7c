/*
 * Serves the control channel on a Unix stream socket through the EventLoop. Listen binds and
 * registers Accept on the listening descriptor, and Accept registers Serve for each client. Serve
 * collects bytes per descriptor in clients_ until newlines complete request lines. Each line is
 * answered in order, with afterRequest_ running between handling and writing. Drop unwatches,
 * forgets and closes a client that hung up, failed or sent too long a line.
 */
#include "control_server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "control.h"

namespace ks::sim {

namespace {

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // Loops over partial sends and retries EINTR. MSG_NOSIGNAL turns a closed peer into an
        // error instead of SIGPIPE.
        const ssize_t wrote = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

}  // namespace

ControlServer::~ControlServer() {
    // Each descriptor is unwatched before it is closed, so the loop keeps no callback for a closed
    // descriptor.
    for (const auto& [fd, pending] : clients_) {
        loop_.Unwatch(fd);
        close(fd);
    }
    if (listenFd_ >= 0) {
        loop_.Unwatch(listenFd_);
        close(listenFd_);
        unlink(path_.c_str());
    }
}

bool ControlServer::Listen(const std::string& path, std::string* error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its NUL, hence >=.
    if (path.size() >= sizeof address.sun_path) {
        *error = "control socket path too long: " + path;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        *error = std::string("cannot open the control socket: ") + std::strerror(errno);
        return false;
    }
    struct stat existing {};
    // Only an existing socket file is removed. Any other kind of file stays, and bind then fails
    // on it.
    if (lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode))
        unlink(path.c_str());
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenFd_, 8) != 0) {
        *error = "cannot listen on " + path + ": " + std::strerror(errno);
        close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    // 0600 limits the socket to its owner.
    chmod(path.c_str(), 0600);
    path_ = path;
    loop_.Watch(listenFd_, [this] { Accept(); });
    return true;
}

void ControlServer::Accept() {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // A client past kMaxClients gets one error line and is closed.
    if (clients_.size() >= kMaxClients) {
        WriteAll(fd, "{\"ok\":false,\"error\":\"too many control clients\"}\n");
        close(fd);
        return;
    }
    // operator[] creates the client's empty pending buffer.
    clients_[fd];
    loop_.Watch(fd, [this, fd] { Serve(fd); });
}

void ControlServer::Serve(int fd) {
    char buffer[4096];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR)
        return;
    if (got <= 0) {
        Drop(fd);
        return;
    }
    std::string& pending = clients_[fd];
    pending.append(buffer, static_cast<size_t>(got));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, end);
        // Several lines in one read are answered in order, and a trailing partial line stays
        // pending.
        pending.erase(0, end + 1);
        const std::string reply = HandleControlRequest(simulator_, line);
        if (afterRequest_)
            afterRequest_();
        if (!WriteAll(fd, reply + "\n")) {
            Drop(fd);
            return;
        }
    }
    // Checked after complete lines are consumed, so only an unfinished line longer than 1 MiB
    // closes the client.
    if (pending.size() > kMaxControlLine) {
        WriteAll(fd, "{\"ok\":false,\"error\":\"request longer than 1 MiB\"}\n");
        Drop(fd);
    }
}

void ControlServer::Drop(int fd) {
    loop_.Unwatch(fd);
    clients_.erase(fd);
    close(fd);
}

}  // namespace ks::sim
