// Keys and certificates made at test time with the OpenSSL API: self-signed device certificates, a small CA,
// client certificates with chosen usages, dates and names.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ks::web::test {

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

struct Identity {
    std::unique_ptr<EVP_PKEY, PkeyFree> key;
    std::unique_ptr<X509, X509Free> certificate;

    std::string CertificatePem() const;
    std::string KeyPem() const;
};

struct CertificateSpec {
    std::string commonName;
    std::string subjectAltName;              // e.g. "IP:127.0.0.1" or "DNS:wrong.example"; empty: none
    std::string extendedKeyUsage;            // e.g. "clientAuth"; empty: none
    bool authority = false;                  // may sign other certificates
    const Identity* issuer = nullptr;        // null: self-signed
    long notBeforeSeconds = -3600;           // from now
    long notAfterSeconds = 30L * 24 * 3600;  // from now
};

Identity MakeIdentity(const CertificateSpec& spec);

// Writes PEM text to a file, creating its folder.
void WriteFile(const std::filesystem::path& file, const std::string& text);

// A fresh folder below the system's temporary folder, removed with the object.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace ks::web::test
