// TCP administration against an admin server on a loopback address of its own (port 4606 is fixed, so each
// server takes a distinct 127.x.y.1 and parallel tests never meet).
#include "tcp_admin.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "frames.h"
#include "kslib.h"
#include "platform/settings_store.h"

namespace ks::lib {
namespace {

using Bytes = std::vector<uint8_t>;
using Ip = std::array<uint8_t, 4>;

// Tests the library's TCP admin calls (device query, reset and firmware load) against AdminServer,
// an in-process listener on kTcpAdminPort. Each server binds a loopback address of its own,
// records every byte of each connection until that connection ends, and answers the first query as
// Behaviour says. A test starts a server, calls the library on server.ip(), then collects the
// recorded streams through Connections(count) and checks them, with Messages cutting a stream into
// header-plus-data messages. The suite shortens the library's pauses and points the settings store
// at a temporary folder whose settings are wiped before each test, so SetTimeouts only affects the
// running test.
enum class Behaviour { Answer, CloseWithoutAnswer, NeverAnswer };

// Accepts one connection at a time, records everything the library sent on it until the library closed it,
// and answers a query as told.
class AdminServer {
  public:
    // Up to 50 addresses are tried, 127.(100 + pid % 100).(n % 250 + 1).1. The pid keeps test
    // processes apart, and the shared counter keeps servers within one process apart. If no bind
    // succeeds or the pipe fails, no thread starts and ok() stays false.
    explicit AdminServer(Bytes reply = Bytes(kTcpQueryReplySize, 0), Behaviour behaviour = Behaviour::Answer)
        : reply_(std::move(reply)), behaviour_(behaviour) {
        static std::atomic<int> next{0};
        for (int attempt = 0; attempt < 50 && listen_ < 0; ++attempt) {
            const int n = next++;
            ip_ = {127, uint8_t(100 + ::getpid() % 100), uint8_t(n % 250 + 1), 1};
            listen_ = Listen(ip_);
        }
        // The stop pipe is what wakes Serve out of poll when the server is destroyed.
        if (listen_ >= 0 && ::pipe(stop_) == 0) {
            thread_ = std::thread([this] { Serve(); });
        }
    }
    // The byte on the stop pipe makes Wait return false wherever Serve is blocked. Joining before
    // closing listen_ ensures the thread never touches a closed descriptor.
    ~AdminServer() {
        if (thread_.joinable()) {
            const char byte = 0;
            EXPECT_EQ(::write(stop_[1], &byte, 1), 1);
            thread_.join();
            ::close(stop_[0]);
            ::close(stop_[1]);
        }
        if (listen_ >= 0) {
            ::close(listen_);
        }
    }

    // True only when a listener was bound and the serving thread was started.
    bool ok() const { return thread_.joinable(); }
    const uint8_t* ip() const { return ip_.data(); }

    // What each connection carried, in order, once `count` connections have ended (bounded wait).
    std::vector<Bytes> Connections(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The wait gives up after 10 s and returns what has ended so far, so a caller's size
        // assertion reports a missing connection instead of hanging.
        ended_.wait_for(lock, std::chrono::seconds(10), [&] { return connections_.size() >= count; });
        // A copy taken under the lock, so Serve may keep appending afterwards.
        return connections_;
    }

    // Also used directly by ConnectThatGetsNoAnswerIsBounded with a backlog of 0. SO_REUSEADDR
    // lets the fixed port be bound again soon after an earlier test's connections on that address
    // closed. Returns -1 when bind or listen fails.
    static int Listen(const Ip& ip, int backlog = 8) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kTcpAdminPort);
        std::memcpy(&address.sin_addr, ip.data(), 4);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, backlog) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

  private:
    // Waits for `fd` or the stop pipe; false when stopping.
    bool Wait(int fd) {
        // The stop pipe is checked first, so stopping wins when both are ready. A 30 s poll
        // timeout or a poll error also returns false, which ends a connection or the whole serve
        // loop.
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        while (::poll(p, 2, 30000) > 0) {
            if (p[1].revents) {
                return false;
            }
            if (p[0].revents) {
                return true;
            }
        }
        return false;
    }

