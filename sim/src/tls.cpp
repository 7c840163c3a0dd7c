/*
 * Gives the simulator's TLS servers one self-signed RSA certificate, and parses OpenSSL one-line
 * names. UseSimulatorCertificate builds the key and certificate on its first successful call,
 * under a mutex, and attaches that same pair to every context it is handed. TlsServerContext
 * creates its server context lazily through it, then hands out connections in accept state over
 * memory BIOs. Those connections can ask for client certificates, naming issuers that ParseName
 * accepted.
 */
#include "tls.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <mutex>

namespace ks::sim {

namespace {

// Deleter, so a half-built name is freed on every early return of ParseName.
struct NameFree {
    void operator()(X509_NAME* name) const { X509_NAME_free(name); }
};
using NamePtr = std::unique_ptr<X509_NAME, NameFree>;

// Null unless every "/FIELD=VALUE" part is one OpenSSL knows.
NamePtr ParseName(std::string_view text) {
    // Needs a leading "/" and at least one more character, so "" and "/" give null.
    if (text.size() < 2 || text[0] != '/')
        return nullptr;
    NamePtr name(X509_NAME_new());
    size_t pos = 1;
    // Each pass takes the text up to the next "/" or the end. An empty part, as from "//" or a
    // trailing "/", has no "=" and gives null. After the last part pos becomes size+1 and the loop
    // ends.
    while (name && pos <= text.size()) {
        const size_t end = std::min(text.find('/', pos), text.size());
        const std::string part(text.substr(pos, end - pos));
        const size_t equals = part.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == part.size())
            return nullptr;
        const std::string field = part.substr(0, equals);
        const std::string value = part.substr(equals + 1);
        if (X509_NAME_add_entry_by_txt(name.get(), field.c_str(), MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1,
                                       0) != 1) {
            // Leaves no queued error from the rejected field behind for a later LastError to
            // report.
            ERR_clear_error();
            return nullptr;
        }
        pos = end + 1;
    }
    return name;
}

std::string LastError(const char* what) {
    char text[256];
    // Reports the oldest queued error and discards the rest; the message is cut to 255 characters.
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    return std::string(what) + ": " + text;
}

// Any client certificate is welcome: the simulator records it, it does not judge it.
int AcceptAnyCertificate(int, X509_STORE_CTX*) {
    // Returning 1 overrides OpenSSL's chain check, so an unknown or self-signed client certificate
    // still completes the handshake.
    return 1;
}

}  // namespace

bool IsDistinguishedName(std::string_view text) {
    return ParseName(text) != nullptr;
}

bool UseSimulatorCertificate(SSL_CTX* context, std::string* error) {
    // Made once: an RSA key takes a while, and one certificate serves every device and server.
    static std::mutex mutex;
    // Shared by every context for the life of the process. Both are set only after the certificate
    // is signed, so a failed build is retried on the next call.
    static EVP_PKEY* key = nullptr;
    static X509* certificate = nullptr;
    std::lock_guard lock(mutex);
    if (!certificate) {
        EVP_PKEY* newKey = EVP_RSA_gen(2048);
        X509* newCertificate = X509_new();
        bool ok = newKey && newCertificate;
        if (ok) {
            unsigned char serial[8];
            RAND_bytes(serial, sizeof serial);
            // Clears the top bit so the 64-bit serial encodes as a positive integer.
            serial[0] &= 0x7F;
            BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
            BN_to_ASN1_INTEGER(number, X509_get_serialNumber(newCertificate));
            BN_free(number);
            X509_set_version(newCertificate, X509_VERSION_3);
            // Valid from 24 hours before now until 10 × 365 days after.
            X509_gmtime_adj(X509_getm_notBefore(newCertificate), -24 * 3600);
            X509_gmtime_adj(X509_getm_notAfter(newCertificate), 10L * 365 * 24 * 3600);
            NamePtr name = ParseName("/O=Kestrava Device Simulator/CN=ksdevsim");
            X509_set_subject_name(newCertificate, name.get());
            X509_set_issuer_name(newCertificate, name.get());
            X509_set_pubkey(newCertificate, newKey);
            ok = X509_sign(newCertificate, newKey, EVP_sha256()) > 0;
        }
        if (!ok) {
            *error = LastError("cannot make the TLS certificate");
            X509_free(newCertificate);
            EVP_PKEY_free(newKey);
            return false;
        }
        key = newKey;
        certificate = newCertificate;
    }
    if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
        SSL_CTX_use_certificate(context, certificate) != 1 || SSL_CTX_use_PrivateKey(context, key) != 1) {
        *error = LastError("cannot use the TLS certificate");
        return false;
    }
    return true;
}

TlsServerContext::~TlsServerContext() {
    SSL_CTX_free(context_);
}

bool TlsServerContext::Init(std::string* error) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context) {
        *error = LastError("cannot start TLS");
        return false;
    }
    if (!UseSimulatorCertificate(context, error)) {
        SSL_CTX_free(context);
        return false;
    }
    context_ = context;
    return true;
}

// The shared context is made on first use. A failed Init leaves context_ null, so the next call
// tries again.
SslPtr TlsServerContext::NewConnection(bool request, bool require, const std::vector<std::string>& issuers,
                                       std::string* error) {
    if (!context_ && !Init(error))
        return nullptr;
    SslPtr ssl(SSL_new(context_));
    if (!ssl) {
        *error = LastError("cannot start TLS");
        return nullptr;
    }
    // The SSL takes both memory BIOs, one for bytes from the peer and one for bytes to send, so
    // the caller moves the data in and out itself.
    SSL_set_bio(ssl.get(), BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    SSL_set_accept_state(ssl.get());
    // With require, a client that sends no certificate fails the handshake; the callback only
    // rules on certificates that do arrive.
    if (request || require) {
        SSL_set_verify(ssl.get(), SSL_VERIFY_PEER | (require ? SSL_VERIFY_FAIL_IF_NO_PEER_CERT : 0),
                       AcceptAnyCertificate);
        // Issuer strings that do not parse are left out without error; each released name passes
        // to the stack, and the stack to the SSL.
        STACK_OF(X509_NAME)* names = sk_X509_NAME_new_null();
        for (const std::string& issuer : issuers) {
            if (NamePtr name = ParseName(issuer))
                sk_X509_NAME_push(names, name.release());
        }
        SSL_set_client_CA_list(ssl.get(), names);
    }
    return ssl;
}

}  // namespace ks::sim
