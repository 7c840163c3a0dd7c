#include "web/secure_admin_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "certificate_store.h"
#include "platform/folders.h"

namespace ks::web {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array<uint8_t, 8> kQueryMessage{0x05, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr std::array<uint8_t, 8> kResetMessage{0x0D, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr const char* kClientSubject = "KSPlus";
// Room for the largest record: header, maximum message and trailer.
constexpr std::size_t kRecordBufferSize = SSL3_RT_HEADER_LENGTH + SSL3_RT_MAX_ENCRYPTED_LENGTH;

struct SslCtxFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct AddrinfoFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

class Socket {
  public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Socket() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int Fd() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

int MillisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// Waits for `events` on the socket until the deadline; false on time-out or error.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        int ready = poll(&entry, 1, MillisecondsLeft(deadline));
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

// The first IPv4 address of the name, connected on a non-blocking socket within the time-out.
Socket Connect(const std::string& address, uint16_t port, std::chrono::milliseconds timeout) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return {};
    }
    std::unique_ptr<addrinfo, AddrinfoFree> list(found);
    sockaddr_in target{};
    std::memcpy(&target, list->ai_addr, sizeof target);
    target.sin_port = htons(port);

    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.Valid()) {
        return {};
    }
    if (connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
        return socket;
    }
    if (errno != EINPROGRESS || !WaitFor(socket.Fd(), POLLOUT, Clock::now() + timeout)) {
        return {};
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(socket.Fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        return {};
    }
    return socket;
}

bool IsAddressLiteral(const std::string& address) {
    in6_addr scratch{};
    return inet_pton(AF_INET, address.c_str(), &scratch) == 1 ||
           inet_pton(AF_INET6, address.c_str(), &scratch) == 1;
}

// Called when the device asks for a client certificate: one offered already stands; otherwise one that the
// device's issuer list accepts, or none.
int ChooseClientCertificate(SSL* ssl, void* store) {
    if (SSL_get_certificate(ssl) == nullptr) {
        static_cast<const detail::CertificateStore*>(store)->UseForIssuers(ssl, SSL_get_client_CA_list(ssl));
    }
    return 1;
}

// One TLS connection whose records travel through memory, so that every send and receive on the socket is
// ours: the reply is received exactly once.
class Connection {
  public:
    Connection(Socket socket, std::unique_ptr<SSL, SslFree> ssl, BIO* incoming, BIO* outgoing)
        : socket_(std::move(socket)), ssl_(std::move(ssl)), incoming_(incoming), outgoing_(outgoing) {}

    bool Handshake(Clock::time_point deadline) {
        for (;;) {
            ERR_clear_error();
            int result = SSL_do_handshake(ssl_.get());
            int error = SSL_get_error(ssl_.get(), result);
            // Also the alert that a failing handshake leaves, so that the device learns why.
            if (!SendPending(deadline) || result == 1) {
                return result == 1;
            }
            if (error != SSL_ERROR_WANT_READ || ReceiveOnce(deadline) <= 0) {
                return false;
            }
        }
    }

    bool SendMessage(const std::array<uint8_t, 8>& message, Clock::time_point deadline) {
        ERR_clear_error();
        return SSL_write(ssl_.get(), message.data(), static_cast<int>(message.size())) ==
                   static_cast<int>(message.size()) &&
               SendPending(deadline);
    }

    // The reply: one receive and one decryption. Receives that carry only whole records other than data (the
    // session tickets a TLS 1.3 server sends after the handshake) are not the reply and do not count.
    std::size_t ReadReply(uint8_t* buffer, std::size_t size, Clock::time_point deadline) {
        std::vector<uint8_t> plain(kRecordBufferSize);
        for (;;) {
            if (ReceiveOnce(deadline) <= 0) {
                return 0;
            }
            ERR_clear_error();
            int result = SSL_read(ssl_.get(), plain.data(), static_cast<int>(plain.size()));
            if (result > 0) {
                std::size_t length = std::min(static_cast<std::size_t>(result), size);
                std::copy_n(plain.begin(), length, buffer);
                return static_cast<std::size_t>(result);
            }
            bool nothingLeft = SSL_has_pending(ssl_.get()) == 0 && BIO_ctrl_pending(incoming_) == 0;
            if (SSL_get_error(ssl_.get(), result) != SSL_ERROR_WANT_READ || !nothingLeft) {
                return 0;
            }
        }
    }

    // close-notify, sent as far as the socket takes it at once.
    void Shutdown() {
        ERR_clear_error();
        SSL_shutdown(ssl_.get());
        SendPending(Clock::now());
    }