    // Serves one connection at a time and reads it until the peer closes (recv returns 0), recv
    // fails, the server stops, or CloseWithoutAnswer cuts it.
    void Serve() {
        while (Wait(listen_)) {
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            Bytes received;
            bool answered = false;
            uint8_t buffer[4096];
            while (Wait(fd)) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    break;
                }
                received.insert(received.end(), buffer, buffer + n);
                // Only the first query is answered, and only once a whole header has arrived;
                // later bytes are just recorded. NeverAnswer keeps reading until the library
                // itself closes.
                if (!answered && received.size() >= kTcpHeaderSize && received[0] == kTcpQuery) {
                    answered = true;
                    // Closing here makes the library see the end of the connection where it
                    // expects the reply.
                    if (behaviour_ == Behaviour::CloseWithoutAnswer) {
                        break;
                    }
                    if (behaviour_ == Behaviour::Answer) {
                        EXPECT_EQ(::send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL),
                                  ssize_t(reply_.size()));
                    }
                }
            }
            ::close(fd);
            // The stream is recorded only after close, so a test that sees `count` connections
            // knows the server side of each has ended.
            std::lock_guard lock(mutex_);
            connections_.push_back(std::move(received));
            ended_.notify_all();
        }
    }

    Bytes reply_;
    Behaviour behaviour_;
    Ip ip_{};
    int listen_ = -1;
    int stop_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::vector<Bytes> connections_;
};

// One message as laid out on the wire: command at byte 0, sequence at 1, little-endian length at 2
// counting the header itself, little-endian value at 4, then length minus header bytes of data.
struct Message {
    uint8_t command, sequence;
    uint16_t length;
    uint32_t value;
    Bytes data;
};

// Cuts a connection's bytes into messages; fails the test on a malformed stream.
std::vector<Message> Messages(const Bytes& stream) {
    std::vector<Message> out;
    std::size_t at = 0;
    // A length below the header size or past the end stops the cut early with a failed
    // expectation. A partial header left over is caught by the check after the loop.
    while (at + kTcpHeaderSize <= stream.size()) {
        Message m{stream[at], stream[at + 1], GetLe16(&stream[at + 2]), GetLe32(&stream[at + 4]), {}};
        EXPECT_GE(m.length, kTcpHeaderSize);
        EXPECT_LE(at + m.length, stream.size());
        if (m.length < kTcpHeaderSize || at + m.length > stream.size()) {
            return out;
        }
        m.data.assign(stream.begin() + long(at + kTcpHeaderSize), stream.begin() + long(at + m.length));
        out.push_back(std::move(m));
        at += m.length;
    }
    EXPECT_EQ(at, stream.size()) << "bytes after the last whole message";
    return out;
}

// A bare header: the command, sequence 1, length 8, value 0. The tests expect the library to send
// exactly this for a query and for a reset.
Bytes Command(uint8_t command) {
    return {command, 1, 8, 0, 0, 0, 0, 0};
}

// Filled by RecordProgress, the callback handed to the firmware load. It is cleared in SetUp and
// before each load case.
std::vector<int32_t> gProgress;
void RecordProgress(int32_t percent) {
    gProgress.push_back(percent);
}

class TcpAdminTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The 20 ms and 200 ms pauses, shortened; read once per process.
        ::setenv("KSLIB_TIME_SCALE", "0.05", 1);
        // XDG_CONFIG_HOME points here, so the settings store's folder becomes this folder's
        // "kestrava" subfolder.
        char folder[] = "/tmp/kslib-tcp-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        configFolder_ = folder;
        ::setenv("XDG_CONFIG_HOME", folder, 1);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(configFolder_); }

    void SetUp() override {
        // Deleting the settings folder drops timeouts written by an earlier test, so each test
        // starts from the defaults.
        std::filesystem::remove_all(std::filesystem::path(configFolder_) / "kestrava");
        gProgress.clear();
    }

    static void SetTimeouts(const char* connectMs, const char* replyMs) {
        const auto key = ks::platform::SettingsKey::OpenOrCreate(kLibSettingsKey);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->Write(kConnectTimeoutValue, connectMs));
        ASSERT_TRUE(key->Write(kReplyTimeoutValue, replyMs));
    }

    // The pattern i * 7 + i / 251 makes neighbouring blocks differ, so data sent at a wrong offset
    // shows. The bytes are kept in image_ for ExpectLoadStream.
    std::string WriteImage(std::size_t size) {
        const std::string path = configFolder_ + "/image.bin";
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = uint8_t(i * 7 + i / 251);
        }
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(size));
        image_ = std::move(bytes);
        return path;
    }

    static inline std::string configFolder_;
    Bytes image_;
};

