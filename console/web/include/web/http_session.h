// The transport to a device's web server: one process-wide session that opens a connection for a device's
// base URL and performs body-less POST requests on it, each returning the reply text (see web/http_body.h) or
// an empty text when the request failed for any reason. Nothing leaves the transport but that text.
//
// Certificates: an unknown or self-signed authority is always accepted. A base URL that holds "HTTPS" in
// upper case also accepts certificates whose dates or name are wrong; a lower-case "https://" URL still
// checks both. Redirects are not followed: they fail. A 401 asks the CredentialsProvider once per request and
// sends again with what it gives; credentials the device accepted are kept per host for the life of the
// session.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "web/credentials.h"

namespace ks::web {

// Raised inside the transport and turned into an empty reply there; never seen by callers.
class CKSHttpException : public std::exception {
  public:
    static constexpr uint32_t kNotHttpOrRefused =
        1;                                    // not an http(s) URL, or the user declined the credentials
    static constexpr uint32_t kRedirect = 2;  // the device answered 301, 302 or 303

    explicit CKSHttpException(uint32_t code) : code_(code) {}
    uint32_t Code() const noexcept { return code_; }
    const char* what() const noexcept override;

  private:
    uint32_t code_;
};

struct HttpTimeouts {
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds request{30000};  // the whole exchange of one send
};

// Why the last request on a connection came back empty, for a message a user can act on. The reply itself
// stays the design's empty text.
struct RequestFailure {
    enum class Kind {
        None,
        NotDelivered,         // no HTTP answer (connection, TLS or time-out); `detail` says which
        Status,               // an answer outside 2xx
        Redirect,             // 301, 302 or 303: not followed
        CredentialsRefused,   // 401 again with the credentials given
        CredentialsDeclined,  // 401 and no credentials were given
    };
    Kind kind = Kind::None;
    long status = 0;
    std::string detail;
};

// "HTTP status 302 (a redirect, not followed)", "the user name and password were refused (HTTP 401)", ...
std::string DescribeFailure(const RequestFailure& failure);

// One device's server, opened for one operation and used by one thread at a time. Keeps its TCP (and TLS)
// connection alive between the requests of that operation.
class HttpConnection {
  public:
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    const std::string& Server() const { return server_; }
    uint16_t Port() const { return port_; }
    bool Secure() const { return secure_; }
    // Chosen by the base URL: "HTTPS" in upper case anywhere in it.
    bool IgnoresCertificateDateAndName() const { return ignoreDateAndName_; }
    const RequestFailure& LastFailure() const { return failure_; }

  private:
    friend class CKSHttpSession;
    HttpConnection() = default;

    std::string server_;
    uint16_t port_ = 0;
    bool secure_ = false;
    bool ignoreDateAndName_ = false;
    std::string origin_;  // scheme, server and port, ready for the object path
    void* handle_ = nullptr;
    RequestFailure failure_;
};

class CKSHttpSession {
  public:
    explicit CKSHttpSession(CredentialsProvider& credentials, HttpTimeouts timeouts = {});
    CKSHttpSession(const CKSHttpSession&) = delete;
    CKSHttpSession& operator=(const CKSHttpSession&) = delete;

    // Only the scheme, server and port of `baseUrl` are used (e.g. "HTTPS://198.18.0.5/home.asp"). Nothing is
    // sent yet. None when the URL is not http or https or has no usable server or port.
    std::unique_ptr<HttpConnection> OpenConnection(const std::string& baseUrl) const;

    // POSTs `objectPath` (e.g. "/goforms/READ?DATA=NETWORK_CONFIG") without a body. Returns the reply text of
    // a 2xx answer; empty on every failure. Bytes that cannot travel raw in a request line are
    // percent-encoded. Safe to call from several threads, each with its own connection.
    std::string Request(HttpConnection& connection, const std::string& objectPath);

  private:
    struct Sent;
    Sent Send(HttpConnection& connection, const std::string& url, const HttpCredentials* credentials) const;
    std::string Exchange(HttpConnection& connection, const std::string& objectPath);

    CredentialsProvider& credentials_;
    HttpTimeouts timeouts_;
    std::mutex cacheMutex_;
    std::map<std::string, HttpCredentials> cache_;  // by host
    std::mutex askMutex_;  // one question per host at a time, so that other threads take its answer
};

}  // namespace ks::web
