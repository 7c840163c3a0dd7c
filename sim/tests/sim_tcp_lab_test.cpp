// The devices' boot loader over a raw socket and their TCP admin port (plain and TLS) over real sockets,
// from the lab's host namespace, with a minimal client of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "boot_loader.h"
#include "image.h"
#include "kslab/lab.h"
#include "wire.h"

namespace ks::sim {
namespace {

using labtest::Lab;
using nlohmann::json;

// The four plant devices by role: plain, secured with security 4, secured with a request for a
// client certificate, and one in its boot loader, which has no lab address.
const char* kPlain = "00:C0:4E:07:00:01";
const char* kSecured = "00:C0:4E:1D:00:02";
const char* kAsksCertificate = "00:C0:4E:25:00:03";
const char* kLoader = "00:C0:4E:20:00:04";
const char* kIssuer = "/O=Norvane/CN=Kestrava Test CA";

const char* kPlant = R"({"devices": [
    {"mac": "00:C0:4E:07:00:01", "software": "Ravelink 3.07 05/12", "security": 0, "variant": 1,
     "tcp_reset_before_load": 1, "lab_address": "198.18.1.10",
     "ip": {"address": "198.18.1.10", "mask": "255.255.255.0", "gateway": "198.18.1.1"}},
    {"mac": "00:C0:4E:1D:00:02", "software": "Ravelink 3.09 11/13", "security": 4, "lab_address": "198.18.1.11",
     "ip": {"address": "198.18.1.11", "mask": "255.255.255.0", "gateway": "198.18.1.1"}},
    {"mac": "00:C0:4E:25:00:03", "security": 12, "lab_address": "198.18.1.12",
     "tls": {"client_certificate": "request", "client_issuers": ["/O=Norvane/CN=Kestrava Test CA"]}},
    {"mac": "00:C0:4E:20:00:04", "status": "boot_loader", "app_type": "none", "boot_loader_wait_ms": 0}]})";
const char* kOffice = R"({"devices": [{"mac": "00:C0:4E:09:00:05", "lab_address": "198.18.2.10"}]})";