TEST_F(TcpAdminTest, QueryReadsOneReplyIntoTheCallersBuffer) {
    Bytes reply(kTcpQueryReplySize);
    for (std::size_t i = 0; i < reply.size(); ++i) {
        reply[i] = uint8_t(i);
    }
    AdminServer server(reply);
    ASSERT_TRUE(server.ok());
    Bytes buffer(kTcpQueryReplySize);
    // The library opens a connection for each call, which is why two queries leave two recorded
    // connections.
    EXPECT_EQ(KSIpGetDeviceInfo(server.ip(), buffer.data(), uint32_t(buffer.size()), nullptr),
              KS_STATUS_SUCCESS);
    EXPECT_EQ(buffer, reply);

    // A smaller buffer takes the first bytes and nothing past its end.
    Bytes small(40, 0xEE);
    // Only 32 of the 40 bytes are offered; the 0xEE filler past that point must survive.
    EXPECT_EQ(KSIpGetDeviceInfo(server.ip(), small.data(), 32, nullptr), KS_STATUS_SUCCESS);
    EXPECT_TRUE(std::equal(small.begin(), small.begin() + 32, reply.begin()));
    EXPECT_EQ(small[32], 0xEE);

    const auto connections = server.Connections(2);
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_EQ(connections[0], Command(kTcpQuery));
    EXPECT_EQ(connections[1], Command(kTcpQuery));
}

TEST_F(TcpAdminTest, ResetSendsTheResetMessageAndReadsNothing) {
    // Reset must succeed with no reply at all. The connection ends once the library closes it.
    AdminServer server(Bytes{}, Behaviour::NeverAnswer);
    ASSERT_TRUE(server.ok());
    EXPECT_EQ(KSIpResetDevice(server.ip()), KS_STATUS_SUCCESS);
    const auto connections = server.Connections(1);
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0], Command(kTcpReset));
}

// Each failure ends in 0xC0000001 within the bounds of the settings store.
TEST_F(TcpAdminTest, QueryFailuresReturnUnsuccessful) {
    SetTimeouts("300", "300");
    Bytes buffer(kTcpQueryReplySize);
    {
        AdminServer closes(Bytes{}, Behaviour::CloseWithoutAnswer);
        ASSERT_TRUE(closes.ok());
        EXPECT_EQ(KSIpGetDeviceInfo(closes.ip(), buffer.data(), uint32_t(buffer.size()), nullptr),
                  KS_STATUS_UNSUCCESSFUL);
    }
    {
        AdminServer silent(Bytes{}, Behaviour::NeverAnswer);
        ASSERT_TRUE(silent.ok());
        EXPECT_EQ(KSIpGetDeviceInfo(silent.ip(), buffer.data(), uint32_t(buffer.size()), nullptr),
                  KS_STATUS_UNSUCCESSFUL);
        // The library gave up and closed: the server saw the query and the end of the connection.
        EXPECT_EQ(silent.Connections(1).size(), 1u);
    }
    // Nobody listens: refused.
    const Ip nobody{127, 99, 255, 254};
    // No server listens on this address, so the connection is refused.
    EXPECT_EQ(KSIpGetDeviceInfo(nobody.data(), buffer.data(), uint32_t(buffer.size()), nullptr),
              KS_STATUS_UNSUCCESSFUL);
    EXPECT_EQ(KSIpResetDevice(nobody.data()), KS_STATUS_UNSUCCESSFUL);
}

TEST_F(TcpAdminTest, ConnectThatGetsNoAnswerIsBounded) {
    SetTimeouts("300", "300");
    // A listener that never accepts, its queue filled by one connection: further handshakes go unanswered.
    int listener = -1;
    Ip ip{};
    // A backlog of 0 on a fresh 127.98.x.n address makes the accept queue as small as the kernel
    // allows.
    for (int n = 1; n < 50 && listener < 0; ++n) {
        ip = {127, 98, uint8_t(::getpid() % 250), uint8_t(n)};
        listener = AdminServer::Listen(ip, 0);
    }
    ASSERT_GE(listener, 0);
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kTcpAdminPort);
    std::memcpy(&address.sin_addr, ip.data(), 4);
    // The filler's handshake completes and sits in the never-accepted queue. Further handshakes
    // then go unanswered, so the library's connect can only end by its own timeout.
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    Bytes buffer(kTcpQueryReplySize);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(KSIpGetDeviceInfo(ip.data(), buffer.data(), uint32_t(buffer.size()), nullptr),
              KS_STATUS_UNSUCCESSFUL);
    // Well inside a generous multiple of the 300 ms connect bound, far below the kernel's own retries.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5 * 300));
    ::close(filler);
    ::close(listener);
}

