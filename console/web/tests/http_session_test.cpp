// The HTTP session against real HTTP and HTTPS servers (cpp-httplib) on 127.0.0.1.
#include "web/http_session.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <condition_variable>
#include <deque>
#include <thread>

#include "test_pki.h"

namespace ks::web {
namespace {

using test::Identity;
using test::MakeIdentity;

// The exact Authorization value the /protected handler accepts. Any other value, including none,
// gets a 401 with a Basic challenge.
constexpr const char* kAuthorization = "Basic YWRtaW46c2VjcmV0";  // admin:secret

// Answers from a script and counts the questions.
class ScriptedCredentials : public CredentialsProvider {
  public:
    // Records every host it is asked about, even once the script runs out, so tests can count
    // prompts. An empty script answers std::nullopt, the same as a declined dialog. The lock
    // matters because the shared-answer test may call this from several threads at once.
    std::optional<HttpCredentials> AskCredentials(const std::string& host) override {
        std::lock_guard lock(mutex_);
        asked.push_back(host);
        if (answers.empty()) {
            return std::nullopt;
        }
        // Each scripted answer is used once, in order. A nullopt entry stands for a user who
        // cancels.
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Reads under the lock, unlike direct reads of asked. Use it while other threads may still be
    // asking.
    std::size_t Asked() {
        std::lock_guard lock(mutex_);
        return asked.size();
    }

    // Public so a test can seed answers before any request and inspect asked once no other thread
    // is running.
    std::deque<std::optional<HttpCredentials>> answers;
    std::vector<std::string> asked;

  private:
    std::mutex mutex_;
};

// What the /echo handler captured from the last request it received. A later request overwrites
// it.
struct SeenRequest {
    std::string method;
    std::string body;
    bool hasContentLength = false;
    std::string contentLength;
    bool hasContentType = false;
    bool hasAccept = false;
    std::string userAgent;
    std::string value;  // the "v" parameter, decoded
};

// A device web server: the handlers the tests need, on an ephemeral port of 127.0.0.1.
class DeviceWebServer {
  public:
    // With an Identity the server speaks HTTPS using that certificate and key; without one it
    // speaks plain HTTP. The handlers are the same either way and are all registered for POST.
    explicit DeviceWebServer(const Identity* tlsIdentity = nullptr) {
        if (tlsIdentity) {
            server_ =
                std::make_unique<httplib::SSLServer>(tlsIdentity->certificate.get(), tlsIdentity->key.get());
        } else {
            server_ = std::make_unique<httplib::Server>();
        }
        // Copies the method, body, headers and decoded v parameter under the lock, so Seen() can
        // read them from the test thread.
        server_->Post("/echo", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            seen.method = request.method;
            seen.body = request.body;
            seen.hasContentLength = request.has_header("Content-Length");
            seen.contentLength = request.get_header_value("Content-Length");
            seen.hasContentType = request.has_header("Content-Type");
            seen.hasAccept = request.has_header("Accept");
            seen.userAgent = request.get_header_value("User-Agent");
            seen.value = request.get_param_value("v");
            response.set_content("<html>OK</html>", "text/html");
        });
        // Serves whatever the test last stored in body. The member is read here without a lock, so
        // tests set it before issuing the request.
        server_->Post("/body", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(body, "text/html");
        });
        // One route per redirect status. Each sends /body as the new location plus an HTML body.
        // Tests then check that a redirect yields an empty reply, not the target's text and not
        // the Moved text.
        for (int code : {301, 302, 303}) {
            server_->Post("/moved" + std::to_string(code),
                          [code](const httplib::Request&, httplib::Response& response) {
                              response.set_redirect("/body", code);
                              response.set_content("<html>Moved</html>", "text/html");
                          });
        }
        // A 404 that still carries a body, to check that an error status gives an empty reply even
        // when text was sent.
        server_->Post("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("<html>Not Found</html>", "text/html");
        });
        // Counts every hit, challenged or not. Without the expected header it answers 401 with a
        // Basic realm challenge, which is what should make the session ask for credentials.
        server_->Post("/protected", [this](const httplib::Request& request, httplib::Response& response) {
            ++protectedHits;
            if (request.get_header_value("Authorization") != kAuthorization) {
                response.status = 401;
                response.set_header("WWW-Authenticate", "Basic realm=\"device\"");
                response.set_content("<html>Unauthorized</html>", "text/html");
                return;
            }
            // The session strips the tags and newlines, so the expected reply is the CSV line
            // alone.
            response.set_content("<html>\nSECRET,\"1\"\n</html>\n", "text/html");
        });
        // Holds the reply until the server is being destroyed or ten seconds pass. That is far
        // beyond the 200 ms request timeout used against it, so the client must give up first.
        server_->Post("/slow", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(mutex_);
            // The predicate guards against spurious wakeups; stopping_ is set only by the
            // destructor.
            released_.wait_for(lock, std::chrono::seconds(10), [this] { return stopping_; });
            response.set_content("late", "text/plain");
        });
        // Binds to a free port on loopback only. Url() builds its addresses from the port chosen
        // here.
        port_ = server_->bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks, so it runs on its own thread. The loop below polls up to 500
        // times at 10 ms, about five seconds, so tests do not connect before the server runs.
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        for (int i = 0; i < 500 && !server_->is_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Sets stopping_ and wakes any waiting /slow handler before stopping the server and joining
    // its thread, so shutdown does not sit out the ten-second wait.
    ~DeviceWebServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        released_.notify_all();
        server_->stop();
        thread_.join();
    }