// Builds an 8-byte header followed by the data. The header holds the command, the sequence, the
// total length including the header as 16 bits little-endian, and `value` as 32 bits
// little-endian. For example, Message(5, 1, 0) gives {5, 1, 8, 0, 0, 0, 0, 0}.
std::vector<uint8_t> Message(uint8_t command, uint8_t sequence, uint32_t value,
                             const std::vector<uint8_t>& data = {}) {
    const size_t length = 8 + data.size();
    std::vector<uint8_t> bytes{command,
                               sequence,
                               static_cast<uint8_t>(length),
                               static_cast<uint8_t>(length >> 8),
                               static_cast<uint8_t>(value),
                               static_cast<uint8_t>(value >> 8),
                               static_cast<uint8_t>(value >> 16),
                               static_cast<uint8_t>(value >> 24)};
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// The query and reset messages both carry sequence 1, value 0 and no data.
const std::vector<uint8_t> kQuery = Message(5, 1, 0);
const std::vector<uint8_t> kReset = Message(13, 1, 0);

// A TCP connection to a device's admin port. Make it inside the host namespace.
class Tcp {
  public:
    // Waits up to `timeoutMs` for the connect.
    Tcp(const std::string& address, int timeoutMs = 3000) {
        // The socket is non-blocking so that the connect can be bounded by poll and `timeoutMs`.
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(4606);
        inet_pton(AF_INET, address.c_str(), &remote.sin_addr);
        // An immediate failure leaves connected_ false; the destructor still closes fd_.
        if (connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 && errno != EINPROGRESS)
            return;
        pollfd entry{fd_, POLLOUT, 0};
        int failure = 0;
        socklen_t length = sizeof failure;
        // POLLOUT marks the end of the connect whether it worked or not; SO_ERROR tells which.
        connected_ = poll(&entry, 1, timeoutMs) == 1 &&
                     getsockopt(fd_, SOL_SOCKET, SO_ERROR, &failure, &length) == 0 && failure == 0;
        // Sends block from here on; receives wait in poll first.
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    }
    ~Tcp() {
        if (fd_ >= 0)
            close(fd_);
    }
    bool connected() const { return connected_; }
    int fd() const { return fd_; }

    void Send(const std::vector<uint8_t>& bytes) {
        // MSG_NOSIGNAL turns a send on a closed connection into an error instead of a SIGPIPE that
        // would end the test. The ASSERT returns only from Send.
        ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // One receive: the bytes, empty when the device closed, nullopt when nothing came within `timeoutMs`.
    std::optional<std::vector<uint8_t>> ReceiveOnce(int timeoutMs = 3000) {
        pollfd entry{fd_, POLLIN, 0};
        if (poll(&entry, 1, timeoutMs) != 1)
            return std::nullopt;
        // Reads at most 64 KiB. A recv error and an orderly close both come back as empty.
        std::vector<uint8_t> bytes(65536);
        const ssize_t got = recv(fd_, bytes.data(), bytes.size(), 0);
        bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return bytes;
    }
    // Everything until the device closes or `timeoutMs` pass without a byte.
    std::vector<uint8_t> ReceiveAll(int timeoutMs = 1000) {
        // Stops on an empty receive (closed) or on nullopt (silence for `timeoutMs`).
        std::vector<uint8_t> all;
        while (auto bytes = ReceiveOnce(timeoutMs)) {
            if (bytes->empty())
                break;
            all.insert(all.end(), bytes->begin(), bytes->end());
        }
        return all;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
};

// Deleters that let unique_ptr free OpenSSL objects.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};

// TLS over a Tcp connection through memory BIOs, so the test sees each receive as the device sent it.
class TlsClient {
  public:
    explicit TlsClient(Tcp& tcp, SSL_CTX* context) : tcp_(tcp), ssl_(SSL_new(context)) {
        // SSL_set_bio hands both memory BIOs to the SSL object. Outgoing records collect in the
        // write BIO until Flush sends them, and received bytes are fed into the read BIO.
        SSL_set_bio(ssl_.get(), BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
        SSL_set_connect_state(ssl_.get());
    }
    SSL* ssl() { return ssl_.get(); }

    // In each round, whatever the handshake produced is sent first. If OpenSSL then wants input,
    // one TCP receive is fed to it. Anything else, a closed connection, a timeout or 20 rounds all
    // count as failure.
    bool Handshake() {
        for (int round = 0; round < 20; ++round) {
            const int result = SSL_do_handshake(ssl_.get());
            Flush();
            if (result == 1)
                return true;
            if (SSL_get_error(ssl_.get(), result) != SSL_ERROR_WANT_READ)
                return false;
            auto bytes = tcp_.ReceiveOnce();
            if (!bytes || bytes->empty())
                return false;
            BIO_write(SSL_get_rbio(ssl_.get()), bytes->data(), static_cast<int>(bytes->size()));
        }
        return false;
    }
    // SSL_write encrypts into the write BIO; Flush then puts the record on the socket.
    void Write(const std::vector<uint8_t>& plain) {
        SSL_write(ssl_.get(), plain.data(), static_cast<int>(plain.size()));
        Flush();
    }
    void Shutdown() {
        // Queues a close_notify alert, and Flush sends it.
        SSL_shutdown(ssl_.get());
        Flush();
    }
    // One receive, then whatever decrypts from what has arrived so far (empty when no whole record has).
    std::optional<std::vector<uint8_t>> ReceiveOnce(int timeoutMs = 3000) {
        auto bytes = tcp_.ReceiveOnce(timeoutMs);
        if (!bytes || bytes->empty())
            return std::nullopt;
        BIO_write(SSL_get_rbio(ssl_.get()), bytes->data(), static_cast<int>(bytes->size()));
        // 16384 bytes is the largest plaintext a single TLS record carries.
        std::vector<uint8_t> plain(16384);
        // SSL_read yields nothing when only part of a record has arrived or the records carry no
        // application data, so the result is empty rather than an error.
        const int got = SSL_read(ssl_.get(), plain.data(), static_cast<int>(plain.size()));
        plain.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return plain;
    }
    // The reply, over as many receives as it takes.
    std::vector<uint8_t> Reply() {
        // Tries up to 10 receives and skips the empty ones, returning the first plaintext that
        // appears; silence or a close gives an empty reply.
        for (int round = 0; round < 10; ++round) {
            auto plain = ReceiveOnce();
            if (!plain)
                break;
            if (!plain->empty())
                return *plain;
        }
        return {};
    }

  private:
    void Flush() {
        BIO* out = SSL_get_wbio(ssl_.get());
        // BIO_ctrl_pending is the number of bytes waiting in the write BIO; none means nothing is
        // sent.
        std::vector<uint8_t> bytes(BIO_ctrl_pending(out));
        if (!bytes.empty()) {
            BIO_read(out, bytes.data(), static_cast<int>(bytes.size()));
            tcp_.Send(bytes);
        }
    }

    struct SslFree {
        void operator()(SSL* ssl) const { SSL_free(ssl); }
    };
    Tcp& tcp_;
    std::unique_ptr<SSL, SslFree> ssl_;
};

std::unique_ptr<SSL_CTX, ContextFree> ClientContext(int maxVersion = 0) {
    std::unique_ptr<SSL_CTX, ContextFree> context(SSL_CTX_new(TLS_client_method()));
    // Peer verification is off because the devices present fresh self-signed certificates. A
    // maxVersion of 0 leaves OpenSSL's default ceiling.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    if (maxVersion)
        SSL_CTX_set_max_proto_version(context.get(), maxVersion);
    return context;
}

// A self-signed client certificate "/O=Norvane/CN=KSPlus" with its key, put into `context`.
void UseClientCertificate(SSL_CTX* context) {
    // A P-256 key and a certificate valid from an hour before now to an hour after. The issuer
    // name is set to the subject, which makes it self-signed. The ASSERTs return only from this
    // function.
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, CertificateFree> certificate(X509_new());
    X509_set_version(certificate.get(), X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 7);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Norvane"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("KSPlus"), -1,
                               -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    X509_set_pubkey(certificate.get(), key.get());
    ASSERT_GT(X509_sign(certificate.get(), key.get(), EVP_sha256()), 0);
    ASSERT_EQ(SSL_CTX_use_certificate(context, certificate.get()), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey(context, key.get()), 1);
}

// A linear congruential sequence whose bytes come from bits 16 to 23 of each state, so any size
// and seed give a repeatable pattern.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245 + 12345;
        bytes[i] = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

// Two hex digits per byte; a trailing odd digit is ignored.
std::vector<uint8_t> FromHex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

class SimTcpLab : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto reason = labtest::LabSkipReason(); !reason.empty())
            GTEST_SKIP() << reason;
        std::string error;
        ASSERT_TRUE(lab.Start({kPlant, kOffice}, &error)) << error;
    }

    json Ask(size_t segment, const json& request) {
        json reply = lab.Control(segment, request);
        EXPECT_EQ(reply["ok"], true) << request << " → " << reply;
        return reply;
    }
    // Fetches what the segment-0 device with this MAC has logged.
    json Received(const char* mac) { return Ask(0, {{"op", "received"}, {"mac", mac}}); }
    // Replaces only the listed faults on a segment-0 device.
    void SetFaults(const char* mac, const json& faults) {
        Ask(0, {{"op", "set"}, {"mac", mac}, {"device", {{"faults", faults}}}});
    }

    static labtest::LabOptions SimulatorsOnly() {
        labtest::LabOptions options;
        options.startDriver = false;
        return options;
    }

    Lab lab{SimulatorsOnly()};
};

// The 115-byte reply begins with the address and then the gateway. The mask sits at bytes 12 to
// 15, the NUL-terminated software text from byte 24, and the MAC at bytes 88 to 93. Its last byte
// equals the device's security: 0 here and 4 for the secured device.
TEST_F(SimTcpLab, QueryOverTcpFromTheHostNamespaceOnEverySegment) {
    lab.RunInHost([&] {
        Tcp tcp("198.18.1.10");
        ASSERT_TRUE(tcp.connected());
        tcp.Send(kQuery);
        const auto reply = tcp.ReceiveAll();
        ASSERT_EQ(reply.size(), 115u);
        EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.begin() + 8),
                  (std::vector<uint8_t>{198, 18, 1, 10, 198, 18, 1, 1}));
        EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 12, reply.begin() + 16),
                  (std::vector<uint8_t>{255, 255, 255, 0}));
        // Building the string from byte 24 relies on a NUL within the reply.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&reply[24])), "Ravelink 3.07 05/12");
        EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 88, reply.begin() + 94),
                  (std::vector<uint8_t>{0x00, 0xC0, 0x4E, 0x07, 0x00, 0x01}));
        EXPECT_EQ(reply[100], 1);
        EXPECT_EQ(reply[111], 1);
        EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 112, reply.end()), (std::vector<uint8_t>{2, 1, 0}));

        Tcp office("198.18.2.10");
        ASSERT_TRUE(office.connected());
        office.Send(kQuery);
        EXPECT_EQ(office.ReceiveAll().size(), 115u);
    });
    // The office query is logged by its own device, so the plain device counts one connection and
    // one query.
    const json received = Received(kPlain)["received"]["tcp"];
    EXPECT_EQ(received["connections"], 1);
    EXPECT_EQ(received["queries"], 1);
}

