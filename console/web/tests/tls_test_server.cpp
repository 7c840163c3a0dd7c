#include "tls_test_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <stdexcept>

namespace ks::web::test {

namespace {

// One bound of ten seconds is used both for NextServed's wait and for the receive timeout on each
// accepted socket.
constexpr int kServerWaitMs = 10000;

// A verify callback that returns 1 for every chain, so a client certificate is recorded whoever
// issued it. With the "require" option, a missing certificate still fails the handshake.
int AcceptAnyClientCertificate(int, X509_STORE_CTX*) {
    return 1;
}

// The buffer is zero-filled first, so a subject without a CN yields "". Names longer than 255
// bytes are cut off.
std::string CommonName(X509* certificate) {
    char text[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, text, sizeof text);
    return text;
}

// Repeats send until all bytes are out. It gives up silently on the first error or zero return.
// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
void SendAll(int fd, const uint8_t* data, std::size_t length) {
    while (length > 0) {
        ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

// Blocks until the client closes or the bounded wait ends.
void WaitForClose(SSL* ssl) {
    // Each SSL_read is bounded by the socket's SO_RCVTIMEO, so the loop also ends on a timeout or
    // any read error.
    uint8_t scratch[256];
    while (SSL_read(ssl, scratch, sizeof scratch) > 0) {
    }
}

}  // namespace

// Everything Run reads is set up before the thread starts at the end of the constructor.
TlsTestServer::TlsTestServer(TlsServerOptions options) : options_(std::move(options)) {
    // OpenSSL's socket writes may meet a client that has already gone (session tickets after a quick reset).
    signal(SIGPIPE, SIG_IGN);
    context_ = SSL_CTX_new(TLS_server_method());
    if (!context_ || SSL_CTX_use_certificate(context_, options_.identity->certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context_, options_.identity->key.get()) != 1) {
        throw std::runtime_error("server context");
    }
    if (options_.maxVersion != 0) {
        SSL_CTX_set_max_proto_version(context_, options_.maxVersion);
    }
    if (!options_.sessionTickets) {
        // With zero tickets the server sends no TLS 1.3 session tickets after the handshake.
        SSL_CTX_set_num_tickets(context_, 0);
    }
    if (options_.requestClientCertificate || options_.requireClientCertificate) {
        int mode =
            SSL_VERIFY_PEER | (options_.requireClientCertificate ? SSL_VERIFY_FAIL_IF_NO_PEER_CERT : 0);
        // SSL_VERIFY_PEER alone asks for a certificate but accepts a client that sends none;
        // adding FAIL_IF_NO_PEER_CERT makes a missing one end the handshake.
        SSL_CTX_set_verify(context_, mode, AcceptAnyClientCertificate);
        STACK_OF(X509_NAME)* names = sk_X509_NAME_new_null();
        for (const Identity* issuer : options_.acceptedIssuers) {
            sk_X509_NAME_push(names, X509_NAME_dup(X509_get_subject_name(issuer->certificate.get())));
        }
        // The context takes ownership of `names`; these subject names are what the server
        // advertises as acceptable CAs in its certificate request.
        SSL_CTX_set_client_CA_list(context_, names);
    }

    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // `sin_port` stays zero, so bind lets the kernel pick a free port; getsockname then writes the
    // chosen one back into `address`.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(wakeup_, O_CLOEXEC) != 0) {
        throw std::runtime_error("server socket");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
}

TlsTestServer::~TlsTestServer() {
    (void)!write(wakeup_[1], "x", 1);
    // Blocks until Run sees the wakeup byte. A connection being served when the byte arrives is
    // finished first, so this can take up to the receive timeout.
    thread_.join();
    close(listener_);
    close(wakeup_[0]);
    close(wakeup_[1]);
    SSL_CTX_free(context_);
}

std::optional<ServedConnection> TlsTestServer::NextServed() {
    std::unique_lock lock(mutex_);
    // Returns nullopt after ten seconds without a finished connection. Otherwise it removes the
    // oldest result, so results come back in the order connections ended.
    if (!changed_.wait_for(lock, std::chrono::milliseconds(kServerWaitMs),
                           [this] { return !served_.empty(); })) {
        return std::nullopt;
    }
    ServedConnection next = served_.front();
    served_.erase(served_.begin());
    return next;
}

void TlsTestServer::Run() {
    for (;;) {
        pollfd entries[2] = {{listener_, POLLIN, 0}, {wakeup_[0], POLLIN, 0}};
        // The wakeup pipe is checked on every return from poll, even when a connection is also
        // pending, so shutdown takes precedence over accepting.
        if (poll(entries, 2, -1) < 0 || (entries[1].revents & POLLIN) != 0) {
            return;
        }
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // Bounds every blocking read in Serve, including the handshake, at ten seconds, so a
        // silent client cannot keep the worker from reaching the next poll.
        timeval wait{kServerWaitMs / 1000, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ServedConnection served = Serve(fd);
        close(fd);
        std::lock_guard lock(mutex_);
        served_.push_back(std::move(served));
        changed_.notify_all();
    }
}

ServedConnection TlsTestServer::Serve(int fd) {
    ServedConnection served;
    // NoHandshake never starts TLS: it only drains raw bytes until the client closes or the
    // timeout ends, and the result keeps handshakeDone false.
    if (options_.behaviour == ServerBehaviour::NoHandshake) {
        uint8_t scratch[4096];
        while (recv(fd, scratch, sizeof scratch, 0) > 0) {
        }
        return served;
    }
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, fd);
    // A failed handshake is reported with handshakeDone false. The error queue is cleared so it
    // cannot leak into the next connection on this thread.
    if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        ERR_clear_error();
        return served;
    }
    served.handshakeDone = true;
    if (X509* client = SSL_get1_peer_certificate(ssl)) {
        served.clientSubject = CommonName(client);
        X509_free(client);
    }
    uint8_t message[64];
    // Only the first SSL_read is kept, at most 64 bytes; a longer first message is recorded
    // truncated.
    int length = SSL_read(ssl, message, sizeof message);
    if (length > 0) {
        served.message.assign(message, message + length);
    }

    switch (options_.behaviour) {
        case ServerBehaviour::Reply:
            if (!options_.reply.empty()) {
                SSL_write(ssl, options_.reply.data(), static_cast<int>(options_.reply.size()));
            }
            break;
        case ServerBehaviour::SplitReply: {
            // The record goes to memory and then out in two pieces.
            BIO* record = BIO_new(BIO_s_mem());
            // The SSL object takes ownership of `record`. From here on its output goes into memory
            // instead of the socket, so the encrypted record can be sent by hand.
            SSL_set0_wbio(ssl, record);
            SSL_write(ssl, options_.reply.data(), static_cast<int>(options_.reply.size()));
            char* bytes = nullptr;
            long total = BIO_get_mem_data(record, &bytes);
            int one = 1;
            // Turning off Nagle's algorithm makes the first half leave as its own segment instead
            // of waiting to merge with the second.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // For a 51-byte record, `half` is 25: 25 bytes go first, then after the pause the
            // remaining 26.
            auto half = static_cast<std::size_t>(total / 2);
            SendAll(fd, reinterpret_cast<uint8_t*>(bytes), half);
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            SendAll(fd, reinterpret_cast<uint8_t*>(bytes) + half, static_cast<std::size_t>(total) - half);
            (void)BIO_reset(record);
            break;
        }
        case ServerBehaviour::CloseWithoutReply:
            // Sends close-notify without any reply data; the client's own close is then awaited
            // like in the other cases.
            SSL_shutdown(ssl);
            break;
        case ServerBehaviour::SilentAfterMessage:
        case ServerBehaviour::NoHandshake:
            break;
    }
    WaitForClose(ssl);
    // True only when the client's close-notify alert was read during WaitForClose; a bare TCP
    // close or a timeout leaves it false.
    served.closeNotify = (SSL_get_shutdown(ssl) & SSL_RECEIVED_SHUTDOWN) != 0;
    SSL_free(ssl);
    ERR_clear_error();
    return served;
}

}  // namespace ks::web::test
