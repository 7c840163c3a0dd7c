#include "test_device_server.h"

#include <chrono>

namespace ks::config::testing {
namespace {

// Returns -1 for anything but a hex digit, so callers can test both digits with >= 0 before
// converting.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Each %XY with two hex digits becomes one byte, so "SERIAL%20PORT" gives "SERIAL PORT". A '%'
// without two hex digits after it is copied unchanged, and '+' is not turned into a space.
std::string PercentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The query is everything after the first '?', or an empty string when the target has none.
std::string QueryOf(const std::string& target) {
    const std::size_t question = target.find('?');
    return question == std::string::npos ? std::string() : target.substr(question + 1);
}

}  // namespace

// The query is split before decoding, so an encoded %26 or %3D inside a value never splits a pair.
// Only the first '=' separates, so "a=b=c" gives ("a", "b=c"). A segment without '=' gets an empty
// value, "a&&b" yields an empty pair in the middle, and a trailing '&' adds nothing because the
// loop ends once start reaches the size.
Pairs DecodeQuery(const std::string& query) {
    Pairs pairs;
    std::size_t start = 0;
    while (start < query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) {
            end = query.size();
        }
        const std::string pair = query.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos) {
            pairs.emplace_back(PercentDecode(pair), "");
        } else {
            pairs.emplace_back(PercentDecode(pair.substr(0, equals)), PercentDecode(pair.substr(equals + 1)));
        }
        start = end + 1;
    }
    return pairs;
}

TestDeviceServer::TestDeviceServer() {
    // A status of 0 leaves the request to the routes below. Any other status is recorded and
    // answered with that status and no body; 302 adds a Location header and 401 adds a Basic
    // challenge.
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        if (status_ == 0) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        targets_.push_back(request.target);
        response.status = status_;
        if (status_ == 302) {
            response.set_header("Location", "/login.asp");
        } else if (status_ == 401) {
            response.set_header("WWW-Authenticate", "Basic realm=\"device\"");
        }
        return httplib::Server::HandlerResponse::Handled;
    });
    // The whole query is decoded, then "DATA=" is stripped to find the reply. A name without a
    // reply gets an empty body with no html wrapper, so it arrives as an empty reply.
    server_.Post("/goforms/READ", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        targets_.push_back(request.target);
        const std::string query = PercentDecode(QueryOf(request.target));
        const auto reply = reads_.find(query.starts_with("DATA=") ? query.substr(5) : query);
        response.set_content(reply == reads_.end() ? "" : "<html>" + reply->second + "</html>", "text/html");
    });
    // The restore request is recorded as a target but not as a write query, so Writes holds only
    // writes of pairs. Write queries are kept raw so tests can compare the exact wire text.
    server_.Post("/goforms/WRITE", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        targets_.push_back(request.target);
        const std::string query = QueryOf(request.target);
        if (query == "FUNC=RESTORE_PORT_SETTINGS") {
            response.set_content(restoreReply_, "text/html");
            return;
        }
        writeQueries_.push_back(query);
        response.set_content(writeReply_, "text/html");
    });
    server_.Post("/goforms/resetUnit", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        targets_.push_back(request.target);
        response.set_content(resetReply_, "text/html");
    });
    // bind_to_any_port picks a free port before listening starts. The loop then waits up to 500 ×
    // 10 ms = 5 s for the server thread, so a test's first request does not race the start-up; the
    // constructor returns after that even if the server never runs.
    port_ = static_cast<uint16_t>(server_.bind_to_any_port("127.0.0.1"));
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 500 && !server_.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// stop() must come first: it makes listen_after_bind return, so the join can finish.
TestDeviceServer::~TestDeviceServer() {
    server_.stop();
    thread_.join();
}

void TestDeviceServer::SetStatus(int status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

void TestDeviceServer::SetRead(const std::string& dataName, const std::string& reply) {
    std::lock_guard lock(mutex_);
    reads_[dataName] = reply;
}

void TestDeviceServer::SetWriteReply(const std::string& reply) {
    std::lock_guard lock(mutex_);
    writeReply_ = reply;
}

void TestDeviceServer::SetResetReply(const std::string& reply) {
    std::lock_guard lock(mutex_);
    resetReply_ = reply;
}

void TestDeviceServer::SetRestoreReply(const std::string& reply) {
    std::lock_guard lock(mutex_);
    restoreReply_ = reply;
}

std::vector<std::string> TestDeviceServer::Targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
}

std::vector<std::string> TestDeviceServer::WriteQueries() const {
    std::lock_guard lock(mutex_);
    return writeQueries_;
}

// Only WriteQueries takes the lock, and the decoding runs on its copy, so the mutex is never
// locked twice here.
std::vector<Pairs> TestDeviceServer::Writes() const {
    std::vector<Pairs> writes;
    for (const std::string& query : WriteQueries()) {
        writes.push_back(DecodeQuery(query));
    }
    return writes;
}

// Pairs are appended write by write, in the order they were sent.
Pairs TestDeviceServer::WrittenPairs() const {
    Pairs all;
    for (const Pairs& pairs : Writes()) {
        all.insert(all.end(), pairs.begin(), pairs.end());
    }
    return all;
}

}  // namespace ks::config::testing