    int Port() const { return port_; }
    // Returns a copy taken under the lock, so the test never reads seen while a handler writes it.
    SeenRequest Seen() {
        std::lock_guard lock(mutex_);
        return seen;
    }

    std::string body;
    // Atomic because handlers increment it on server threads.
    std::atomic<int> protectedHits{0};

  private:
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool stopping_ = false;
    SeenRequest seen;
};

class HttpSessionTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Loopback servers only: the machine's proxy settings must not reroute them.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
            unsetenv(name);
        }
    }

    // Opens a fresh connection per call, so each Fetch parses the base URL anew. A null connection
    // becomes a marker string that never equals an expected reply, so a parse failure shows up as
    // a mismatch.
    std::string Fetch(const std::string& baseUrl, const std::string& path) {
        auto connection = session_.OpenConnection(baseUrl);
        return connection ? session_.Request(*connection, path) : "(no connection)";
    }
    // Passes the scheme through unchanged, so upper-case variants reach OpenConnection as written.
    // The /home.asp path is not what gets requested; each request passes its own path.
    static std::string Url(const char* scheme, const DeviceWebServer& server,
                           const char* host = "127.0.0.1") {
        return std::string(scheme) + "://" + host + ":" + std::to_string(server.Port()) + "/home.asp";
    }

    ScriptedCredentials credentials_;
    // The second timeout bounds a request, as the slow-reply test shows with 200 ms.
    CKSHttpSession session_{credentials_,
                            HttpTimeouts{std::chrono::milliseconds(2000), std::chrono::milliseconds(3000)}};
};

