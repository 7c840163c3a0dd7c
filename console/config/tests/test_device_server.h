// A device web server for the tests: cpp-httplib on an ephemeral port of 127.0.0.1 that answers the form
// requests from settable replies and records what it was sent.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ks::config::testing {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The pairs of a query string, split at "&" and the first "=", percent-decoded.
Pairs DecodeQuery(const std::string& query);

class TestDeviceServer {
  public:
    TestDeviceServer();
    ~TestDeviceServer();
    TestDeviceServer(const TestDeviceServer&) = delete;
    TestDeviceServer& operator=(const TestDeviceServer&) = delete;

    uint16_t Port() const { return port_; }

    // The reply to READ?DATA=name; names without a reply get an empty body.
    void SetRead(const std::string& dataName, const std::string& reply);
    // The reply to every WRITE of pairs ("OK" unless set); and to the other fixed requests.
    void SetWriteReply(const std::string& reply);
    void SetResetReply(const std::string& reply);
    void SetRestoreReply(const std::string& reply);
    // Every request answered with this HTTP status instead (0: the replies above); 302 carries a Location,
    // 401 asks for Basic credentials.
    void SetStatus(int status);

    // Every request target (path and raw query) in order.
    std::vector<std::string> Targets() const;
    // The raw query of each WRITE of pairs, and the pairs decoded.
    std::vector<std::string> WriteQueries() const;
    std::vector<Pairs> Writes() const;
    // Every written pair in order.
    Pairs WrittenPairs() const;

  private:
    httplib::Server server_;
    std::thread thread_;
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> reads_;
    std::string writeReply_ = "OK";
    std::string resetReply_ = "OK";
    std::string restoreReply_ = "OK";
    int status_ = 0;
    std::vector<std::string> targets_;
    std::vector<std::string> writeQueries_;
};

}  // namespace ks::config::testing
