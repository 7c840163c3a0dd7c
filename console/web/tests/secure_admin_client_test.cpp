// The secure admin client against a real OpenSSL server on 127.0.0.1.
#include "web/secure_admin_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <numeric>

#include "test_pki.h"
#include "tls_test_server.h"

namespace ks::web {
namespace {

using test::CertificateSpec;
using test::Identity;
using test::MakeIdentity;
using test::ServerBehaviour;
using test::TlsServerOptions;
using test::TlsTestServer;

// The exact bytes the client must send for a query and for a reset. They are compared byte for
// byte with what the server received.
const std::vector<uint8_t> kQuery{0x05, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00};
const std::vector<uint8_t> kReset{0x0D, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00};
// Buffer size used by the query tests and the length of the pattern the server replies with.
constexpr std::size_t kInfoSize = 115;

// Bytes 1, 2, 3 and so on, wrapping to 0 after 255 because the counter is uint8_t. Starting at 1
// keeps every byte of a short pattern nonzero, so a zeroed buffer cannot pass for it.
std::vector<uint8_t> Pattern(std::size_t length) {
    std::vector<uint8_t> bytes(length);
    std::iota(bytes.begin(), bytes.end(), uint8_t{1});
    return bytes;
}

class SecureAdminClientTest : public ::testing::Test {
  protected:
    // Points the client's certificate store at the test's temp folder so no real store is read.
    // The port is left at the options' default.
    SecureAdminClient Client() const {
        SecureAdminOptions options;
        options.certificateFolder = store_.Path();
        options.replyTimeout = std::chrono::milliseconds(1500);  // well beyond the split reply's pause
        return SecureAdminClient(options);
    }
    // Copies Client()'s options and swaps in only the test server's port.
    SecureAdminClient ClientFor(const TlsTestServer& server) const {
        SecureAdminOptions options = Client().Options();
        options.port = server.Port();
        return SecureAdminClient(options);
    }
    test::TempFolder store_;
    Identity device_ = MakeIdentity({.commonName = "device", .subjectAltName = "IP:127.0.0.1"});
};

TEST_F(SecureAdminClientTest, QueryRoundTripOverEachProtocolVersion) {
    // Covers TLS 1.2 and 1.3 by capping the server's maximum version.
    for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
        SCOPED_TRACE(version);
        TlsTestServer server({.identity = &device_, .reply = Pattern(kInfoSize), .maxVersion = version});
        std::array<uint8_t, kInfoSize> buffer{};

        // 1 means success and 0 failure, as the failure tests show.
        EXPECT_EQ(ClientFor(server).SecureQuery("127.0.0.1", buffer.data(), buffer.size()), 1);

        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.end()), Pattern(kInfoSize));
        // NextServed reports what the server saw on the connection: the message received and
        // whether the client ended the session with a close notification.
        auto served = server.NextServed();
        ASSERT_TRUE(served);
        EXPECT_EQ(served->message, kQuery);
        EXPECT_TRUE(served->closeNotify);
    }
}

TEST_F(SecureAdminClientTest, ResetSendsTheResetMessageAndClosesProperly) {
    // Without tickets: a client that leaves at once could make the server's ticket write, and so its
    // handshake, fail before it reads the message.
    TlsTestServer server(
        {.identity = &device_, .behaviour = ServerBehaviour::SilentAfterMessage, .sessionTickets = false});

    // The server never replies, yet the reset returns 1, so a reset waits for no answer.
    EXPECT_EQ(ClientFor(server).SecureReset("127.0.0.1"), 1);

    auto served = server.NextServed();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->message, kReset);
    EXPECT_TRUE(served->closeNotify);
}

TEST_F(SecureAdminClientTest, ReplyLongerThanTheBufferIsCut) {
    TlsTestServer server({.identity = &device_, .reply = Pattern(300)});
    // The buffer is one byte longer than the size passed, and that last byte is zero. A 300-byte
    // reply must fill exactly kInfoSize bytes and leave that byte untouched.
    std::array<uint8_t, kInfoSize + 1> buffer{};

    EXPECT_EQ(ClientFor(server).SecureQuery("127.0.0.1", buffer.data(), kInfoSize), 1);

    auto expected = Pattern(kInfoSize);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
    EXPECT_EQ(buffer[kInfoSize], 0) << "written past the given size";
}

TEST_F(SecureAdminClientTest, FailuresReturnZero) {
    struct Case {
        const char* name;
        ServerBehaviour behaviour;
    };
    // Every case must return 0. The split case must fail even though replyTimeout outlasts its
    // pause.
    const Case cases[] = {
        {"reply record in two segments", ServerBehaviour::SplitReply},
        {"accepts and never answers the query", ServerBehaviour::SilentAfterMessage},
        {"accepts and never handshakes", ServerBehaviour::NoHandshake},
        {"closes without a reply", ServerBehaviour::CloseWithoutReply},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TlsTestServer server({.identity = &device_, .behaviour = c.behaviour, .reply = Pattern(kInfoSize)});
        std::array<uint8_t, kInfoSize> buffer{};

        EXPECT_EQ(ClientFor(server).SecureQuery("127.0.0.1", buffer.data(), buffer.size()), 0);
        // The server must still have handled a connection, so the zero comes from the behaviour
        // and not from a failure to connect.
        EXPECT_TRUE(server.NextServed());
    }
}

