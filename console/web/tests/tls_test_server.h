// A device's secured admin port for tests: a real OpenSSL server on 127.0.0.1 that serves one connection at a
// time on its own thread and tells what it received.
#pragma once

#include <openssl/ssl.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_pki.h"

namespace ks::web::test {

enum class ServerBehaviour {
    Reply,               // answers the message with `reply` in one record
    SplitReply,          // the record of `reply` in two TCP segments, a pause between them
    SilentAfterMessage,  // reads the message and never answers
    NoHandshake,         // accepts the TCP connection and never answers at all
    CloseWithoutReply,   // reads the message and closes with close-notify
};

struct TlsServerOptions {
    const Identity* identity = nullptr;
    ServerBehaviour behaviour = ServerBehaviour::Reply;
    std::vector<uint8_t> reply;
    int maxVersion = 0;          // e.g. TLS1_2_VERSION; 0: the newest
    bool sessionTickets = true;  // TLS 1.3 tickets, sent after the handshake
    bool requestClientCertificate = false;
    bool requireClientCertificate = false;
    std::vector<const Identity*> acceptedIssuers;  // names sent with the request
};

struct ServedConnection {
    bool handshakeDone = false;
    std::vector<uint8_t> message;  // the first message the client sent
    std::string clientSubject;     // CN of the client certificate, empty when none came
    bool closeNotify = false;      // the client closed the TLS connection properly
};

class TlsTestServer {
  public:
    explicit TlsTestServer(TlsServerOptions options);
    ~TlsTestServer();

    uint16_t Port() const { return port_; }
    // The next connection the server has finished with; none when none finished within a few seconds.
    std::optional<ServedConnection> NextServed();

  private:
    void Run();
    ServedConnection Serve(int fd);

    TlsServerOptions options_;
    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    uint16_t port_ = 0;
    int wakeup_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ServedConnection> served_;
    std::thread thread_;
};

}  // namespace ks::web::test
