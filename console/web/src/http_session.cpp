/*
 * Sends POST requests with an empty body to a device's web server over HTTP or HTTPS through
 * libcurl, and returns the reply text with its lines joined. OpenConnection parses the base URL
 * and configures one easy handle per HttpConnection; Request wraps Exchange, which sends through
 * Send, retries once with credentials after a 401, and records in the connection's failure_ why a
 * request failed. Credentials that worked are cached per server for all connections of the
 * session.
 */
#include "web/http_session.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <cstring>
#include <optional>
#include <string_view>

#include "http_url.h"
#include "web/http_body.h"

namespace ks::web {

namespace {

constexpr const char* kAgent = "Kestrava";
// Device replies are a few kilobytes; a server that streams without end must not eat the console's memory.
constexpr std::size_t kMaxBodyBytes = 16 << 20;

// Chain errors that mean only that no trusted issuer was found, self-signed certificates included;
// other failures, such as a bad signature, are not in this list.
bool IsUnknownAuthority(int error) {
    switch (error) {
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
            return true;
        default:
            return false;
    }
}

bool IsDateError(int error) {
    return error == X509_V_ERR_CERT_NOT_YET_VALID || error == X509_V_ERR_CERT_HAS_EXPIRED;
}

// Clearing the error lets the verification go on, and leaves the handshake's verify result clean for libcurl.
int Accept(X509_STORE_CTX* store) {
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
}

// OpenSSL calls this for each problem found while verifying; a passing ok goes through, a failure
// outside the accepted errors stays 0 and ends the handshake, and only unknown-authority errors
// become 1.
int VerifyAcceptingUnknownAuthority(int ok, X509_STORE_CTX* store) {
    return ok || !IsUnknownAuthority(X509_STORE_CTX_get_error(store)) ? ok : Accept(store);
}

int VerifyAcceptingUnknownAuthorityAndDates(int ok, X509_STORE_CTX* store) {
    int error = X509_STORE_CTX_get_error(store);
    return ok || !(IsUnknownAuthority(error) || IsDateError(error)) ? ok : Accept(store);
}

// Runs when libcurl has set up the SSL_CTX and before the handshake, so the verify callback
// installed here rules on each certificate error.
CURLcode CheckDates(CURL*, void* sslContext, void*) {
    SSL_CTX_set_verify(static_cast<SSL_CTX*>(sslContext), SSL_VERIFY_PEER, VerifyAcceptingUnknownAuthority);
    return CURLE_OK;
}

CURLcode IgnoreDates(CURL*, void* sslContext, void*) {
    SSL_CTX_set_verify(static_cast<SSL_CTX*>(sslContext), SSL_VERIFY_PEER,
                       VerifyAcceptingUnknownAuthorityAndDates);
    return CURLE_OK;
}

struct Reply {
    HttpBodyText text;
    std::size_t bytes = 0;
};

// Any return other than length makes libcurl stop the transfer; with the cap, a body of 16,777,217
// bytes fails while one of 16,777,216 passes.
std::size_t ReceiveBody(char* data, std::size_t, std::size_t length, void* sink) {
    auto* reply = static_cast<Reply*>(sink);
    reply->bytes += length;
    if (reply->bytes > kMaxBodyBytes) {
        return 0;  // ends the transfer with an error
    }
    reply->text.Append({data, length});
    return length;
}

// Only the body of the last answer counts (libcurl may answer an authentication challenge on its own).
std::size_t ReceiveHeader(char* data, std::size_t, std::size_t length, void* sink) {
    // A status line starts a new Reply, so the text and byte count of an earlier answer, such as a
    // 401 that libcurl answered itself, are discarded.
    if (std::string_view(data, length).starts_with("HTTP/")) {
        *static_cast<Reply*>(sink) = Reply{};
    }
    return length;
}

}  // namespace

const char* CKSHttpException::what() const noexcept {
    return code_ == kRedirect ? "redirect" : "not http, or credentials refused";
}

HttpConnection::~HttpConnection() {
    curl_easy_cleanup(static_cast<CURL*>(handle_));
}

struct CKSHttpSession::Sent {
    bool delivered = false;  // an HTTP answer came
    long status = 0;
    std::string text;
    std::string error;  // why not delivered
};

std::string DescribeFailure(const RequestFailure& failure) {
    using Kind = RequestFailure::Kind;
    const std::string status = std::to_string(failure.status);
    switch (failure.kind) {
        case Kind::None:
            return "no failure";
        case Kind::NotDelivered:
            return "no answer (" + failure.detail + ")";
        case Kind::Status:
            return "HTTP status " + status;
        case Kind::Redirect:
            return "HTTP status " + status + " (a redirect, not followed)";
        case Kind::CredentialsRefused:
            return "the user name and password were refused (HTTP 401)";
        case Kind::CredentialsDeclined:
            return "a user name and password are asked for (HTTP 401) and none were given";
    }
    return "an unknown failure";
}

CKSHttpSession::CKSHttpSession(CredentialsProvider& credentials, HttpTimeouts timeouts)
    : credentials_(credentials), timeouts_(timeouts) {
    // The function-local static runs curl_global_init once per process, even when sessions are
    // built on several threads at once.
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)init;
}