TEST_F(SecureAdminClientTest, RefusedConnectionFailsBothOperations) {
    // Binding to port 0 lets the kernel pick a free loopback port. The socket is then closed
    // without listening, so a connection there is refused.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(probe);  // nobody listens on that port now
    // With no server behind the port, both operations must return 0.
    SecureAdminOptions options = Client().Options();
    options.port = ntohs(address.sin_port);
    SecureAdminClient client(options);
    std::array<uint8_t, kInfoSize> buffer{};

    EXPECT_EQ(client.SecureQuery("127.0.0.1", buffer.data(), buffer.size()), 0);
    EXPECT_EQ(client.SecureReset("127.0.0.1"), 0);
}

// The server asks for a certificate from the listed issuers; what the store holds decides what it gets.
TEST_F(SecureAdminClientTest, ClientCertificateChoice) {
    // Two unrelated CAs. intermediate sits under ca, so chained leads back to ca through it.
    // ksplus has no extended key usage and no issuer given.
    Identity ca = MakeIdentity({.commonName = "Device CA", .authority = true});
    Identity otherCa = MakeIdentity({.commonName = "Other CA", .authority = true});
    Identity intermediate = MakeIdentity({.commonName = "Intermediate CA", .authority = true, .issuer = &ca});
    Identity ksplus = MakeIdentity({.commonName = "KSPlus Console"});
    Identity clientAuth =
        MakeIdentity({.commonName = "operator", .extendedKeyUsage = "clientAuth", .issuer = &ca});
    Identity serverAuth =
        MakeIdentity({.commonName = "web", .extendedKeyUsage = "serverAuth", .issuer = &ca});
    Identity foreign =
        MakeIdentity({.commonName = "stranger", .extendedKeyUsage = "clientAuth", .issuer = &otherCa});
    Identity chained =
        MakeIdentity({.commonName = "chained", .extendedKeyUsage = "clientAuth", .issuer = &intermediate});

    struct Case {
        const char* name;
        std::vector<std::pair<std::string, const Identity*>> store;
        bool required;
        int result;
        std::string sent;
    };
    // Rules the cases pin down: a "KSPlus Console" subject is offered even with an unlisted issuer
    // and even after another file in the store. Otherwise only a clientAuth certificate under a
    // listed issuer is sent, even when that issuer is further up a chain. With nothing suitable
    // the query still succeeds unless the server requires a certificate.
    const Case cases[] = {
        {"empty store", {}, false, 1, ""},
        {"KSPlus subject offered whatever its issuer",
         {{"a.pem", &foreign}, {"b.pem", &ksplus}},
         false,
         1,
         "KSPlus Console"},
        {"listed issuer with clientAuth",
         {{"a.pem", &serverAuth}, {"b.pem", &clientAuth}},
         false,
         1,
         "operator"},
        {"serverAuth only is not chosen", {{"a.pem", &serverAuth}}, false, 1, ""},
        {"unlisted issuer is not chosen", {{"a.pem", &foreign}}, false, 1, ""},
        {"listed issuer further up the chain",
         {{"chain.pem", &intermediate}, {"leaf.pem", &chained}},
         false,
         1,
         "chained"},
        {"nothing suitable for a server that insists", {{"a.pem", &foreign}}, true, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The store is wiped and rebuilt for each case, so files from an earlier case cannot be
        // chosen.
        std::filesystem::remove_all(store_.Path());
        std::filesystem::create_directories(store_.Path());
        for (const auto& [file, identity] : c.store) {
            // The intermediate CA's key stays away: it is only a link of the chain.
            std::string text =
                identity->CertificatePem() + (identity == &intermediate ? "" : identity->KeyPem());
            test::WriteFile(store_.Path() / file, text);
        }
        // acceptedIssuers names only ca as an issuer the server will take.
        TlsTestServer server({.identity = &device_,
                              .reply = Pattern(kInfoSize),
                              .requestClientCertificate = true,
                              .requireClientCertificate = c.required,
                              .acceptedIssuers = {&ca}});
        std::array<uint8_t, kInfoSize> buffer{};

        EXPECT_EQ(ClientFor(server).SecureQuery("127.0.0.1", buffer.data(), buffer.size()), c.result);

        auto served = server.NextServed();
        ASSERT_TRUE(served);
        // clientSubject is the common name the server received, or empty when no certificate was
        // sent.
        EXPECT_EQ(served->clientSubject, c.sent);
    }
}

TEST_F(SecureAdminClientTest, DefaultStoreIsTheCertsFolderOfTheConfigFolder) {
    test::TempFolder config;
    Identity ksplus = MakeIdentity({.commonName = "KSPlus Console"});
    test::WriteFile(config.Path() / "kestrava" / "certs" / "console.pem",
                    ksplus.CertificatePem() + ksplus.KeyPem());
    // With no certificateFolder the client is expected to look in kestrava/certs under
    // XDG_CONFIG_HOME. The variable is pointed at a temp folder, then restored, or unset again if
    // it was unset before.
    const char* saved = getenv("XDG_CONFIG_HOME");
    std::string previous = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    TlsTestServer server({.identity = &device_, .reply = Pattern(8), .requestClientCertificate = true});
    std::array<uint8_t, kInfoSize> buffer{};

    // Only the port is set, so the certificate folder falls back to its default.
    int result =
        SecureAdminClient({.port = server.Port()}).SecureQuery("127.0.0.1", buffer.data(), buffer.size());

    // Restored before the ASSERT below, which would return early and leave the variable changed.
    saved ? setenv("XDG_CONFIG_HOME", previous.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(result, 1);
    auto served = server.NextServed();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->clientSubject, "KSPlus Console");
}

}  // namespace
}  // namespace ks::web