// The stored address is changed to .40 before the reset. After the restart the device still
// answers at its lab address .10, but the query reports the stored settings, so byte 3 is 40. Its
// log then shows it running its boot loader.
TEST_F(SimTcpLab, ResetOverTcpRestartsTheDevice) {
    Ask(0, {{"op", "set"},
            {"mac", kPlain},
            {"device", {{"ip", {{"address", "198.18.1.40"}}}, {"boot_loader_wait_ms", 0}}}});
    lab.RunInHost([&] {
        Tcp tcp("198.18.1.10");
        ASSERT_TRUE(tcp.connected());
        tcp.Send(kReset);
        const auto end = tcp.ReceiveOnce();
        ASSERT_TRUE(end);
        EXPECT_TRUE(end->empty());  // the device restarts: the connection ends without a word

        // It keeps listening where the lab put it, and now reports the settings it stored.
        Tcp again("198.18.1.10");
        ASSERT_TRUE(again.connected());
        again.Send(kQuery);
        const auto reply = again.ReceiveAll();
        ASSERT_EQ(reply.size(), 115u);
        EXPECT_EQ(reply[3], 40);
    });
    const json received = Received(kPlain);
    EXPECT_EQ(received["received"]["tcp"]["resets"], 1);
    EXPECT_EQ(received["running"], "boot_loader");
}