// Returns null when the base URL does not parse or libcurl cannot make a handle; the base URL's
// path is dropped, leaving scheme, host and port in origin_.
std::unique_ptr<HttpConnection> CKSHttpSession::OpenConnection(const std::string& baseUrl) const {
    auto url = detail::ParseBaseUrl(baseUrl);
    if (!url) {
        return nullptr;
    }
    std::unique_ptr<HttpConnection> connection(new HttpConnection);
    connection->server_ = url->server;
    connection->port_ = url->port;
    connection->secure_ = url->secure;
    connection->ignoreDateAndName_ = baseUrl.find("HTTPS") != std::string::npos;
    bool bracketed = url->server.find(':') != std::string::npos;
    connection->origin_ = std::string(url->secure ? "https://" : "http://") + (bracketed ? "[" : "") +
                          url->server + (bracketed ? "]" : "") + ":" + std::to_string(url->port);

    CURL* curl = curl_easy_init();
    if (!curl) {
        return nullptr;
    }
    connection->handle_ = curl;
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kAgent);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are not followed, so a 301 to 303 reaches Exchange as a status and is reported
    // there.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts_.request.count()));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // An unknown authority is accepted anyway, so a trust store would gate nothing; not loading the system's
    // bundle spares parsing it on every connection.
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, connection->ignoreDateAndName_ ? 0L : 2L);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION,
                     connection->ignoreDateAndName_ ? IgnoreDates : CheckDates);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ReceiveBody);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReceiveHeader);
    return connection;
}

// Clears the last failure first; a CKSHttpException leaves the failure Exchange set before
// throwing, and any other standard exception becomes NotDelivered with its message.
std::string CKSHttpSession::Request(HttpConnection& connection, const std::string& objectPath) {
    connection.failure_ = {};
    try {
        return Exchange(connection, objectPath);
    } catch (const CKSHttpException&) {
        // The redirect and the declined credentials have said which they were.
        return {};
    } catch (const std::exception& e) {
        connection.failure_ = {RequestFailure::Kind::NotDelivered, 0, e.what()};
        return {};
    }
}

std::string CKSHttpSession::Exchange(HttpConnection& connection, const std::string& objectPath) {
    const std::string url = connection.origin_ + detail::EscapeObjectPath(objectPath);
    std::optional<HttpCredentials> known;
    {
        std::lock_guard lock(cacheMutex_);
        if (auto it = cache_.find(connection.server_); it != cache_.end()) {
            known = it->second;
        }
    }
    Sent sent = Send(connection, url, known ? &*known : nullptr);

    if (sent.delivered && sent.status == 401) {
        // Threads that got a 401 ask one at a time, whatever their server, and the lock is held
        // through the resend.
        std::lock_guard asking(askMutex_);
        std::optional<HttpCredentials> fresh;
        {
            std::lock_guard lock(cacheMutex_);
            auto it = cache_.find(connection.server_);
            // Credentials equal to those that just got the 401 are not reused; when none were sent
            // first, any cached entry counts as new.
            if (it != cache_.end() &&
                (!known || it->second.user != known->user || it->second.password != known->password)) {
                fresh = it->second;  // another thread asked meanwhile
            }
        }
        if (!fresh) {
            fresh = credentials_.AskCredentials(connection.server_);
            if (!fresh) {
                connection.failure_ = {RequestFailure::Kind::CredentialsDeclined, 401, {}};
                throw CKSHttpException(CKSHttpException::kNotHttpOrRefused);
            }
        }
        sent = Send(connection, url, &*fresh);
        // Credentials are cached only after an answer other than 401; a refused or undelivered
        // retry leaves the cache unchanged, and no third attempt follows.
        if (sent.delivered && sent.status != 401) {
            std::lock_guard lock(cacheMutex_);
            cache_[connection.server_] = *fresh;
        }
    }

    if (!sent.delivered) {
        connection.failure_ = {RequestFailure::Kind::NotDelivered, 0, sent.error};
        return {};
    }
    // Only 301, 302 and 303 count as redirects; 304, 307 and 308 end up as Status failures below.
    if (sent.status >= 301 && sent.status <= 303) {
        connection.failure_ = {RequestFailure::Kind::Redirect, sent.status, {}};
        throw CKSHttpException(CKSHttpException::kRedirect);
    }
    if (sent.status == 401) {
        connection.failure_ = {RequestFailure::Kind::CredentialsRefused, sent.status, {}};
        return {};
    }
    if (sent.status < 200 || sent.status > 299) {
        connection.failure_ = {RequestFailure::Kind::Status, sent.status, {}};
        return {};
    }
    return std::move(sent.text);
}

CKSHttpSession::Sent CKSHttpSession::Send(HttpConnection& connection, const std::string& url,
                                          const HttpCredentials* credentials) const {
    CURL* curl = static_cast<CURL*>(connection.handle_);
    Reply reply;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
    // Both callbacks write into this local Reply; the pointers are cleared after the transfer, so
    // the reused handle keeps none past this call.
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
    // No body, so no content type; and no accept types.
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type:");
    curl_slist* allHeaders = headers ? curl_slist_append(headers, "Accept:") : nullptr;
    if (!allHeaders) {
        curl_slist_free_all(headers);
        Sent unsent;
        unsent.error = "out of memory";
        return unsent;
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, allHeaders);
    if (credentials) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
        curl_easy_setopt(curl, CURLOPT_USERNAME, credentials->user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, credentials->password.c_str());
    } else {
        // Null clears credentials that an earlier request left on this reused handle.
        curl_easy_setopt(curl, CURLOPT_USERNAME, nullptr);
        curl_easy_setopt(curl, CURLOPT_PASSWORD, nullptr);
    }

    CURLcode result = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(allHeaders);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);

    Sent sent;
    if (result != CURLE_OK) {
        sent.error = curl_easy_strerror(result);
        return sent;
    }
    // Delivered means any HTTP answer, whatever its status; Exchange judges the status.
    sent.delivered = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &sent.status);
    sent.text = reply.text.Finish();
    return sent;
}

}  // namespace ks::web
