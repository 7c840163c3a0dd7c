/*
 * Runs one cpp-httplib listener per wanted device address and port, each on its own thread with a
 * small pool. Sync, on the loop's thread, compares the running listeners with what the devices now
 * want, then starts or retires the difference. Serve passes each request through calls_ to the
 * loop's thread for HandleWebRequest and writes the reply back from the listener's thread. Retired
 * listeners are stopped at once and joined on threads of their own, which the destructor joins
 * last.
 */
#include "web_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "tls.h"
#include "web_requests.h"

namespace ks::sim {

namespace {

// Connections are few and short; a small pool per listener keeps a large fleet's thread count sane.
constexpr size_t kThreadsPerListener = 2;
constexpr time_t kKeepAliveSeconds = 2;
// Upper bound, in 1 ms sleeps, on waiting for a new listener to report that it is running.
constexpr int kStartWaitMs = 2000;

}  // namespace

struct WebServer::Listener {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
};

WebServer::WebServer(EventLoop& loop, Simulator& simulator) : simulator_(simulator), calls_(loop) {}

WebServer::~WebServer() {
    // All listeners are then retired, and every retiring thread is joined, before the object goes.
    calls_.Close();
    while (!listeners_.empty()) {
        Retire(std::move(listeners_.begin()->second));
        listeners_.erase(listeners_.begin());
    }
    for (std::thread& thread : retiring_)
        thread.join();
}

void WebServer::Sync() {
    std::map<Key, Mac> wanted;
    for (const SimDevice& device : simulator_.devices()) {
        const DeviceConfig& config = device.config();
        // Devices without a lab address, or set never to answer TCP, get no listener, so any
        // listener they had is retired below.
        if (!config.labAddress || config.faults.tcp == TcpFault::NoAnswer)
            continue;
        // The key includes the address, so a device whose address changed gets a new listener and
        // its old one is retired.
        wanted[{config.mac, *config.labAddress, kWebHttpPort}] = config.mac;
        if (config.Secured())
            wanted[{config.mac, *config.labAddress, kWebHttpsPort}] = config.mac;
    }
    for (auto it = listeners_.begin(); it != listeners_.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        Retire(std::move(it->second));
        it = listeners_.erase(it);
    }
    for (const auto& [key, mac] : wanted) {
        if (listeners_.contains(key))
            continue;
        // A listener that fails to start is not stored, so the next Sync tries it again.
        if (auto listener = Start(mac, std::get<1>(key), std::get<2>(key)))
            listeners_[key] = std::move(listener);
    }
}

std::unique_ptr<WebServer::Listener> WebServer::Start(const Mac& mac, const Ipv4& address, uint16_t port) {
    auto listener = std::make_unique<Listener>();
    if (port == kWebHttpsPort) {
        // Attaches the shared certificate to the server's SSL context. On failure the callback
        // returns false, is_valid below fails, and no listener is made.
        auto secure = std::make_unique<httplib::SSLServer>([](SSL_CTX& context) {
            std::string error;
            if (!UseSimulatorCertificate(&context, &error)) {
                std::fprintf(stderr, "ksdevsim: %s\n", error.c_str());
                return false;
            }
            return true;
        });
        if (!secure->is_valid())
            return nullptr;
        listener->server = std::move(secure);
    } else {
        listener->server = std::make_unique<httplib::Server>();
    }
    httplib::Server& server = *listener->server;
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreadsPerListener); };
    server.set_keep_alive_timeout(kKeepAliveSeconds);
    // The lab may give the interface its address after the simulator starts listening. Replies leave in
    // several writes: without TCP_NODELAY (inherited by accepted sockets) each would wait for a delayed ACK.
    server.set_socket_options([](socket_t fd) {
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        setsockopt(fd, IPPROTO_IP, IP_FREEBIND, &on, sizeof on);
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    });
    const auto handler = [this, mac](const httplib::Request& request, httplib::Response& response) {
        Serve(mac, request, response);
    };
    server.Post(".*", handler);
    server.Get(".*", handler);
    const std::string host = FormatIpv4(address);
    if (!server.bind_to_port(host.c_str(), port)) {
        std::fprintf(stderr, "ksdevsim: %s cannot listen on %s:%u: %s\n", FormatMac(mac).c_str(),
                     host.c_str(), port, std::strerror(errno));
        return nullptr;
    }
    // The lambda holds a reference to the server, which stays at its heap address when the
    // listener is moved into listeners_.
    listener->thread = std::thread([&server] { server.listen_after_bind(); });
    // stop() only takes effect on a running server: wait for it to run.
    for (int waited = 0; !server.is_running() && waited < kStartWaitMs; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return listener;
}

void WebServer::Serve(const Mac& mac, const httplib::Request& request, httplib::Response& response) {
    WebRequest web{request.method, request.target, request.get_header_value("Authorization")};
    WebReply reply;
    // The device is looked up by MAC on the loop's thread at request time, so a device removed
    // since the listener started gets 404.
    const bool answered = calls_.Run([&] {
        SimDevice* device = simulator_.Find(mac);
        if (device)
            reply = HandleWebRequest(*device, web, platform::TickMs());
        else
            reply.status = 404;
    });
    // When calls_ reports that the call did not run, the client gets 503.
    if (!answered) {
        response.status = 503;
        return;
    }
    // The delay is waited out on the listener's thread, not the loop's, so other devices keep
    // being served.
    if (reply.delayMs > 0)
        calls_.Sleep(reply.delayMs);
    response.status = reply.status;
    if (!reply.location.empty())
        response.set_header("Location", reply.location);
    if (reply.challenge)
        response.set_header("WWW-Authenticate", "Basic realm=\"ksdevsim\"");
    response.set_content(reply.body, "text/html");
}

void WebServer::Retire(std::unique_ptr<Listener> listener) {
    listener->server->stop();
    // The join runs on its own thread, so a request still waiting for the loop cannot block the
    // caller; the destructor joins these threads.
    retiring_.emplace_back([listener = std::move(listener)] { listener->thread.join(); });
}

}  // namespace ks::sim