// Loads images in 1400-byte chunks with the offset as the value, then sends goto (command 3) with
// the next sequence. An empty image sends no loads and goto sequence 0. 1401 bytes take 2 loads.
// 307200 bytes take 220 loads (219 full and one of 600), and the goto sequence is 220 % 256.
TEST_F(SimTcpLab, LoadAndGotoAssembleTheImage) {
    struct Case {
        size_t size;
        size_t messages;
    };
    for (const Case c : {Case{0, 0}, Case{1401, 2}, Case{300 * 1024, 220}}) {
        SCOPED_TRACE(c.size);
        const auto image = Pattern(c.size, static_cast<uint32_t>(c.size));
        lab.RunInHost([&] {
            Tcp tcp("198.18.1.10");
            ASSERT_TRUE(tcp.connected());
            uint8_t sequence = 0;
            for (size_t offset = 0; offset < image.size(); offset += 1400) {
                const size_t n = std::min<size_t>(1400, image.size() - offset);
                // The uint8_t sequence wraps from 255 to 0, matching the goto_sequence check
                // modulo 256.
                tcp.Send(Message(1, sequence++, static_cast<uint32_t>(offset),
                                 std::vector<uint8_t>(image.begin() + static_cast<ptrdiff_t>(offset),
                                                      image.begin() + static_cast<ptrdiff_t>(offset + n))));
            }
            tcp.Send(Message(3, sequence, 0));
            // The device closes once it has read everything up to our end.
            shutdown(tcp.fd(), SHUT_WR);
            const auto end = tcp.ReceiveOnce(5000);
            ASSERT_TRUE(end);
            EXPECT_TRUE(end->empty());
        });
        const json received = Received(kPlain)["received"]["tcp"];
        EXPECT_EQ(received["load_messages"], c.messages);
        EXPECT_EQ(received["sequence_errors"], 0);
        EXPECT_EQ(received["offset_errors"], 0);
        EXPECT_EQ(received["goto_sequence"], c.messages % 256);

        const std::string file = std::string(testing::TempDir()) + "/tcp-image.bin";
        // Reads the assembled image back through the control channel both as hex and as a file, to
        // check its size, its digest and every byte.
        const json read =
            Ask(0, {{"op", "image"}, {"mac", kPlain}, {"source", "tcp"}, {"hex", true}, {"file", file}});
        EXPECT_EQ(read["size"], c.size);
        EXPECT_EQ(read["sha256"], Sha256Hex(image));
        EXPECT_EQ(FromHex(read["hex"]), image);
        std::ifstream dumped(file, std::ios::binary);
        EXPECT_EQ(
            std::vector<uint8_t>((std::istreambuf_iterator<char>(dumped)), std::istreambuf_iterator<char>()),
            image);
        // Removing the dump means the next case can only pass on its own file.
        std::remove(file.c_str());
    }
}

