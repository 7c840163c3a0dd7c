// The control channel's Unix socket: any number of clients, each sending request lines and reading one reply
// line per request.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "event_loop.h"
#include "simulator.h"

namespace ks::sim {

class ControlServer {
  public:
    // `afterRequest` runs after every request, so servers can follow the devices' changes.
    ControlServer(EventLoop& loop, Simulator& simulator, std::function<void()> afterRequest = {})
        : loop_(loop), simulator_(simulator), afterRequest_(std::move(afterRequest)) {}
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Replaces a stale socket file at `path`; the file is removed again when the server ends.
    bool Listen(const std::string& path, std::string* error);

  private:
    static constexpr size_t kMaxClients = 32;

    void Accept();
    void Serve(int fd);
    void Drop(int fd);

    EventLoop& loop_;
    Simulator& simulator_;
    std::function<void()> afterRequest_;
    std::string path_;
    int listenFd_ = -1;
    std::map<int, std::string> clients_;  // descriptor → bytes of an unfinished line
};

}  // namespace ks::sim