TEST_F(TcpAdminTest, TimeoutsComeFromTheSettingsStore) {
    // No settings exist after SetUp, so both timeouts read as their defaults.
    EXPECT_EQ(ReadTcpTimeouts().connectMs, kDefaultConnectTimeoutMs);
    EXPECT_EQ(ReadTcpTimeouts().replyMs, kDefaultReplyTimeoutMs);
    SetTimeouts("1500", "250");
    EXPECT_EQ(ReadTcpTimeouts().connectMs, 1500u);
    EXPECT_EQ(ReadTcpTimeouts().replyMs, 250u);
    // Text that is not a positive number of milliseconds keeps the default.
    SetTimeouts("0", "soon");
    EXPECT_EQ(ReadTcpTimeouts().connectMs, kDefaultConnectTimeoutMs);
    EXPECT_EQ(ReadTcpTimeouts().replyMs, kDefaultReplyTimeoutMs);
}

// Judging by the cases, the percentage is rounded up, e.g. 1 of 3 gives 34 and 1400 of 420000
// gives 1. Anything short of the whole stays at 99, and a size of 0 counts as done.
TEST(TcpLoadPercent, HundredOnlyWhenEverythingWasSent) {
    struct Case {
        uint64_t sent, size;
        int32_t percent;
    };
    for (const Case c : {Case{1400, 1401, 99}, Case{1401, 1401, 100}, Case{0, 0, 100}, Case{700, 1400, 50},
                         Case{1, 3, 34}, Case{2, 3, 67}, Case{1400, 420000, 1}}) {
        EXPECT_EQ(TcpLoadPercent(c.sent, c.size), c.percent) << c.sent << " of " << c.size;
    }
}

// The LOAD messages of an image: sequence wrapping at 256, length n + 8, value the offset, the data itself;
// then GOTO with the count of LOAD messages.
void ExpectLoadStream(const Bytes& stream, const Bytes& image) {
    const auto messages = Messages(stream);
    // The number of LOAD blocks is the image size divided by kTcpLoadMax, rounded up; the last
    // block carries the remainder.
    const std::size_t loads = (image.size() + kTcpLoadMax - 1) / kTcpLoadMax;
    ASSERT_EQ(messages.size(), loads + 1);
    for (std::size_t i = 0; i < loads; ++i) {
        const Message& m = messages[i];
        const std::size_t offset = i * kTcpLoadMax;
        const std::size_t n = std::min(kTcpLoadMax, image.size() - offset);
        ASSERT_EQ(m.command, kTcpLoad) << i;
        // The sequence is the block index cut to 8 bits; the 300-block case checks that it wraps
        // past 255.
        EXPECT_EQ(m.sequence, uint8_t(i)) << i;
        EXPECT_EQ(m.length, n + kTcpHeaderSize) << i;
        EXPECT_EQ(m.value, offset) << i;
        EXPECT_TRUE(std::equal(m.data.begin(), m.data.end(), image.begin() + long(offset))) << i;
    }
    const Message& go = messages.back();
    EXPECT_EQ(go.command, kTcpGoto);
    // GOTO continues the sequence (block count mod 256) and carries no data and a value of 0.
    EXPECT_EQ(go.sequence, uint8_t(loads));
    EXPECT_EQ(go.length, kTcpHeaderSize);
    EXPECT_EQ(go.value, 0u);
}

TEST_F(TcpAdminTest, FirmwareLoadSendsLoadBlocksAndGoto) {
    struct Case {
        std::size_t size;
        std::vector<int32_t> progress;
    };
    // The percentage after each of 300 blocks, with repeats dropped: the callback is expected only
    // when the percentage changes.
    std::vector<int32_t> wrapping;
    for (int block = 1; block <= 300; ++block) {
        const int32_t percent = TcpLoadPercent(uint64_t(block) * kTcpLoadMax, 300 * kTcpLoadMax);
        if (wrapping.empty() || wrapping.back() != percent) {
            wrapping.push_back(percent);
        }
    }
    for (const Case& c : {Case{1401, {99, 100}}, Case{300 * kTcpLoadMax, wrapping}}) {
        SCOPED_TRACE(c.size);
        gProgress.clear();
        AdminServer server;
        ASSERT_TRUE(server.ok());
        const std::string path = WriteImage(c.size);
        EXPECT_EQ(KSIpLoadFirmwareFileToDevice(server.ip(), path.c_str(), RecordProgress), KS_STATUS_SUCCESS);
        // The query comes first on its own connection; all LOAD messages and the GOTO share the
        // second.
        const auto connections = server.Connections(2);
        ASSERT_EQ(connections.size(), 2u);
        EXPECT_EQ(connections[0], Command(kTcpQuery));
        ExpectLoadStream(connections[1], image_);
        EXPECT_EQ(gProgress, c.progress);
    }
}