TEST_F(SimTcpLab, SecuredDeviceAnswersInsideTlsOnly) {
    auto context = ClientContext();
    lab.RunInHost([&] {
        Tcp tcp("198.18.1.11");
        ASSERT_TRUE(tcp.connected());
        TlsClient tls(tcp, context.get());
        ASSERT_TRUE(tls.Handshake());
        // The device's certificate is a fresh self-signed one.
        X509* certificate = SSL_get1_peer_certificate(tls.ssl());
        ASSERT_TRUE(certificate);
        EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(certificate), X509_get_issuer_name(certificate)), 0);
        X509_free(certificate);
        tls.Write(kQuery);
        const auto reply = tls.Reply();
        ASSERT_EQ(reply.size(), 115u);
        EXPECT_EQ(reply[3], 11);
        EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 112, reply.end()), (std::vector<uint8_t>{2, 1, 4}));

        // The plain message is no TLS handshake: nothing comes back but the end.
        Tcp plain("198.18.1.11");
        ASSERT_TRUE(plain.connected());
        plain.Send(kQuery);
        const auto answer = plain.ReceiveAll();
        EXPECT_LT(answer.size(), 115u);
        EXPECT_TRUE(answer.empty() || answer[0] == 0x15);  // at most an alert record

        // The secure reset: the message, then close-notify.
        Tcp second("198.18.1.11");
        ASSERT_TRUE(second.connected());
        TlsClient reset(second, context.get());
        ASSERT_TRUE(reset.Handshake());
        reset.Write(kReset);
        reset.Shutdown();
        // The device restarts: after its session tickets (TLS 1.3) the connection ends.
        bool closed = false;
        // Up to 10 receives. Session tickets arrive as data and timeouts give nullopt; only an
        // empty receive means closed.
        for (int round = 0; round < 10 && !closed; ++round) {
            const auto bytes = second.ReceiveOnce();
            closed = bytes && bytes->empty();
        }
        EXPECT_TRUE(closed);
    });
    const json received = Received(kSecured)["received"]["tcp"];
    EXPECT_EQ(received["tls_handshakes"], 2);
    EXPECT_EQ(received["queries"], 1);
    EXPECT_EQ(received["resets"], 1);
    EXPECT_EQ(received["client_certificate"], "");
}

