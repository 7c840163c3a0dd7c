// The devices' TCP admin ports: one listener on each device's lab address, port 4606, plain or TLS by the
// device's security byte, every connection served from the simulator's event loop. Messages go to the
// device; the knobs of DeviceFaults::tcp decide what comes back.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "event_loop.h"
#include "simulator.h"
#include "tcp_admin.h"
#include "tls.h"

namespace ks::sim {

class TcpAdminServer {
  public:
    // How long the second half of a split reply waits: enough for a client's one receive to see the first
    // half alone.
    static constexpr uint32_t kSplitPauseMs = 200;

    TcpAdminServer(EventLoop& loop, Simulator& simulator) : loop_(loop), simulator_(simulator) {}
    ~TcpAdminServer();
    TcpAdminServer(const TcpAdminServer&) = delete;
    TcpAdminServer& operator=(const TcpAdminServer&) = delete;

    // Listens for every device that has a lab address (and answers at all), stops listening for devices
    // that left, moved or went quiet, and ends the connections of devices that left.
    void Sync();

  private:
    static constexpr size_t kMaxConnections = 256;

    struct Listener {
        Ipv4 address{};
        int fd = -1;
    };
    struct Chunk {
        std::vector<uint8_t> bytes;
        uint32_t pauseMs = 0;  // waited before the chunk leaves
    };
    struct Connection {
        uint64_t id = 0;
        int fd = -1;
        Mac mac{};
        SslPtr tls;  // null: plain
        bool handshakeRecorded = false;
        bool deaf = false;  // ignores whatever else comes (the hang knob, or a close under way)
        TcpMessageReader reader;
        TcpSession session;
        std::deque<Chunk> out;
        bool pausing = false;
        bool closeWhenSent = false;
        bool closing = false;
    };

    bool Listen(const Mac& mac, const Ipv4& address);
    void CloseListener(const Mac& mac);
    void Accept(const Mac& mac);
    void Serve(uint64_t id);
    void ReadTls(Connection& connection, std::span<const uint8_t> bytes);
    void HandleMessages(Connection& connection);
    void Reply(Connection& connection, std::vector<uint8_t> plain, bool split);
    void TakeTlsOutput(Connection& connection, bool split = false);
    void Flush(uint64_t id);
    void Shut(Connection& connection);
    void Close(uint64_t id);
    Connection* Find(uint64_t id);

    EventLoop& loop_;
    Simulator& simulator_;
    TlsServerContext tls_;
    std::map<Mac, Listener> listeners_;
    std::map<uint64_t, std::unique_ptr<Connection>> connections_;
    uint64_t nextId_ = 1;
};

}  // namespace ks::sim