TEST_F(TcpAdminTest, ResetBeforeLoadWordAsksForAReset) {
    struct Case {
        const char* name;
        Bytes reply;
        bool reset;
    };
    Bytes asks(kTcpQueryReplySize, 0);
    // The word is read little-endian, and any nonzero value asks for a reset. The 0x100 case shows
    // that the high byte alone counts.
    PutLe16(&asks[kResetBeforeLoadOffset], 1);
    Bytes high(kTcpQueryReplySize, 0);
    PutLe16(&high[kResetBeforeLoadOffset], 0x100);
    // A reply that ends before the word never reads as asking, whatever the buffer held.
    const Bytes shortReply(kResetBeforeLoadOffset + 1, 0xFF);
    for (const Case& c : {Case{"zero", Bytes(kTcpQueryReplySize, 0), false}, Case{"one", asks, true},
                          Case{"high byte", high, true}, Case{"short reply", shortReply, false}}) {
        SCOPED_TRACE(c.name);
        // When a reset is asked for, it gets its own connection between the query and the load.
        AdminServer server(c.reply);
        ASSERT_TRUE(server.ok());
        const std::string path = WriteImage(10);
        EXPECT_EQ(KSIpLoadFirmwareFileToDevice(server.ip(), path.c_str(), nullptr), KS_STATUS_SUCCESS);
        const auto connections = server.Connections(c.reset ? 3 : 2);
        ASSERT_EQ(connections.size(), c.reset ? 3u : 2u);
        EXPECT_EQ(connections[0], Command(kTcpQuery));
        if (c.reset) {
            EXPECT_EQ(connections[1], Command(kTcpReset));
        }
        ExpectLoadStream(connections.back(), image_);
    }
}

TEST_F(TcpAdminTest, LoadFailures) {
    SetTimeouts("300", "300");
    {
        // The file-open failure is the system's error code, after the query.
        AdminServer server;
        ASSERT_TRUE(server.ok());
        // The query runs before the file is opened, so the server still sees one connection, and
        // the open error comes back as the raw errno value.
        EXPECT_EQ(KSIpLoadFirmwareFileToDevice(server.ip(), "/nonexistent/image.bin", nullptr),
                  KSStatus(ENOENT));
        EXPECT_EQ(server.Connections(1).size(), 1u);
    }
    {
        // A device that does not answer the query gets no load.
        AdminServer server(Bytes{}, Behaviour::CloseWithoutAnswer);
        ASSERT_TRUE(server.ok());
        const std::string path = WriteImage(100);
        // Without an answered query, no load connection is opened.
        EXPECT_EQ(KSIpLoadFirmwareFileToDevice(server.ip(), path.c_str(), nullptr), KS_STATUS_UNSUCCESSFUL);
        EXPECT_EQ(server.Connections(1).size(), 1u);
    }
    {
        // Not a file whose size can be read.
        AdminServer server;
        ASSERT_TRUE(server.ok());
        // A directory is passed as the image path.
        EXPECT_EQ(KSIpLoadFirmwareFileToDevice(server.ip(), configFolder_.c_str(), nullptr),
                  KS_STATUS_UNSUCCESSFUL);
    }
    {
        // An empty image: nothing of a load is sent.
        AdminServer server;
        ASSERT_TRUE(server.ok());
        const std::string path = WriteImage(0);
        // An empty image fails after the query, with no LOAD or GOTO sent.
        EXPECT_EQ(KSIpLoadFirmwareFileToDevice(server.ip(), path.c_str(), nullptr), KS_STATUS_UNSUCCESSFUL);
        EXPECT_EQ(server.Connections(1).size(), 1u);
    }
    const uint8_t ip[4] = {127, 0, 0, 1};
    // A null address or a null path is rejected as an invalid parameter.
    EXPECT_EQ(KSIpLoadFirmwareFileToDevice(nullptr, "x", nullptr), KS_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(KSIpLoadFirmwareFileToDevice(ip, nullptr, nullptr), KS_STATUS_INVALID_PARAMETER);
}

}  // namespace
}  // namespace ks::lib