// Under both TLS 1.2 and TLS 1.3, the list of issuer names the device sends must be exactly the
// configured issuer. The log keeps the last connection: TLS 1.3, with subject and issuer both the
// self-signed name.
TEST_F(SimTcpLab, ClientCertificateRequestNamesTheIssuers) {
    lab.RunInHost([&] {
        // TLS 1.2 and 1.3 carry the names differently; both must arrive.
        for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
            auto context = ClientContext(version);
            UseClientCertificate(context.get());
            Tcp tcp("198.18.1.12");
            ASSERT_TRUE(tcp.connected());
            TlsClient tls(tcp, context.get());
            ASSERT_TRUE(tls.Handshake());
            tls.Write(kQuery);
            EXPECT_EQ(tls.Reply().size(), 115u);
            std::vector<std::string> heard;
            const auto* names = SSL_get0_peer_CA_list(tls.ssl());
            for (int i = 0; i < sk_X509_NAME_num(names); ++i) {
                char text[256];
                // X509_NAME_oneline writes the slash form in which the issuer is configured.
                X509_NAME_oneline(sk_X509_NAME_value(names, i), text, sizeof text);
                heard.push_back(text);
            }
            EXPECT_EQ(heard, std::vector<std::string>{kIssuer}) << version;
        }
    });
    const json received = Received(kAsksCertificate)["received"]["tcp"];
    EXPECT_EQ(received["client_certificate"], "/O=Norvane/CN=KSPlus");
    EXPECT_EQ(received["client_issuer"], "/O=Norvane/CN=KSPlus");
    EXPECT_EQ(received["tls_version"], "TLSv1.3");

    // Required and missing: the handshake fails.
    Ask(0, {{"op", "set"},
            {"mac", kAsksCertificate},
            {"device", {{"tls", {{"client_certificate", "require"}}}}}});
    lab.RunInHost([&] {
        auto context = ClientContext(TLS1_2_VERSION);
        Tcp tcp("198.18.1.12");
        ASSERT_TRUE(tcp.connected());
        TlsClient tls(tcp, context.get());
        // Now that a certificate is required and this context has none, the handshake must fail.
        EXPECT_FALSE(tls.Handshake());
    });
}

// Each fault setting takes effect on the next connection. With split, the reply comes as 57 bytes
// and then 58. With hang, nothing arrives within 500 ms. With close, the device reads the query
// and closes. tcp_reply_size 300 makes the reply 300 bytes. With no_answer, the connect itself
// times out. The no_answer setting sends no query, so four are counted.
TEST_F(SimTcpLab, TcpKnobs) {
    lab.RunInHost([&] {
        // split: one receive gets part of the reply, the rest follows.
        Ask(0, {{"op", "set"}, {"mac", kPlain}, {"device", {{"faults", {{"tcp", "split"}}}}}});
        {
            Tcp tcp("198.18.1.10");
            ASSERT_TRUE(tcp.connected());
            tcp.Send(kQuery);
            const auto first = tcp.ReceiveOnce();
            ASSERT_TRUE(first);
            EXPECT_EQ(first->size(), 57u);
            EXPECT_EQ(first->size() + tcp.ReceiveAll().size(), 115u);
        }
        // hang: the connection stays open, no reply.
        SetFaults(kPlain, {{"tcp", "hang"}});
        {
            Tcp tcp("198.18.1.10");
            ASSERT_TRUE(tcp.connected());
            tcp.Send(kQuery);
            EXPECT_FALSE(tcp.ReceiveOnce(500));
        }
        // close: the device reads the message and closes without answering.
        SetFaults(kPlain, {{"tcp", "close"}});
        {
            Tcp tcp("198.18.1.10");
            ASSERT_TRUE(tcp.connected());
            tcp.Send(kQuery);
            const auto end = tcp.ReceiveOnce();
            ASSERT_TRUE(end);
            EXPECT_TRUE(end->empty());
        }
        // a longer reply than the 115 bytes.
        SetFaults(kPlain, {{"tcp", "answer"}, {"tcp_reply_size", 300}});
        {
            Tcp tcp("198.18.1.10");
            // No connected() check here; a failed connect shows up as a failing Send and a short
            // reply.
            tcp.Send(kQuery);
            EXPECT_EQ(tcp.ReceiveAll().size(), 300u);
        }
        // no_answer: not even the connect is answered; afterwards the device answers again.
        SetFaults(kPlain, {{"tcp", "no_answer"}});
        EXPECT_FALSE(Tcp("198.18.1.10", 1000).connected());
        SetFaults(kPlain, {{"tcp", "answer"}});
        EXPECT_TRUE(Tcp("198.18.1.10").connected());
    });
    EXPECT_EQ(Received(kPlain)["received"]["tcp"]["queries"], 4);
}

