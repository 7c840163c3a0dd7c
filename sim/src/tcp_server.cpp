/*
 * Runs the devices' TCP admin endpoints on the event loop. Sync opens or closes one listening
 * socket per device from the simulator's current configuration. Accept turns each incoming
 * connection into a Connection keyed by a fresh id, and Serve reads it, through TLS when the
 * device is secured, into a TcpMessageReader whose messages HandleMessages gives to the device.
 * Replies queue as chunks in Connection::out and are written by Flush, which uses timers both for
 * deliberate pauses and for retrying a full socket. Callbacks capture the id, not a pointer, and
 * look the connection up again because Close may have erased it.
 */
#include "tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"

namespace ks::sim {

namespace {

// Delay before Flush retries a send that hit a full socket buffer.
constexpr uint32_t kSendRetryMs = 10;

// X509_NAME_oneline writes a NUL-terminated one-line form, cut to fit the 512-byte buffer.
std::string NameText(const X509_NAME* name) {
    char text[512];
    X509_NAME_oneline(name, text, sizeof text);
    return text;
}

}  // namespace

// Close and CloseListener each erase the entry they handle and unwatch its descriptor, so each
// loop ends once its map is empty.
TcpAdminServer::~TcpAdminServer() {
    while (!connections_.empty())
        Close(connections_.begin()->first);
    while (!listeners_.empty())
        CloseListener(listeners_.begin()->first);
}

void TcpAdminServer::Sync() {
    std::map<Mac, Ipv4> wanted;
    for (const SimDevice& device : simulator_.devices()) {
        const DeviceConfig& config = device.config();
        // A device with the NoAnswer TCP fault gets no listener at all.
        if (config.labAddress && config.faults.tcp != TcpFault::NoAnswer)
            wanted[config.mac] = *config.labAddress;
    }
    std::vector<Mac> stale;
    for (const auto& [mac, listener] : listeners_) {
        const auto want = wanted.find(mac);
        // Stale MACs are collected first and closed after the scan, because CloseListener erases
        // from listeners_ during the loop. A device that moved is then reopened on its new address
        // by the loop below.
        if (want == wanted.end() || want->second != listener.address)
            stale.push_back(mac);
    }
    for (const Mac& mac : stale)
        CloseListener(mac);
    for (const auto& [mac, address] : wanted) {
        if (!listeners_.contains(mac))
            Listen(mac, address);
    }
    // Connections survive a change of the device's address or fault; only those whose MAC is no
    // longer in the simulator are closed.
    std::vector<uint64_t> orphans;
    for (const auto& [id, connection] : connections_) {
        if (!simulator_.Find(connection->mac))
            orphans.push_back(id);
    }
    for (uint64_t id : orphans)
        Close(id);
}

// On failure nothing is recorded in listeners_, so the next Sync tries again.
bool TcpAdminServer::Listen(const Mac& mac, const Ipv4& address) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kTcpAdminPort);
    std::memcpy(&local.sin_addr, address.data(), 4);
    // The lab may give the interface its address after the simulator starts listening.
    const bool ok = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
                    setsockopt(fd, IPPROTO_IP, IP_FREEBIND, &on, sizeof on) == 0 &&
                    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 && listen(fd, 16) == 0;
    if (!ok) {
        std::fprintf(stderr, "ksdevsim: %s cannot listen on %s:%u: %s\n", FormatMac(mac).c_str(),
                     FormatIpv4(address).c_str(), kTcpAdminPort, std::strerror(errno));
        if (fd >= 0)
            close(fd);
        return false;
    }
    listeners_[mac] = Listener{address, fd};
    loop_.Watch(fd, [this, mac] { Accept(mac); });
    return true;
}

void TcpAdminServer::CloseListener(const Mac& mac) {
    const auto it = listeners_.find(mac);
    if (it == listeners_.end())
        return;
    loop_.Unwatch(it->second.fd);
    close(it->second.fd);
    listeners_.erase(it);
}

