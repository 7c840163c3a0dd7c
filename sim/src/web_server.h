// The devices' web servers: HTTP on port 80 of every device's lab address and HTTPS on 443 for devices in
// secured mode (security byte bit 0x04), on cpp-httplib. Each listener serves from threads of its own; every
// request is handed to the simulator's thread (LoopCalls), answered there by HandleWebRequest, and its reply
// sent back from the listener's thread, after the device's reply delay.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include "event_loop.h"
#include "loop_calls.h"
#include "simulator.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace ks::sim {

inline constexpr uint16_t kWebHttpPort = 80;
inline constexpr uint16_t kWebHttpsPort = 443;

class WebServer {
  public:
    WebServer(EventLoop& loop, Simulator& simulator);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // On the loop's thread: listens for every device that has a lab address (and answers at all), and stops
    // the listeners of devices that left, moved, went quiet or lost their secured mode.
    void Sync();

  private:
    struct Listener;
    using Key = std::tuple<Mac, Ipv4, uint16_t>;

    std::unique_ptr<Listener> Start(const Mac& mac, const Ipv4& address, uint16_t port);
    void Serve(const Mac& mac, const httplib::Request& request, httplib::Response& response);
    // Stops a listener without waiting on the loop's thread for its requests (they may wait for the loop).
    void Retire(std::unique_ptr<Listener> listener);

    Simulator& simulator_;
    LoopCalls calls_;
    std::map<Key, std::unique_ptr<Listener>> listeners_;
    std::vector<std::thread> retiring_;
};

}  // namespace ks::sim
