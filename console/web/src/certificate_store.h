// The "MY" certificate store: every certificate and private key in the PEM files of one folder.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace ks::web::detail {

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

class CertificateStore {
  public:
    // Files are read in name order, blocks in file order. A missing or unreadable folder is an empty store;
    // encrypted keys are skipped (nobody is asked for a pass phrase).
    static CertificateStore Open(const std::filesystem::path& folder);

    // The first certificate with its private key whose subject contains `text`, compared without case.
    bool UseBySubject(SSL* ssl, std::string_view text) const;
    // The first certificate with its private key that allows client authentication and whose chain (built
    // from this store) has an issuer in `issuers`; an empty list accepts any issuer.
    bool UseForIssuers(SSL* ssl, const STACK_OF(X509_NAME) * issuers) const;

  private:
    struct Identity {
        X509* certificate;
        EVP_PKEY* key;
    };

    // The leaf first, then each issuer found in the store, up to a self-issued one.
    std::vector<X509*> ChainOf(X509* leaf) const;
    bool Use(SSL* ssl, const Identity& identity) const;

    std::vector<X509Ptr> certificates_;
    std::vector<PkeyPtr> keys_;
    std::vector<Identity> identities_;
};

}  // namespace ks::web::detail