TEST_F(HttpSessionTest, OpenConnectionTakesSchemeServerAndPort) {
    struct Case {
        std::string url;
        bool opens;
        std::string server;
        uint16_t port;
        bool secure;
        bool ignoresDateAndName;
    };
    const Case cases[] = {
        {"HTTP://198.18.0.5/home.asp", true, "198.18.0.5", 80, false, false},
        {"HTTPS://198.18.0.5/home.asp", true, "198.18.0.5", 443, true, true},
        {"https://198.18.0.5/home.asp", true, "198.18.0.5", 443, true, false},
        {"https://198.18.0.5:8443", true, "198.18.0.5", 8443, true, false},
        {"http://user:pw@device.example:81/x", true, "device.example", 81, false, false},
        {"http://[::1]:8080/", true, "::1", 8080, false, false},
        {"ftp://198.18.0.5/home.asp", false, "", 0, false, false},
        {"198.18.0.5/home.asp", false, "", 0, false, false},
        {"http:///home.asp", false, "", 0, false, false},
        {"http://198.18.0.5:99999/", false, "", 0, false, false},
        {"http://198.18.0.5:8o/", false, "", 0, false, false},
        {"http://bad host/", false, "", 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto connection = session_.OpenConnection(c.url);
        ASSERT_EQ(connection != nullptr, c.opens);
        if (connection) {
            EXPECT_EQ(connection->Server(), c.server);
            EXPECT_EQ(connection->Port(), c.port);
            EXPECT_EQ(connection->Secure(), c.secure);
            EXPECT_EQ(connection->IgnoresCertificateDateAndName(), c.ignoresDateAndName);
        }
    }
}

TEST_F(HttpSessionTest, PostsWithoutBodyHeadersOrAcceptTypes) {
    DeviceWebServer server;

    // The v value carries a space and a quote, and the server's decoded value must come back
    // unchanged.
    EXPECT_EQ(Fetch(Url("HTTP", server), "/echo?v=a b\"c"), "OK");

    // Expected: a POST with an empty body, an explicit Content-Length of 0, no Content-Type, no
    // Accept and a fixed User-Agent.
    SeenRequest seen = server.Seen();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, "");
    EXPECT_TRUE(seen.hasContentLength);
    EXPECT_EQ(seen.contentLength, "0");
    EXPECT_FALSE(seen.hasContentType);
    EXPECT_FALSE(seen.hasAccept);
    EXPECT_EQ(seen.userAgent, "Kestrava");
    EXPECT_EQ(seen.value, "a b\"c");
}

TEST_F(HttpSessionTest, ReplyTextLosesHtmlTagsAndLineBreaks) {
    DeviceWebServer server;
    // body is changed only between fetches, with no request in flight, so the unlocked read in the
    // /body handler sees it.
    server.body = "<html>\r\nOK</html>\r\n";
    EXPECT_EQ(Fetch(Url("http", server), "/body"), "OK");

    server.body = "<html>\nA,\"1\"\nB,\"2\"\n</html>\n";
    EXPECT_EQ(Fetch(Url("http", server), "/body"), "A,\"1\"B,\"2\"");
}

TEST_F(HttpSessionTest, RedirectsErrorsAndUnreachableServersGiveAnEmptyReply) {
    DeviceWebServer server;
    server.body = "target";
    // Redirects are not followed: the target would answer "target", yet every 3xx gives an empty
    // reply, as does the 404.
    for (const char* path : {"/moved301", "/moved302", "/moved303", "/missing"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Fetch(Url("HTTP", server), path), "");
    }
    // The connection stays usable after a failed request.
    auto connection = session_.OpenConnection(Url("HTTP", server));
    ASSERT_TRUE(connection);
    // The same connection object serves a failed redirect and then a successful request.
    EXPECT_EQ(session_.Request(*connection, "/moved302"), "");
    EXPECT_EQ(session_.Request(*connection, "/body"), "target");

    // gone's port is taken inside the block and the server is destroyed at its end, leaving
    // closedUrl pointing at a port with no listener.
    std::string closedUrl = Url("HTTP", server);
    {
        DeviceWebServer gone;
        closedUrl = Url("HTTP", gone);
    }
    EXPECT_EQ(Fetch(closedUrl, "/body"), "");
}

TEST_F(HttpSessionTest, SlowReplyIsBoundedByTheRequestTimeout) {
    DeviceWebServer server;
    // Connect 1000 ms, request 200 ms. /slow would hold for up to ten seconds, so an empty reply
    // here means the request timeout ended it.
    CKSHttpSession impatient(credentials_, {std::chrono::milliseconds(1000), std::chrono::milliseconds(200)});
    auto connection = impatient.OpenConnection(Url("HTTP", server));
    ASSERT_TRUE(connection);

    EXPECT_EQ(impatient.Request(*connection, "/slow"), "");
}

