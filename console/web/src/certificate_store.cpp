/*
 * Loads every PEM certificate and every private key it can read from the files of one folder,
 * pairs each certificate with a matching key, and installs a chosen pair with its chain on an SSL
 * object. certificates_ and keys_ own the loaded objects, and identities_ only points at them; the
 * pointees live on the heap, so those pointers stay valid when Open returns the store by move.
 * ChainOf builds chains by issuer name from certificates_, and Use loads one identity into the
 * SSL.
 */
#include "certificate_store.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace ks::web::detail {

namespace {

// Certificates and keys are small; anything bigger is not a PEM file of ours.
constexpr std::uintmax_t kMaxFileSize = 1 << 20;
// Counts the leaf, so a chain holds the leaf and at most seven issuers.
constexpr int kMaxChainDepth = 8;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// Returning 0 supplies no pass phrase, so an encrypted block fails to read instead of prompting
// anyone.
int RefusePassphrase(char*, int, int, void*) {
    return 0;
}

// A file whose size can't be read, one over kMaxFileSize, one that can't be opened and an empty
// file all yield an empty string, which Open skips.
std::string ReadSmallFile(const std::filesystem::path& file) {
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    if (ec || size > kMaxFileSize) {
        return {};
    }
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// RFC 2253 text such as "CN=ksplus-07,OU=Lab", searched as plain text by UseBySubject; empty when
// printing fails, which matches no non-empty search text.
std::string SubjectText(X509* certificate) {
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out || X509_NAME_print_ex(out.get(), X509_get_subject_name(certificate), 0, XN_FLAG_RFC2253) < 0) {
        return {};
    }
    char* data = nullptr;
    long length = BIO_get_mem_data(out.get(), &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
    auto it = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it != text.end();
}

// A certificate without an extended key usage is good for every use.
bool AllowsClientAuthentication(X509* certificate) {
    return (X509_get_extended_key_usage(certificate) & XKU_SSL_CLIENT) != 0;
}

bool NameListed(const X509_NAME* name, const STACK_OF(X509_NAME) * names) {
    for (int i = 0; i < sk_X509_NAME_num(names); ++i) {
        if (X509_NAME_cmp(name, sk_X509_NAME_value(names, i)) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

CertificateStore CertificateStore::Open(const std::filesystem::path& folder) {
    CertificateStore store;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // A missing or unreadable folder sets ec before the first entry, so the loop never runs; an
    // error while stepping ends the listing with the files found so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) {
            files.push_back(it->path());
        }
    }
    // Sorting fixes the load order, and so which certificate and key win, whatever order the
    // directory lists its entries in.
    std::sort(files.begin(), files.end());

    for (const auto& file : files) {
        std::string text = ReadSmallFile(file);
        if (text.empty()) {
            continue;
        }
        // Certificates and keys are read in two separate passes over the same text, each with its
        // own read-only memory BIO, so one pass does not consume the blocks the other needs.
        BioPtr certificates(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
        while (certificates) {
            X509* certificate = PEM_read_bio_X509(certificates.get(), nullptr, RefusePassphrase, nullptr);
            if (!certificate) {
                break;
            }
            store.certificates_.emplace_back(certificate);
        }
        BioPtr keys(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
        while (keys) {
            EVP_PKEY* key = PEM_read_bio_PrivateKey(keys.get(), nullptr, RefusePassphrase, nullptr);
            if (!key) {
                break;
            }
            store.keys_.emplace_back(key);
        }
    }

    // Each certificate takes the first matching key in load order; a certificate with no matching
    // key gets no identity, and one key may serve several certificates.
    for (const auto& certificate : store.certificates_) {
        for (const auto& key : store.keys_) {
            if (X509_check_private_key(certificate.get(), key.get()) == 1) {
                store.identities_.push_back({certificate.get(), key.get()});
                break;
            }
        }
    }
    // Failed reads and key mismatches leave errors that would confuse the TLS calls of this thread.
    ERR_clear_error();
    return store;
}

// Identities are tried in load order, and the first subject match is returned even when Use fails;
// later matches are not tried.
bool CertificateStore::UseBySubject(SSL* ssl, std::string_view text) const {
    for (const auto& identity : identities_) {
        if (ContainsNoCase(SubjectText(identity.certificate), text)) {
            return Use(ssl, identity);
        }
    }
    return false;
}

bool CertificateStore::UseForIssuers(SSL* ssl, const STACK_OF(X509_NAME) * issuers) const {
    bool anyIssuer = issuers == nullptr || sk_X509_NAME_num(issuers) == 0;
    for (const auto& identity : identities_) {
        if (!AllowsClientAuthentication(identity.certificate)) {
            continue;
        }
        for (X509* link : ChainOf(identity.certificate)) {
            if (anyIssuer || NameListed(X509_get_issuer_name(link), issuers)) {
                return Use(ssl, identity);
            }
        }
    }
    return false;
}

std::vector<X509*> CertificateStore::ChainOf(X509* leaf) const {
    std::vector<X509*> chain{leaf};
    while (chain.size() < kMaxChainDepth) {
        X509* last = chain.back();
        const X509_NAME* issuer = X509_get_issuer_name(last);
        if (X509_NAME_cmp(issuer, X509_get_subject_name(last)) == 0) {
            break;
        }
        // The first store certificate, in load order, whose subject equals the issuer and that is
        // not yet in the chain; the second test ends loops such as A issued by B and B by A. Names
        // only are compared, no signature is checked.
        auto next = std::find_if(certificates_.begin(), certificates_.end(), [&](const X509Ptr& candidate) {
            return X509_NAME_cmp(issuer, X509_get_subject_name(candidate.get())) == 0 &&
                   std::find(chain.begin(), chain.end(), candidate.get()) == chain.end();
        });
        if (next == certificates_.end()) {
            break;
        }
        chain.push_back(next->get());
    }
    return chain;
}

bool CertificateStore::Use(SSL* ssl, const Identity& identity) const {
    if (SSL_use_certificate(ssl, identity.certificate) != 1 || SSL_use_PrivateKey(ssl, identity.key) != 1) {
        ERR_clear_error();
        return false;
    }
    auto chain = ChainOf(identity.certificate);
    // Index 0 is the leaf, set above, so only its issuers are added as the extra chain.
    for (std::size_t i = 1; i < chain.size(); ++i) {
        SSL_add1_chain_cert(ssl, chain[i]);
    }
    return true;
}

}  // namespace ks::web::detail
