// The secure admin client: the device's 8-byte query and reset messages of TCP administration, carried inside
// TLS on the admin port, for devices in secured mode.
//
// TLS 1.2 or later with OpenSSL's default cipher suites. The device's certificate is fetched but never
// checked: devices carry self-signed certificates. Client certificates come from the "MY" store, a folder of
// PEM files (certificates and their private keys, in one file or in separate files): the first certificate,
// in file-name order, whose subject contains "KSPlus" is offered; when the device asks for a certificate and
// none was offered, one whose chain has an issuer on the device's list and that allows client authentication
// is chosen, else none.
//
// Every operation opens its own connection and closes it before returning; nothing is kept between
// operations, so distinct threads may use the client at the same time. No message box or log line comes from
// here.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace ks::web {

struct SecureAdminOptions {
    uint16_t port = 4606;
    // A device that never completes the TCP connection.
    std::chrono::milliseconds connectTimeout{3000};
    // Bounds the handshake and, separately, the wait for the reply: a device that accepts and never answers.
    std::chrono::milliseconds replyTimeout{5000};
    // The "MY" store; empty: ks::platform::ConfigFolder() / "certs". A missing folder is an empty store.
    std::filesystem::path certificateFolder;
};

class SecureAdminClient {
  public:
    explicit SecureAdminClient(SecureAdminOptions options = {});

    // Sends the query message to `address` (dotted text or a host name) and copies the decrypted reply, cut
    // to `size` bytes, into `buffer`. The reply is received once and decrypted once: a reply record that
    // arrives in pieces is a failure. Returns 1 when a reply was decrypted, else 0.
    int SecureQuery(const std::string& address, uint8_t* buffer, std::size_t size) const;

    // Sends the reset message; no reply is read. Returns 1 when the message was sent, else 0.
    int SecureReset(const std::string& address) const;

    const SecureAdminOptions& Options() const { return options_; }

  private:
    SecureAdminOptions options_;
};

}  // namespace ks::web