// The split leaves half a TLS record in the first receive, which decrypts to nothing; the second
// receive completes the record and yields the 115-byte reply.
TEST_F(SimTcpLab, SplitTlsReplyNeedsASecondReceive) {
    SetFaults(kSecured, {{"tcp", "split"}});
    lab.RunInHost([&] {
        // TLS 1.2 sends nothing after the handshake, so the first receive can only be the reply's start.
        auto context = ClientContext(TLS1_2_VERSION);
        Tcp tcp("198.18.1.11");
        ASSERT_TRUE(tcp.connected());
        TlsClient tls(tcp, context.get());
        ASSERT_TRUE(tls.Handshake());
        tls.Write(kQuery);
        const auto first = tls.ReceiveOnce();
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->empty());  // half a record decrypts to nothing
        const auto second = tls.ReceiveOnce();
        ASSERT_TRUE(second);
        EXPECT_EQ(second->size(), 115u);
    });
}

TEST_F(SimTcpLab, AddressesFollowTheDevices) {
    Ask(1, {{"op", "add"}, {"device", {{"mac", "00:C0:4E:0A:00:06"}, {"lab_address", "198.18.2.20"}}}});
    Ask(0, {{"op", "set"}, {"mac", kPlain}, {"device", {{"lab_address", "198.18.1.30"}}}});
    Ask(1, {{"op", "remove"}, {"mac", "00:C0:4E:09:00:05"}});
    lab.RunInHost([&] {
        EXPECT_TRUE(Tcp("198.18.2.20").connected());
        EXPECT_TRUE(Tcp("198.18.1.30").connected());
        EXPECT_FALSE(Tcp("198.18.1.10", 500).connected());
        EXPECT_FALSE(Tcp("198.18.2.10", 500).connected());
    });
    std::string routes;
    labtest::RunCommand({"ip", "-n", lab.hostNamespace(), "route", "show", "dev", lab.SegmentInterface(1)},
                        &routes);
    EXPECT_EQ(routes.find("198.18.2.10"), std::string::npos) << routes;
    EXPECT_NE(routes.find("198.18.2.20 scope link src 198.19.255.2"), std::string::npos) << routes;
}

// Frames for the boot loader, as the library lays them out.
std::vector<uint8_t> BootFrame(const Mac& device, const Mac& host, uint16_t command,
                               const std::vector<uint8_t>& operands) {
    // The frame is always 1030 bytes, zero-filled past the operands.
    std::vector<uint8_t> frame(1030, 0);
    std::copy(device.begin(), device.end(), frame.begin());
    std::copy(host.begin(), host.end(), frame.begin() + 6);
    // `length` counts the two command bytes and the operands, and `header` adds four more. A write
    // with a 4-byte offset and 1000 data bytes has length 1006 and header 1010.
    const size_t length = operands.size() + 2;
    const size_t header = operands.size() + 6;
    const std::vector<uint8_t> fixed{0x11,
                                     0xFE,
                                     0xAA,
                                     0,
                                     1,
                                     static_cast<uint8_t>(header),
                                     static_cast<uint8_t>(header >> 8),
                                     1,
                                     0x7E,
                                     static_cast<uint8_t>(length),
                                     static_cast<uint8_t>(length >> 8),
                                     static_cast<uint8_t>(command),
                                     0};
    std::copy(fixed.begin(), fixed.end(), frame.begin() + 12);
    // Operands start at byte 25, right after the 16-bit command.
    std::copy(operands.begin(), operands.end(), frame.begin() + 25);
    // The checksum covers the length field, the command and the operands, and is stored just after
    // them. For length 1006 it sits at byte 1029, the frame's last.
    frame[23 + length] = BootChecksum(std::span(frame).subspan(21, 2 + length));
    return frame;
}