TEST_F(HttpSessionTest, CredentialsAreAskedOnceAndKeptPerHost) {
    DeviceWebServer server;
    credentials_.answers = {HttpCredentials{"admin", "secret"}, HttpCredentials{"admin", "secret"}};

    EXPECT_EQ(Fetch(Url("HTTP", server), "/protected"), "SECRET,\"1\"");
    EXPECT_EQ(Fetch(Url("HTTP", server), "/protected"), "SECRET,\"1\"");
    // The second fetch reused the stored credentials without a new prompt.
    EXPECT_EQ(credentials_.asked, std::vector<std::string>{"127.0.0.1"});

    // Another host name is another cache entry.
    EXPECT_EQ(Fetch(Url("HTTP", server, "localhost"), "/protected"), "SECRET,\"1\"");
    EXPECT_EQ(credentials_.asked, (std::vector<std::string>{"127.0.0.1", "localhost"}));
}

TEST_F(HttpSessionTest, RefusedPasswordOrDeclinedDialogGivesAnEmptyReply) {
    DeviceWebServer server;
    // Scripted in order: a wrong password, then a declined dialog, then the right password.
    credentials_.answers = {HttpCredentials{"admin", "wrong"}, std::nullopt,
                            HttpCredentials{"admin", "secret"}};

    EXPECT_EQ(Fetch(Url("HTTP", server), "/protected"), "");  // the device refuses the password
    // A refused password does not trigger a second prompt within the same fetch.
    EXPECT_EQ(credentials_.Asked(), 1u);
    EXPECT_EQ(Fetch(Url("HTTP", server), "/protected"), "");  // the user declines
    EXPECT_EQ(credentials_.Asked(), 2u);
    EXPECT_EQ(Fetch(Url("HTTP", server), "/protected"), "SECRET,\"1\"");  // and asked again
    EXPECT_EQ(credentials_.Asked(), 3u);
}

// Four threads hit the protected page together with only one scripted answer. A second prompt
// would get nullopt and an empty reply. So all four succeeding with one ask shows the others
// waited for the first answer.
TEST_F(HttpSessionTest, ThreadsWaitingOnTheSameHostShareOneAnswer) {
    DeviceWebServer server;
    credentials_.answers = {HttpCredentials{"admin", "secret"}};
    constexpr int kThreads = 4;
    std::vector<std::string> replies(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] { replies[i] = Fetch(Url("HTTP", server), "/protected"); });
    }
    for (auto& thread : threads) {
        thread.join();
    }

    EXPECT_EQ(credentials_.Asked(), 1u);
    for (const auto& reply : replies) {
        EXPECT_EQ(reply, "SECRET,\"1\"");
    }
}

// Devices carry self-signed certificates. Upper-case "HTTPS" also forgives a wrong name or date.
TEST_F(HttpSessionTest, CertificateChecksFollowTheBaseUrl) {
    Identity good = MakeIdentity({.commonName = "127.0.0.1", .subjectAltName = "IP:127.0.0.1"});
    Identity wrongName = MakeIdentity({.commonName = "wrong.example", .subjectAltName = "DNS:wrong.example"});
    Identity expired = MakeIdentity({.commonName = "127.0.0.1",
                                     .subjectAltName = "IP:127.0.0.1",
                                     .notBeforeSeconds = -7 * 24 * 3600,
                                     .notAfterSeconds = -24 * 3600});
    struct Case {
        const char* name;
        const Identity* certificate;
        const char* scheme;
        bool accepted;
    };
    // Lower-case https still accepts an unknown authority. Only upper-case HTTPS also accepts a
    // wrong name or an expired date.
    const Case cases[] = {
        {"unknown authority, lower case", &good, "https", true},
        {"unknown authority, upper case", &good, "HTTPS", true},
        {"wrong name, upper case", &wrongName, "HTTPS", true},
        {"wrong name, lower case", &wrongName, "https", false},
        {"expired, upper case", &expired, "HTTPS", true},
        {"expired, lower case", &expired, "https", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server per case, since the certificate is fixed when the server is built.
        DeviceWebServer server(c.certificate);
        server.body = "<html>SECURE</html>";

        EXPECT_EQ(Fetch(Url(c.scheme, server), "/body"), c.accepted ? "SECURE" : "");
    }
}

}  // namespace
}  // namespace ks::web
