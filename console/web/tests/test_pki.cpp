/*
 * Builds throwaway keys and X.509 certificates in memory for tests, and hands them out as PEM text
 * that can be written into fresh temporary folders. MakeIdentity turns a CertificateSpec into an
 * Identity that owns a P-256 key and a certificate. The certificate is either self-signed or
 * signed by the key of another Identity passed as its issuer, so a CA Identity must outlive each
 * leaf made from it until that leaf is made. TempFolder removes its folder and everything under it
 * when the object is destroyed.
 */
#include "test_pki.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <fstream>
#include <stdexcept>

namespace ks::web::test {

namespace {

// Takes ownership of a memory BIO, copies out everything written into it, and frees it, so callers
// must not use `bio` afterwards.
std::string BioText(BIO* bio) {
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return text;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension) {
        throw std::runtime_error("bad extension " + value);
    }
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

}  // namespace

std::string Identity::CertificatePem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate.get());
    return BioText(bio);
}

std::string Identity::KeyPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return BioText(bio);
}

// Fields are filled in the order OpenSSL needs: validity, public key, subject, issuer name,
// extensions, and signing last, because any change after X509_sign would invalidate the signature.
Identity MakeIdentity(const CertificateSpec& spec) {
    // Process-wide counter, so each certificate made in one test run gets a distinct serial: 1, 2,
    // 3 and so on.
    static long serial = 1;
    Identity identity;
    identity.key.reset(EVP_EC_gen("P-256"));
    identity.certificate.reset(X509_new());
    X509* certificate = identity.certificate.get();
    if (!identity.key || !certificate) {
        throw std::runtime_error("out of memory");
    }
    // The version field counts from zero, so 2 means an X.509 v3 certificate, which is required
    // for the extensions added below.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
    // Both dates are offsets in seconds from the current time; the default of -3600 back-dates the
    // start by an hour, so small clock differences do not make a fresh certificate "not yet
    // valid".
    X509_gmtime_adj(X509_getm_notBefore(certificate), spec.notBeforeSeconds);
    X509_gmtime_adj(X509_getm_notAfter(certificate), spec.notAfterSeconds);
    X509_set_pubkey(certificate, identity.key.get());
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Kestrava Test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(spec.commonName.c_str()), -1, -1, 0);
    // With no issuer the certificate serves as its own issuer, making the issuer name equal to the
    // subject name.
    X509* issuer = spec.issuer ? spec.issuer->certificate.get() : certificate;
    X509_set_issuer_name(certificate, X509_get_subject_name(issuer));
    AddExtension(certificate, issuer, NID_basic_constraints,
                 spec.authority ? "critical,CA:TRUE" : "CA:FALSE");
    if (!spec.subjectAltName.empty()) {
        AddExtension(certificate, issuer, NID_subject_alt_name, spec.subjectAltName);
    }
    if (!spec.extendedKeyUsage.empty()) {
        AddExtension(certificate, issuer, NID_ext_key_usage, spec.extendedKeyUsage);
    }
    // A self-signed certificate is signed with its own new key, and any other with the issuer's
    // key.
    EVP_PKEY* signer = spec.issuer ? spec.issuer->key.get() : identity.key.get();
    if (X509_sign(certificate, signer, EVP_sha256()) == 0) {
        throw std::runtime_error("cannot sign");
    }
    return identity;
}

void WriteFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

TempFolder::TempFolder() {
    // mkdtemp replaces the trailing XXXXXX inside `pattern`'s own buffer, so after success the
    // string holds the name of the folder it created.
    std::string pattern = (std::filesystem::temp_directory_path() / "ksweb-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp");
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // Uses the error_code overload so that a failed removal never throws out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace ks::web::test