// Little-endian bytes of `value`.
std::vector<uint8_t> Le32(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

// The loader's first acknowledgment is dropped and one is spoiled. good_ack_after_corrupt then
// sends the right one after it. The 2500-byte image goes in 1000-byte writes, each prefixed with
// its offset.
TEST_F(SimTcpLab, BootLoaderTakesAnImageOverRawFrames) {
    const Mac device = *ParseMac(kLoader);
    const auto image = Pattern(2500, 3);
    SetFaults(kLoader, {{"drop_boot_acks", 1}, {"corrupt_boot_acks", 1}, {"good_ack_after_corrupt", true}});
    lab.RunInHost([&] {
        Wire wire(lab.SegmentInterface(0));
        ASSERT_TRUE(wire.ok());
        const auto good = BuildBootAck(device, wire.mac(), BootAckFault::None);
        for (size_t offset = 0; offset < image.size(); offset += 1000) {
            const size_t n = std::min<size_t>(1000, image.size() - offset);
            auto operands = Le32(static_cast<uint32_t>(offset));
            operands.insert(operands.end(), image.begin() + static_cast<ptrdiff_t>(offset),
                            image.begin() + static_cast<ptrdiff_t>(offset + n));
            wire.SendFrame(BootFrame(device, wire.mac(), kBootWriteMem, operands));
            auto acks = wire.Collect(300);
            if (offset == 0) {  // the first acknowledgment is dropped: the write goes again
                EXPECT_TRUE(acks.empty());
                wire.SendFrame(BootFrame(device, wire.mac(), kBootWriteMem, operands));
                acks = wire.Collect(300);
                ASSERT_EQ(acks.size(), 2u);  // a spoiled one, then the right one
                // The spoiled acknowledgment equals the one BuildBootAck makes with a bad
                // checksum.
                EXPECT_EQ(acks[0], BuildBootAck(device, wire.mac(), BootAckFault::Checksum));
                acks.erase(acks.begin());
            }
            ASSERT_EQ(acks.size(), 1u);
            EXPECT_EQ(acks[0], good);
        }
        // Go carries the value 12 and then the start address, each as 32 bits little-endian;
        // last_go reports both.
        auto go = Le32(12);
        const auto start = Le32(0x01000800);
        go.insert(go.end(), start.begin(), start.end());
        wire.SendFrame(BootFrame(device, wire.mac(), kBootGo, go));
        wire.SendIdQuery(device);
        const auto identity = wire.Collect();
        ASSERT_EQ(identity.size(), 1u);
        EXPECT_EQ(identity[0][26] & 0x01, 1);  // the application runs
    });
    const json boot = Received(kLoader)["received"]["boot"];
    // Four writes: offset 0 twice, then 1000 and 2000. The fourth log entry begins with offset
    // 2000 and its 500 data bytes.
    EXPECT_EQ(boot["writes"], 4);
    EXPECT_EQ(boot["write_log"][3], json::array({2000, 500, 510}));
    EXPECT_EQ(boot["last_go"], json({{"value", 12}, {"start", 0x01000800}}));
    // The image the boot loader assembled from address 0 must match the pattern byte for byte.
    const json read =
        Ask(0, {{"op", "image"}, {"mac", kLoader}, {"source", "boot"}, {"address", 0}, {"hex", true}});
    EXPECT_EQ(read["size"], 2500);
    EXPECT_EQ(read["sha256"], Sha256Hex(image));
    EXPECT_EQ(FromHex(read["hex"]), image);
}

}  // namespace
}  // namespace ks::sim
