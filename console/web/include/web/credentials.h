// How the HTTP session asks for a user name and password when a device's web server answers 401. The GUI
// shows a dialog, the CLI asks on the terminal or takes them from its options, the tests answer from a
// script.
#pragma once

#include <optional>
#include <string>

namespace ks::web {

struct HttpCredentials {
    std::string user;
    std::string password;
};

class CredentialsProvider {
  public:
    virtual ~CredentialsProvider() = default;
    // The device at `host` wants credentials. std::nullopt: the user declined.
    virtual std::optional<HttpCredentials> AskCredentials(const std::string& host) = 0;
};

}  // namespace ks::web