  private:
    bool SendPending(Clock::time_point deadline) {
        std::array<uint8_t, 16384> chunk;
        while (BIO_ctrl_pending(outgoing_) > 0) {
            int length = BIO_read(outgoing_, chunk.data(), static_cast<int>(chunk.size()));
            if (length <= 0) {
                return false;
            }
            for (int sent = 0; sent < length;) {
                ssize_t n = send(socket_.Fd(), chunk.data() + sent, static_cast<std::size_t>(length - sent),
                                 MSG_NOSIGNAL);
                if (n > 0) {
                    sent += static_cast<int>(n);
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else if (n < 0 && errno == EAGAIN) {
                    if (!WaitFor(socket_.Fd(), POLLOUT, deadline)) {
                        return false;
                    }
                } else {
                    return false;
                }
            }
        }
        return true;
    }

    // One receive into the record layer: the byte count, 0 when the device closed, -1 on error or time-out.
    ssize_t ReceiveOnce(Clock::time_point deadline) {
        std::vector<uint8_t> bytes(kRecordBufferSize);
        for (;;) {
            if (!WaitFor(socket_.Fd(), POLLIN, deadline)) {
                return -1;
            }
            ssize_t n = recv(socket_.Fd(), bytes.data(), bytes.size(), 0);
            if (n > 0) {
                return BIO_write(incoming_, bytes.data(), static_cast<int>(n)) == n ? n : -1;
            }
            if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                return n == 0 ? 0 : -1;
            }
        }
    }

    Socket socket_;
    std::unique_ptr<SSL, SslFree> ssl_;
    BIO* incoming_;  // owned by ssl_
    BIO* outgoing_;  // owned by ssl_
};

// Everything one operation holds; released in reverse order when it ends, on every path.
struct Session {
    detail::CertificateStore store;
    std::unique_ptr<SSL_CTX, SslCtxFree> context;
    std::unique_ptr<Connection> connection;
};

// The common start of both operations: store, credentials, connection and handshake.
bool Start(const SecureAdminOptions& options, const std::string& address, Session& session) {
    auto folder =
        options.certificateFolder.empty() ? platform::ConfigFolder() / "certs" : options.certificateFolder;
    session.store = detail::CertificateStore::Open(folder);

    session.context.reset(SSL_CTX_new(TLS_client_method()));
    SSL_CTX* context = session.context.get();
    if (!context || SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1) {
        return false;
    }
    // Devices carry self-signed certificates: the device's certificate is received but gates nothing.
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_cert_cb(context, ChooseClientCertificate, &session.store);

    std::unique_ptr<SSL, SslFree> ssl(SSL_new(context));
    BIO* incoming = BIO_new(BIO_s_mem());
    BIO* outgoing = BIO_new(BIO_s_mem());
    if (!ssl || !incoming || !outgoing) {
        BIO_free(incoming);
        BIO_free(outgoing);
        return false;
    }
    SSL_set_bio(ssl.get(), incoming, outgoing);
    SSL_set_connect_state(ssl.get());
    if (!IsAddressLiteral(address)) {
        SSL_set_tlsext_host_name(ssl.get(), address.c_str());
    }
    session.store.UseBySubject(ssl.get(), kClientSubject);

    Socket socket = Connect(address, options.port, options.connectTimeout);
    if (!socket.Valid()) {
        return false;
    }
    session.connection = std::make_unique<Connection>(std::move(socket), std::move(ssl), incoming, outgoing);
    return session.connection->Handshake(Clock::now() + options.replyTimeout);
}

}  // namespace

SecureAdminClient::SecureAdminClient(SecureAdminOptions options) : options_(std::move(options)) {}

int SecureAdminClient::SecureQuery(const std::string& address, uint8_t* buffer, std::size_t size) const {
    Session session;
    if (!Start(options_, address, session)) {
        return 0;
    }
    Connection& connection = *session.connection;
    auto deadline = Clock::now() + options_.replyTimeout;
    if (!connection.SendMessage(kQueryMessage, deadline) ||
        connection.ReadReply(buffer, size, deadline) == 0) {
        return 0;
    }
    connection.Shutdown();
    return 1;
}

int SecureAdminClient::SecureReset(const std::string& address) const {
    Session session;
    if (!Start(options_, address, session) ||
        !session.connection->SendMessage(kResetMessage, Clock::now() + options_.replyTimeout)) {
        return 0;
    }
    session.connection->Shutdown();
    return 1;
}

}  // namespace ks::web