void TcpAdminServer::Accept(const Mac& mac) {
    const auto listener = listeners_.find(mac);
    if (listener == listeners_.end())
        return;
    const int fd = accept4(listener->second.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    SimDevice* device = simulator_.Find(mac);
    // Once kMaxConnections connections are open across all devices, or when the device is gone,
    // the new connection is accepted and closed at once, so the client sees it end instead of
    // waiting in the backlog.
    if (!device || connections_.size() >= kMaxConnections) {
        close(fd);
        return;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto connection = std::make_unique<Connection>();
    connection->id = nextId_++;
    connection->fd = fd;
    connection->mac = mac;
    // The count includes connections that then fail TLS setup below.
    ++device->received().tcp.connections;
    const DeviceConfig& config = device->config();
    if (config.Secured()) {
        std::string error;
        // A client certificate is requested unless the policy is None, and required only under
        // Require.
        connection->tls = tls_.NewConnection(config.tls.clientCertificate != ClientCertificate::None,
                                             config.tls.clientCertificate == ClientCertificate::Require,
                                             config.tls.clientIssuers, &error);
        if (!connection->tls) {
            std::fprintf(stderr, "ksdevsim: %s\n", error.c_str());
            close(fd);
            return;
        }
    }
    const uint64_t id = connection->id;
    connections_[id] = std::move(connection);
    loop_.Watch(fd, [this, id] { Serve(id); });
}

TcpAdminServer::Connection* TcpAdminServer::Find(uint64_t id) {
    const auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second.get();
}

// Reads until EAGAIN so each callback drains the socket. A return of 0 (peer closed) or any error
// other than EINTR or EAGAIN closes the connection.
void TcpAdminServer::Serve(uint64_t id) {
    Connection* connection = Find(id);
    if (!connection)
        return;
    uint8_t buffer[16384];
    for (;;) {
        const ssize_t got = recv(connection->fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (got <= 0) {
            Close(id);
            return;
        }
        // A deaf connection still has its input read and thrown away, so the peer's close is still
        // noticed.
        if (connection->deaf)
            continue;
        const std::span<const uint8_t> bytes(buffer, static_cast<size_t>(got));
        if (connection->tls)
            ReadTls(*connection, bytes);
        else
            connection->reader.Append(bytes);
        // Messages are still handled on a deaf connection when a close is pending, so what TLS
        // decoded before a close-notify or broken record is answered. Under the Hang fault, deaf
        // without closeWhenSent, nothing more is handled.
        if (!connection->deaf || connection->closeWhenSent)
            HandleMessages(*connection);
    }
}

void TcpAdminServer::ReadTls(Connection& connection, std::span<const uint8_t> bytes) {
    SSL* ssl = connection.tls.get();
    // TLS runs over BIOs: socket bytes are written into the read BIO, and whatever OpenSSL
    // produces is pulled from the write BIO by TakeTlsOutput. Output therefore always goes through
    // this class's send queue.
    BIO_write(SSL_get_rbio(ssl), bytes.data(), static_cast<int>(bytes.size()));
    // Clearing the error queue first makes SSL_get_error describe this call only.
    ERR_clear_error();
    if (!SSL_is_init_finished(ssl)) {
        const int result = SSL_do_handshake(ssl);
        // Handshake output, including any alert, is queued even when the handshake failed or needs
        // more input.
        TakeTlsOutput(connection);
        if (result != 1) {
            if (SSL_get_error(ssl, result) == SSL_ERROR_WANT_READ)
                return;
            // The alert (if any) is on its way; nothing more will be read.
            connection.deaf = true;
            connection.closeWhenSent = true;
            Flush(connection.id);
            return;
        }
    }
    // Recorded once per connection, when the handshake first completes: the negotiated version and
    // the client certificate's subject and issuer, or empty strings when the client sent none.
    if (!connection.handshakeRecorded) {
        connection.handshakeRecorded = true;
        if (SimDevice* device = simulator_.Find(connection.mac)) {
            auto& tcp = device->received().tcp;
            ++tcp.tlsHandshakes;
            tcp.tlsVersion = SSL_get_version(ssl);
            const X509* peer = SSL_get0_peer_certificate(ssl);
            tcp.clientCertificate = peer ? NameText(X509_get_subject_name(peer)) : "";
            tcp.clientIssuer = peer ? NameText(X509_get_issuer_name(peer)) : "";
        }
    }
    uint8_t plain[16384];
    for (;;) {
        // Keeps reading until no whole record is left in the read BIO.
        const int got = SSL_read(ssl, plain, sizeof plain);
        if (got > 0) {
            connection.reader.Append(std::span<const uint8_t>(plain, static_cast<size_t>(got)));
            continue;
        }
        const int reason = SSL_get_error(ssl, got);
        TakeTlsOutput(connection);
        if (reason == SSL_ERROR_WANT_READ)
            return;
        // close-notify from the client, or a broken record: answer what was read, then end.
        connection.deaf = true;
        connection.closeWhenSent = true;
        return;
    }
}

void TcpAdminServer::HandleMessages(Connection& connection) {
    const uint64_t id = connection.id;
    TcpMessage message;
    std::string error;
    for (;;) {
        // The device is looked up again for every message; once its MAC is gone from the
        // simulator, the connection is closed.
        SimDevice* device = simulator_.Find(connection.mac);
        if (!device) {
            Close(id);
            return;
        }
        const auto result = connection.reader.Next(&message, &error);
        if (result == TcpMessageReader::Result::NeedMore)
            break;
        if (result == TcpMessageReader::Result::Error) {
            ++device->received().tcp.errors;
            device->received().tcp.lastError = error;
            Shut(connection);
            return;
        }
        // `session` lives in the Connection, so device state carries from one message to the next
        // on the same connection.
        const TcpOutcome outcome = device->HandleTcp(message, connection.session, platform::TickMs());
        // The fault is read after the device handled the message, so the message still takes
        // effect. Hang swallows the reply and all later input without closing, Close ends the
        // connection with no reply, and Split sends the reply in two timed halves.
        const TcpFault fault = device->config().faults.tcp;
        if (fault == TcpFault::Hang) {
            connection.deaf = true;
            return;
        }
        if (fault == TcpFault::Close) {
            Shut(connection);
            return;
        }
        if (outcome.reply)
            Reply(connection, *outcome.reply, fault == TcpFault::Split);
        if (outcome.close) {
            Shut(connection);
            return;
        }
    }
    // A close requested while reading, such as at a TLS close-notify, takes effect here once the
    // answers are queued.
    if (connection.closeWhenSent)
        Flush(id);
}

void TcpAdminServer::Reply(Connection& connection, std::vector<uint8_t> plain, bool split) {
    if (connection.tls) {
        ERR_clear_error();
        // Under TLS the reply becomes encrypted output, so any split is made on those bytes in
        // TakeTlsOutput, not on the plain text.
        SSL_write(connection.tls.get(), plain.data(), static_cast<int>(plain.size()));
        TakeTlsOutput(connection, split);
        return;
    }
    if (split) {
        // For example, a 115-byte reply leaves as 57 bytes at once and 58 bytes after
        // kSplitPauseMs.
        const auto half = plain.begin() + static_cast<ptrdiff_t>(plain.size() / 2);
        connection.out.push_back({std::vector<uint8_t>(plain.begin(), half), 0});
        connection.out.push_back({std::vector<uint8_t>(half, plain.end()), kSplitPauseMs});
    } else {
        connection.out.push_back({std::move(plain), 0});
    }
    Flush(connection.id);
}

void TcpAdminServer::TakeTlsOutput(Connection& connection, bool split) {
    BIO* wbio = SSL_get_wbio(connection.tls.get());
    // Sized to whatever OpenSSL has produced since the last call; zero means there is nothing to
    // send.
    std::vector<uint8_t> bytes(BIO_ctrl_pending(wbio));
    if (bytes.empty())
        return;
    BIO_read(wbio, bytes.data(), static_cast<int>(bytes.size()));
    if (split) {
        // One record, cut in the middle: the client's one receive gets only part of it.
        const auto half = bytes.begin() + static_cast<ptrdiff_t>(bytes.size() / 2);
        connection.out.push_back({std::vector<uint8_t>(bytes.begin(), half), 0});
        connection.out.push_back({std::vector<uint8_t>(half, bytes.end()), kSplitPauseMs});
    } else {
        connection.out.push_back({std::move(bytes), 0});
    }
    Flush(connection.id);
}

// Never closes at once, so the connection outlives the handler that called it.
void TcpAdminServer::Flush(uint64_t id) {
    // Sends queued chunks in order until the queue empties or the socket fills. While `pausing` is
    // set, a timer owns the next attempt, so other calls return at once and no bytes jump ahead of
    // a paused chunk.
    Connection* connection = Find(id);
    if (!connection || connection->pausing)
        return;
    while (!connection->out.empty()) {
        Chunk& chunk = connection->out.front();
        if (chunk.pauseMs > 0) {
            connection->pausing = true;
            loop_.After(chunk.pauseMs, [this, id] {
                if (Connection* waiting = Find(id)) {
                    waiting->pausing = false;
                    Flush(id);
                }
            });
            // The pause is cleared before returning, so the timer's Flush sends this chunk instead
            // of pausing again.
            chunk.pauseMs = 0;
            return;
        }
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
        const ssize_t sent = send(connection->fd, chunk.bytes.data(), chunk.bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            connection->pausing = true;
            loop_.After(kSendRetryMs, [this, id] {
                if (Connection* waiting = Find(id)) {
                    waiting->pausing = false;
                    Flush(id);
                }
            });
            return;
        }
        // Any other send error drops the unsent output and leads straight to the close below.
        if (sent < 0) {
            connection->out.clear();
            connection->deaf = true;
            connection->closeWhenSent = true;
            break;
        }
        // A partial send keeps the rest of the chunk at the front: sending 100 of 300 bytes leaves
        // 200 for the next pass.
        chunk.bytes.erase(chunk.bytes.begin(), chunk.bytes.begin() + sent);
        if (chunk.bytes.empty())
            connection->out.pop_front();
    }
    // The close waits until the queue is empty, since a pause or a full socket returns earlier.
    // `closing` ensures only one Close is ever scheduled.
    if (connection->closeWhenSent && !connection->closing) {
        connection->closing = true;
        loop_.After(0, [this, id] { Close(id); });
    }
}

void TcpAdminServer::Shut(Connection& connection) {
    connection.deaf = true;
    connection.closeWhenSent = true;
    // A close-notify is sent only after a completed handshake; before that there is no session to
    // shut down.
    if (connection.tls && SSL_is_init_finished(connection.tls.get())) {
        ERR_clear_error();
        SSL_shutdown(connection.tls.get());
        TakeTlsOutput(connection);
    }
    Flush(connection.id);
}

// Erasing destroys the Connection with its TLS object. Timers that later look this id up find
// nothing and do nothing.
void TcpAdminServer::Close(uint64_t id) {
    const auto it = connections_.find(id);
    if (it == connections_.end())
        return;
    loop_.Unwatch(it->second->fd);
    close(it->second->fd);
    connections_.erase(it);
}

}  // namespace ks::sim
