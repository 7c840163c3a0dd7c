// TLS for the secured admin port and web server: one server context for the whole simulator, with a
// self-signed RSA certificate made when it is first needed (devices carry self-signed certificates, and
// clients must not let them gate the exchange).
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ks::sim {

// Whether `text` is a name in OpenSSL's one-line form, "/O=Norvane/CN=Test CA".
bool IsDistinguishedName(std::string_view text);

// Gives a server context the simulator's one self-signed certificate and TLS 1.2 or later.
bool UseSimulatorCertificate(SSL_CTX* context, std::string* error);

struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslPtr = std::unique_ptr<SSL, SslFree>;

class TlsServerContext {
  public:
    TlsServerContext() = default;
    ~TlsServerContext();
    TlsServerContext(const TlsServerContext&) = delete;
    TlsServerContext& operator=(const TlsServerContext&) = delete;

    // A server-side connection that reads and writes through memory BIOs, asking for a client certificate
    // as `request`/`require` say with `issuers` as the accepted names. Null with the reason on failure.
    SslPtr NewConnection(bool request, bool require, const std::vector<std::string>& issuers,
                         std::string* error);

  private:
    bool Init(std::string* error);

    SSL_CTX* context_ = nullptr;
};

}  // namespace ks::sim
