// The real ksdrvd over veth links in the lab: the handle protocol, the frame filter and queue, writes, busy
// adapters, many handles on one adapter and interfaces that come and go. Frames are injected and caught on
// the far side of each link with a packet socket opened in the segment's namespace.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ksdrv/protocol.h"
#include "kslab/lab.h"

namespace ks::drv {
namespace {

using Bytes = std::vector<uint8_t>;
using Mac = std::array<uint8_t, 6>;

// Passed for every segment the lab starts or adds, so each segment is set up with an empty device
// list.
const char kEmptyFleet[] = R"({"devices": []})";

// Receive maps a message's arg0 to status and arg1 to information, so for a read completion
// information is the byte count delivered (16 for a 16-byte read of a 100-byte frame).
struct Reply {
    MessageType type;
    uint32_t id;
    uint32_t status;
    uint32_t information;
    Bytes payload;
};

// One handle of the frame service, spoken to message by message.
class Handle {
  public:
    // A failed connect is recorded in connected_ rather than asserted, so tests that need the link
    // check connected() themselves; SOCK_SEQPACKET makes each send and recv one whole protocol
    // message.
    explicit Handle(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zeroed and one byte is held back, so sun_path stays NUL-terminated and an
        // over-long path is cut short.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Handle() { ::close(fd_); }
    bool connected() const { return connected_; }

    // The ASSERT in this void helper returns only from the helper, so a failed send marks the test
    // failed but the caller goes on. MSG_NOSIGNAL makes a send on a handle the service closed
    // report EPIPE instead of raising SIGPIPE.
    void Send(MessageType type, uint32_t id, uint32_t arg0, uint32_t arg1, const Bytes& payload = {}) {
        const auto message = EncodeMessage(type, id, arg0, arg1, payload);
        ASSERT_EQ(::send(fd_, message.data(), message.size(), MSG_NOSIGNAL), ssize_t(message.size()));
    }
    // Sends bytes as given, for messages EncodeMessage would not produce, such as one with a
    // changed version byte.
    void SendRaw(const Bytes& bytes) {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }

    // The next message, or nullopt after `timeoutMs` (or when the service closed the handle).
    std::optional<Reply> Next(int timeoutMs = 5000) {
        // Completions that Await set aside come first, in the order they arrived.
        if (!backlog_.empty()) {
            Reply reply = backlog_.front();
            backlog_.pop_front();
            return reply;
        }
        return Receive(timeoutMs);
    }

    // The completion of request `id`; other completions are kept for Next.
    Reply Await(uint32_t id, int timeoutMs = 7000) {
        // A completion already set aside while an earlier Await was waiting is taken first.
        for (auto it = backlog_.begin(); it != backlog_.end(); ++it) {
            if (it->id == id) {
                Reply reply = *it;
                backlog_.erase(it);
                return reply;
            }
        }
        for (;;) {
            auto reply = Receive(timeoutMs);
            if (!reply) {
                // On timeout or a closed handle, a made-up Refused reply with an all-ones status
                // comes back instead of an empty optional, so callers can read .status directly.
                return Reply{MessageType::Refused, id, 0xFFFFFFFF, 0, {}};
            }
            // Read ids are chosen by the tests and may equal a control id, so a ReadDone is never
            // taken as the awaited completion; it and every other completion go to the backlog for
            // Next.
            if (reply->id == id && reply->type != MessageType::ReadDone) {
                return *reply;
            }
            backlog_.push_back(*reply);
        }
    }

    // Ids count up from nextId_, which starts at 1000, clear of the small read ids the tests pick.
    // arg1 carries `capacity`, the room for output: too little gives kBufferOverflow, as the
    // binding test shows.
    Reply Control(uint32_t code, const Bytes& input, uint32_t capacity = 1024) {
        const uint32_t id = nextId_++;
        Send(MessageType::Control, id, code, capacity, input);
        return Await(id);
    }
    Reply Write(const Bytes& frame) {
        const uint32_t id = nextId_++;
        Send(MessageType::Write, id, 0, 0, frame);
        return Await(id);
    }
    // A read carries its length in arg1 and no payload; its completion comes later through Next.
    void PostRead(uint32_t id, uint32_t length = 1514) { Send(MessageType::Read, id, 0, length); }
    // The name goes out as two bytes per character, the character then a zero byte, with no
    // terminator; "ab" becomes 61 00 62 00. Only the status is returned.
    uint32_t Open(const std::string& name) {
        Bytes wide;
        for (char c : name) {
            wide.push_back(uint8_t(c));
            wide.push_back(0);
        }
        return Control(kIoctlOpenDevice, wide).status;
    }
    // A 14-byte query with its first four bytes set as below and room for 14 bytes; reply bytes 4
    // to 9 are taken as the adapter's address. On failure or a short reply the address stays all
    // zeros.
    Mac LocalMac() {
        Bytes input(14, 0);
        input[0] = 0x02;
        input[1] = 0x01;
        input[2] = 0x01;
        input[3] = 0x01;
        const Reply reply = Control(kIoctlQueryOidValue, input, 14);
        Mac mac{};
        if (reply.status == status::kSuccess && reply.payload.size() >= 10) {
            std::copy(reply.payload.begin() + 4, reply.payload.begin() + 10, mac.begin());
        }
        return mac;
    }
    // Walks binding indexes from 0 until any status other than success (kNoMoreEntries past the
    // last one, as a test shows), with 100 as a hard stop. Reply byte 4 is the offset of a name in
    // two-byte characters that ends at a zero byte or the reply's end; only each character's first
    // byte is kept.
    std::vector<std::string> Bindings() {
        std::vector<std::string> names;
        for (uint32_t index = 0; index < 100; ++index) {
            Bytes input(20, 0);
            input[0] = uint8_t(index);
            const Reply reply = Control(kIoctlQueryBinding, input);
            if (reply.status != status::kSuccess) {
                break;
            }
            const uint32_t offset = reply.payload[4];
            std::string name;
            for (uint32_t i = offset; i + 1 < reply.payload.size() && reply.payload[i]; i += 2) {
                name.push_back(char(reply.payload[i]));
            }
            names.push_back(name);
        }
        return names;
    }
    // Ends only the sending direction; the tests use it to close the handle while still reading
    // the completions the service sends for pending requests.
    void ShutdownWrite() { ::shutdown(fd_, SHUT_WR); }
    // One message without waiting for room; false when the socket is full.
    bool TrySend(const Bytes& bytes) {
        // MSG_DONTWAIT makes a full socket buffer fail at once instead of blocking, which is how
        // the flooding test learns the service has stopped reading it.
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == ssize_t(bytes.size());
    }

  private:
    // A poll timeout, a zero-byte recv (the service closed the handle) and a message ParseMessage
    // rejects all come back as nullopt, so Next and Await cannot tell them apart.
    std::optional<Reply> Receive(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) {
            return std::nullopt;
        }
        std::vector<uint8_t> buffer(kMaxMessage);
        const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
        Message message;
        if (got <= 0 || ParseMessage({buffer.data(), std::size_t(got)}, message) != ParseError::None) {
            return std::nullopt;
        }
        return Reply{message.type, message.id, message.arg0, message.arg1,
                     Bytes(message.payload.begin(), message.payload.end())};
    }

    int fd_ = -1;
    bool connected_ = false;
    // Counts up per handle for Control and Write requests.
    uint32_t nextId_ = 1000;
    // Completions received while Await was looking for another id.
    std::deque<Reply> backlog_;
};

// A packet socket on `ifname` inside namespace `ns` (the socket keeps its namespace once made).
int FarSocket(const std::string& ns, const std::string& ifname) {
    // setns moves only the calling thread into the namespace, so the work runs on a throwaway
    // thread and the test's own thread keeps its namespace; the socket made there stays bound to
    // that namespace after the thread ends.
    int result = -1;
    std::thread worker([&] {
        const int nsFd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (nsFd < 0 || ::setns(nsFd, CLONE_NEWNET) != 0) {
            return;
        }
        ::close(nsFd);
        const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ALL);
        // Called after setns, so the name is looked up among the namespace's interfaces.
        address.sll_ifindex = int(::if_nametoindex(ifname.c_str()));
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            result = fd;
        }
    });
    // Joining before returning makes `result` final: the fd on success, or -1 when the namespace,
    // socket or bind step failed.
    worker.join();
    return result;
}

// Destination at bytes 0-5, source at 6-11, EtherType big-endian at 12-13, zeros up to `size`, and
// `marker` at byte 20 so tests can tell frames apart; `size` must exceed 20. Frame(kBroadcast,
// kFar, 0x11FE, 7) is 60 bytes with 0x11 0xFE at 12-13 and 7 at 20.
Bytes Frame(const Mac& destination, const Mac& source, uint16_t etherType, uint8_t marker,
            std::size_t size = 60) {
    Bytes frame(destination.begin(), destination.end());
    frame.insert(frame.end(), source.begin(), source.end());
    frame.push_back(uint8_t(etherType >> 8));
    frame.push_back(uint8_t(etherType));
    frame.resize(size, 0);
    frame[20] = marker;
    return frame;
}

const Mac kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Source address for frames injected on the far side; a write naming it as source is refused with
// kInvalidParameter, since it is not the adapter's own.
const Mac kFar = {0x02, 0x5A, 0x00, 0x00, 0x00, 0x01};

// Each test gets a fresh lab with two segments; far sockets opened through Far are closed in
// TearDown, while Handles close their own sockets.
class KsdrvdLab : public ::testing::Test {
  protected:
    void SetUp() override {
        // A non-empty reason means the machine cannot run the lab, and the test is skipped rather
        // than failed.
        if (auto reason = ks::labtest::LabSkipReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        std::string error;
        ASSERT_TRUE(lab_.Start({kEmptyFleet, kEmptyFleet}, &error)) << error;
    }

    int Far(std::size_t segment) {
        // Segment 0's far end is kslab-dev1 inside its namespace; the service sees the other end
        // of that link as kslab-seg1.
        const int fd = FarSocket(lab_.SegmentNamespace(segment), "kslab-dev" + std::to_string(segment + 1));
        if (fd >= 0) {
            farSockets_.push_back(fd);
        }
        return fd;
    }
    void TearDown() override {
        for (int fd : farSockets_) {
            ::close(fd);
        }
    }

    ks::labtest::Lab lab_;
    std::vector<int> farSockets_;
};

// The packet socket is bound to one interface, so a plain send puts the frame on that link as it
// is.
void Inject(int fd, const Bytes& frame) {
    ASSERT_EQ(::send(fd, frame.data(), frame.size(), 0), ssize_t(frame.size()));
}

// The next frame of EtherType 0x11FE seen on the far side.
std::optional<Bytes> Catch(int fd, int timeoutMs = 3000) {
    // Polls in 100 ms slices until the deadline; frames of other EtherTypes seen on the interface
    // are dropped and the wait goes on, and nothing shorter than 14 bytes is returned.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        Bytes frame(2048);
        const ssize_t got = ::recv(fd, frame.data(), frame.size(), 0);
        if (got >= 14 && frame[12] == 0x11 && frame[13] == 0xFE) {
            frame.resize(std::size_t(got));
            return frame;
        }
    }
    return std::nullopt;
}

// The next completion is read `id` carrying the frame marked `marker`.
void ExpectRead(Handle& handle, uint32_t id, uint8_t marker) {
    // payload.at(20) throws, failing the test, if the frame came back shorter than 21 bytes.
    auto done = handle.Next();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->id, id);
    EXPECT_EQ(done->payload.at(20), marker);
}

TEST_F(KsdrvdLab, SocketIsGroupOnlyAndBindingsNameTheInterfaces) {
    // Mode must be exactly 0660: owner and group may read and write, others get nothing.
    struct stat info {};
    ASSERT_EQ(::stat(lab_.socketPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0660u);
    Handle handle(lab_.socketPath());
    ASSERT_TRUE(handle.connected());
    EXPECT_EQ(handle.Control(kIoctlBindWait, {}).status, status::kSuccess);
    // Names come back in index order: index 0 is kslab-seg1, index 1 is kslab-seg2.
    EXPECT_EQ(handle.Bindings(), (std::vector<std::string>{"kslab-seg1", "kslab-seg2"}));
    // A binding query needs 20 input bytes and room for the whole record.
    EXPECT_EQ(handle.Control(kIoctlQueryBinding, Bytes(19, 0)).status, status::kInsufficientResources);
    // The input is well formed, but there is room for only 19 bytes, so the record would not fit.
    EXPECT_EQ(handle.Control(kIoctlQueryBinding, Bytes(20, 0), 19).status, status::kBufferOverflow);
    Bytes beyond(20, 0);
    beyond[0] = 2;
    // Index 2 is one past the two bindings; this status is what ends the Bindings loop.
    EXPECT_EQ(handle.Control(kIoctlQueryBinding, beyond).status, status::kNoMoreEntries);
}

TEST_F(KsdrvdLab, UnboundHandleAndUnknownRequests) {
    Handle handle(lab_.socketPath());
    // No Open was sent, so every request below meets an unbound handle.
    const uint32_t read = 1;
    handle.PostRead(read);
    // The read is completed with an error instead of staying pending, so Next gets a reply.
    auto done = handle.Next();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, status::kInvalidHandle);
    EXPECT_EQ(handle.Write(Frame(kBroadcast, kFar, 0x11FE, 1)).status, status::kInvalidHandle);
    EXPECT_EQ(handle.Control(kIoctlQueryOidValue, Bytes(14, 0)).status, status::kDeviceNotConnected);
    // A control code the service does not know gets kNotSupported.
    EXPECT_EQ(handle.Control(0x12C8FC, {}).status, status::kNotSupported);
    EXPECT_EQ(handle.Open("kslab-nope"), status::kObjectNameNotFound);
}

TEST_F(KsdrvdLab, OnlyAdminFramesAreDelivered) {
    const int far = Far(0);
    ASSERT_GE(far, 0);
    Handle handle(lab_.socketPath());
    ASSERT_EQ(handle.Open("kslab-seg1"), status::kSuccess);
    const Mac local = handle.LocalMac();
    handle.PostRead(1);
    // Of the three frames, two carry other EtherTypes (one to the adapter's own address, one
    // broadcast), and only the 0x11FE one may complete the read, so the first completion must
    // carry marker 3.
    Inject(far, Frame(local, kFar, 0x0800, 0x01));
    Inject(far, Frame(kBroadcast, kFar, 0x0806, 0x02));
    Inject(far, Frame(local, kFar, 0x11FE, 0x03));
    auto done = handle.Next();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, status::kSuccess);
    ASSERT_EQ(done->payload.size(), 60u);
    EXPECT_EQ(done->payload[20], 0x03);
    // A read shorter than the frame gets its first bytes.
    handle.PostRead(2, 16);
    Inject(far, Frame(kBroadcast, kFar, 0x11FE, 0x04, 100));
    done = handle.Next();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->information, 16u);
    EXPECT_EQ(done->payload.size(), 16u);
}

TEST_F(KsdrvdLab, TwentyFirstUnreadFramePushesOutTheOldest) {
    const int far = Far(0);
    ASSERT_GE(far, 0);
    Handle handle(lab_.socketPath());
    ASSERT_EQ(handle.Open("kslab-seg1"), status::kSuccess);
    // 21 frames arrive with no read pending, one more than the service keeps for a handle, so the
    // first is dropped.
    for (int i = 1; i <= 21; ++i) {
        Inject(far, Frame(kBroadcast, kFar, 0x11FE, uint8_t(i)));
    }
    // The service queues a packet socket's frames within a loop turn; this leaves it ample time.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // All 21 reads are posted at once; the first twenty take the queued frames in arrival order,
    // markers 2 to 21.
    for (uint32_t id = 0; id < 21; ++id) {
        handle.PostRead(id);
    }
    for (int expected = 2; expected <= 21; ++expected) {
        auto done = handle.Next();
        ASSERT_TRUE(done);
        ASSERT_EQ(done->payload.at(20), expected);
    }
    // The 21st read stays pending until a frame comes.
    Inject(far, Frame(kBroadcast, kFar, 0x11FE, 22));
    // Reads 0 to 19 took the queued frames, so the one still pending is id 20.
    ExpectRead(handle, 20, 22);
}

TEST_F(KsdrvdLab, WritesAreCheckedAndReachTheWirePadded) {
    // Segment 2 this time: the far socket on kslab-dev2 and the handle on kslab-seg2.
    const int far = Far(1);
    ASSERT_GE(far, 0);
    Handle handle(lab_.socketPath());
    ASSERT_EQ(handle.Open("kslab-seg2"), status::kSuccess);
    const Mac local = handle.LocalMac();
    // 13 bytes is shorter than the 14-byte Ethernet header of destination, source and EtherType.
    EXPECT_EQ(handle.Write(Bytes(13, 0)).status, status::kBufferTooSmall);
    EXPECT_EQ(handle.Write(Frame(kBroadcast, kFar, 0x11FE, 1)).status, status::kInvalidParameter);
    // 1515 bytes is one over a full 1514-byte Ethernet frame without checksum.
    EXPECT_EQ(handle.Write(Frame(kBroadcast, local, 0x11FE, 1, 1515)).status, status::kInvalidBufferSize);
    // The 27-byte frame is accepted, and information echoes the 27 bytes written, while the far
    // side sees it padded to 60 bytes.
    const Reply sent = handle.Write(Frame(kBroadcast, local, 0x11FE, 0x42, 27));
    EXPECT_EQ(sent.status, status::kSuccess);
    EXPECT_EQ(sent.information, 27u);
    auto wire = Catch(far);
    ASSERT_TRUE(wire);
    EXPECT_EQ(wire->size(), 60u);
    EXPECT_EQ(wire->at(20), 0x42);
    // Bytes 6 to 11 on the wire are the source, which must be the address LocalMac returned.
    EXPECT_TRUE(std::equal(local.begin(), local.end(), wire->begin() + 6));
}

TEST_F(KsdrvdLab, BusyOnlyForAHandleThatHasAnAdapterAndClosingWithReadsPending) {
    Handle first(lab_.socketPath());
    ASSERT_EQ(first.Open("kslab-seg1"), status::kSuccess);
    EXPECT_EQ(first.Open("kslab-seg2"), status::kDeviceBusy);  // a handle keeps its one binding
    Handle second(lab_.socketPath());
    EXPECT_EQ(second.Open("kslab-seg1"), status::kSuccess);  // others may hold the same adapter
    for (uint32_t id = 0; id < 3; ++id) {
        first.PostRead(id);
    }
    second.PostRead(9);
    // Half-closing the first handle ends its session; each of its three pending reads completes as
    // ReadDone with kCancelled, in the order posted.
    first.ShutdownWrite();
    for (uint32_t id = 0; id < 3; ++id) {
        auto done = first.Next();
        ASSERT_TRUE(done);
        EXPECT_EQ(done->type, MessageType::ReadDone);
        EXPECT_EQ(done->id, id);
        EXPECT_EQ(done->status, status::kCancelled);
    }
    // The other handle's read is untouched by that close.
    EXPECT_FALSE(second.Next(300));
}

// Two handles on one adapter each get every frame; one that never reads loses its own frames only, and its
// packet filter and close are its own.
TEST_F(KsdrvdLab, EveryHandleOnAnAdapterGetsItsOwnCopies) {
    const int far = Far(0);
    ASSERT_GE(far, 0);
    Handle reader(lab_.socketPath());
    Handle idle(lab_.socketPath());
    ASSERT_EQ(reader.Open("kslab-seg1"), status::kSuccess);
    ASSERT_EQ(idle.Open("kslab-seg1"), status::kSuccess);
    // 30 frames is more than the 20 a handle keeps, so the idle handle, which reads nothing, loses
    // its oldest 10, while the reader, whose reads were posted first, gets all 30.
    const uint8_t total = 30;
    for (uint32_t id = 0; id < total; ++id) {
        reader.PostRead(id);
    }
    for (int i = 1; i <= total; ++i) {
        Inject(far, Frame(kBroadcast, kFar, 0x11FE, uint8_t(i)));
    }
    for (int expected = 1; expected <= total; ++expected) {
        auto done = reader.Next();
        ASSERT_TRUE(done);
        ASSERT_EQ(done->payload.at(20), expected);
    }
    // Gives the service time to queue the idle handle's copies before its reads are posted.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Of 21 reads, twenty take markers 11 to 30 (total - 19 = 11 is the oldest kept), and the
    // last, id 20, stays pending for the close check below.
    for (uint32_t id = 0; id < 21; ++id) {
        idle.PostRead(id);
    }
    // The idle handle kept its own last 20.
    for (int expected = total - 19; expected <= total; ++expected) {
        auto done = idle.Next();
        ASSERT_TRUE(done);
        ASSERT_EQ(done->payload.at(20), expected);
    }
    // The reader sets a value through kIoctlSetOidValue; the idle handle then queries with the
    // same 8 bytes and must still see 0x0B at byte 4, so the reader's setting did not reach it.
    Bytes filter = {0x0E, 0x01, 0x01, 0x00, 0, 0, 0, 0};
    EXPECT_EQ(reader.Control(kIoctlSetOidValue, filter).status, status::kSuccess);
    const Reply idleFilter = idle.Control(kIoctlQueryOidValue, filter, 8);
    ASSERT_EQ(idleFilter.status, status::kSuccess);
    EXPECT_EQ(idleFilter.payload.at(4), 0x0B);
    // Closing one handle leaves the other's pending read to the next frame.
    reader.ShutdownWrite();
    // After the reader's half-close, a new frame still completes the idle handle's pending read,
    // id 20.
    Inject(far, Frame(kBroadcast, kFar, 0x11FE, 0x55));
    ExpectRead(idle, 20, 0x55);
}

// A client that floods requests and takes no reply is held back on its own; the others are served at once.
TEST_F(KsdrvdLab, AClientThatTakesNoRepliesDoesNotStallTheOthers) {
    const int far = Far(0);
    ASSERT_GE(far, 0);
    Handle flooder(lab_.socketPath());
    ASSERT_EQ(flooder.Open("kslab-seg1"), status::kSuccess);
    // Nonblocking: the sends stop when the service no longer reads this client.
    std::thread flood([&] {
        // A binding query with 4096 bytes of room, sent again and again with the same id and never
        // awaited; the flooder never reads, so its replies are left on its socket.
        const auto request = EncodeMessage(MessageType::Control, 1, kIoctlQueryBinding, 4096, Bytes(20, 0));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            // A failed nonblocking send means the socket is full; the thread backs off 5 ms
            // instead of spinning.
            if (flooder.TrySend(request) == false) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    });
    Handle other(lab_.socketPath());
    ASSERT_EQ(other.Open("kslab-seg1"), status::kSuccess);
    // The clock starts while the flood runs: 50 round trips plus one frame delivery must finish
    // inside the flood's 3-second window.
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(other.Control(kIoctlBindWait, {}).status, status::kSuccess);
    }
    other.PostRead(1);
    Inject(far, Frame(kBroadcast, kFar, 0x11FE, 0x66));
    auto done = other.Next();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->payload.at(20), 0x66);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    // Joined before the handles go out of scope, because the flood thread uses `flooder`, which
    // must outlive it.
    flood.join();
}

TEST_F(KsdrvdLab, InterfacesAddedAndRemovedWhileRunning) {
    Handle handle(lab_.socketPath());
    std::string error;
    const auto added = lab_.AddSegment(kEmptyFleet, &error);
    ASSERT_TRUE(added) << error;
    const std::string name = lab_.SegmentInterface(*added);
    std::vector<std::string> names;
    // The new interface may take a while to be noticed: up to 50 tries, 100 ms apart, about 5
    // seconds.
    for (int attempt = 0; attempt < 50; ++attempt) {
        names = handle.Bindings();
        if (names.size() == 3) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The added interface is listed after the two from startup.
    ASSERT_EQ(names, (std::vector<std::string>{"kslab-seg1", "kslab-seg2", name}));

    Handle user(lab_.socketPath());
    ASSERT_EQ(user.Open(name), status::kSuccess);
    user.PostRead(7);
    // Removing the segment while read 7 is pending cancels that read and leaves the handle
    // unbound, so read 8 then completes with kInvalidHandle.
    ASSERT_TRUE(lab_.RemoveSegment(*added, &error)) << error;
    auto done = user.Next();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->id, 7u);
    EXPECT_EQ(done->status, status::kCancelled);
    user.PostRead(8);
    done = user.Next();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, status::kInvalidHandle);
    // The removed interface no longer has a binding index.
    EXPECT_EQ(handle.Bindings(), (std::vector<std::string>{"kslab-seg1", "kslab-seg2"}));
}

TEST_F(KsdrvdLab, CarrierLossIsIndicatedAndStopsDelivery) {
    const int far = Far(0);
    ASSERT_GE(far, 0);
    Handle handle(lab_.socketPath());
    ASSERT_EQ(handle.Open("kslab-seg1"), status::kSuccess);
    const uint32_t statusId = 77;
    // Sent with Send rather than Control, so the test can take the link down while this request
    // waits; Await then picks up its completion by id 77.
    handle.Send(MessageType::Control, statusId, kIoctlIndicateStatus, 64);
    // Setting the far end, kslab-dev1, down inside the segment's namespace drops carrier on
    // kslab-seg1, the adapter this handle holds.
    ASSERT_EQ(
        ks::labtest::RunCommand({"ip", "-n", lab_.SegmentNamespace(0), "link", "set", "kslab-dev1", "down"}),
        0);
    const Reply indicated = handle.Await(statusId);
    EXPECT_EQ(indicated.status, status::kSuccess);
    ASSERT_GE(indicated.payload.size(), 12u);
    // The first four payload bytes are a little-endian 32-bit status; payload[3] is widened to
    // uint32_t before the 24-bit shift so a top byte of 0x80 or more cannot overflow int.
    EXPECT_EQ(indicated.payload[0] | indicated.payload[1] << 8 | indicated.payload[2] << 16 |
                  uint32_t(indicated.payload[3]) << 24,
              kNdisStatusMediaDisconnect);
    Bytes oid(8, 0);
    oid[0] = 0x14;
    oid[1] = 0x01;
    oid[2] = 0x01;
    // An 8-byte query with its first bytes set as above; payload byte 4 gives the media state.
    const Reply media = handle.Control(kIoctlQueryOidValue, oid, 8);
    ASSERT_EQ(media.status, status::kSuccess);
    EXPECT_EQ(media.payload.at(4), 1);  // disconnected
}

TEST_F(KsdrvdLab, ForeignProtocolVersionIsRefused) {
    Handle handle(lab_.socketPath());
    auto message = EncodeMessage(MessageType::Control, 1, kIoctlBindWait, 0);
    // Byte 4 is the protocol version, and 9 is not the one the service speaks.
    message[4] = 9;
    handle.SendRaw(message);
    auto refused = handle.Next();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->type, MessageType::Refused);
    EXPECT_EQ(refused->status, status::kRevisionMismatch);
    // Next returns nullopt both on timeout and on a closed socket, so this shows only that nothing
    // more arrives.
    EXPECT_FALSE(handle.Next(2000));  // and the handle is closed
}

// The pid of the frame service serving `socketPath`, or -1.
pid_t ServicePid(const std::string& socketPath) {
    // Scans every numeric /proc entry and reads cmdline as NUL-separated arguments; a process that
    // vanishes mid-scan yields no arguments and is passed over.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::vector<std::string> argv;
        for (std::string arg; std::getline(in, arg, '\0');) {
            argv.push_back(arg);
        }
        for (std::size_t i = 0; i + 1 < argv.size(); ++i) {
            // A match needs argv[0] ending in ksdrvd and a --socket argument followed by exactly
            // `socketPath`, so other programs carrying the same arguments are skipped.
            if (argv[0].ends_with("ksdrvd") && argv[i] == "--socket" && argv[i + 1] == socketPath) {
                return pid_t(std::stol(name));
            }
        }
    }
    return -1;
}

// The first value of each line of /proc/PID/status.
std::map<std::string, std::string> ProcStatus(pid_t pid) {
    // Keeps, for each key, the text from the first non-blank after the colon up to the next space
    // or tab: "Uid:\t1000\t1000\t1000\t1000" gives Uid -> "1000". A key with nothing after its
    // colon, such as an empty Groups line, is left out.
    std::map<std::string, std::string> fields;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        const std::size_t colon = line.find(':');
        const std::size_t value = line.find_first_not_of(" \t", colon + 1);
        if (colon != std::string::npos && value != std::string::npos) {
            fields[line.substr(0, colon)] = line.substr(value, line.find_first_of(" \t", value) - value);
        }
    }
    return fields;
}

// Started as root with --user, the service opens its socket and interfaces and then keeps CAP_NET_RAW only:
// enough to bind an interface that appears later, nothing to change the machine with.
TEST(KsdrvdUserLab, RunsAsTheUserWithOnlyNetRaw) {
    if (auto reason = ks::labtest::LabSkipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const uid_t uid = nobody->pw_uid;
    // A private folder for the wrapper script; RemoveAtEnd deletes it on every way out of the
    // test, including a failed ASSERT's early return.
    char folder[] = "/tmp/ksdrvd-user-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    struct RemoveAtEnd {
        const char* path;
        ~RemoveAtEnd() { std::filesystem::remove_all(path); }
    } removeAtEnd{folder};
    const std::string wrapper = std::string(folder) + "/ksdrvd";
    // The wrapper replaces itself with the real ksdrvd, adding --user nobody ahead of whatever
    // arguments the lab passes.
    std::ofstream(wrapper) << "#!/bin/sh\nexec '" << KS_KSDRVD << "' --user nobody \"$@\"\n";
    ASSERT_EQ(::chmod(wrapper.c_str(), 0755), 0);
    {
        // The lab lives in this block, so it is destroyed before removeAtEnd removes the folder
        // holding the wrapper.
        ks::labtest::LabOptions options;
        options.ksdrvd = wrapper;
        ks::labtest::Lab lab(options);
        std::string error;
        ASSERT_TRUE(lab.Start({kEmptyFleet}, &error)) << error;
        // exec keeps the wrapper's process, which is then found by its --socket argument.
        const pid_t pid = ServicePid(lab.socketPath());
        ASSERT_GT(pid, 0);
        const auto status = ProcStatus(pid);
        EXPECT_EQ(status.at("Uid"), std::to_string(uid));
        EXPECT_EQ(status.at("Gid"), std::to_string(nobody->pw_gid));
        // ProcStatus leaves out keys with no value, so an absent Groups entry means no
        // supplementary groups.
        EXPECT_EQ(status.count("Groups"), 0u) << "supplementary groups: " << status.at("Groups");
        EXPECT_EQ(status.at("CapInh"), "0000000000000000");
        // Capability sets are hex masks: permitted and effective hold the single CAP_NET_RAW bit,
        // and the inheritable, bounding and ambient sets are empty.
        EXPECT_EQ(status.at("CapPrm"), "0000000000002000");
        EXPECT_EQ(status.at("CapEff"), "0000000000002000");
        EXPECT_EQ(status.at("CapBnd"), "0000000000000000");
        EXPECT_EQ(status.at("CapAmb"), "0000000000000000");
        // With NoNewPrivs set, no later exec can gain privileges.
        EXPECT_EQ(status.at("NoNewPrivs"), "1");

        Handle handle(lab.socketPath());
        ASSERT_TRUE(handle.connected());
        // The segment is added after privileges were dropped, so binding it shows that the one
        // capability kept is enough.
        const auto added = lab.AddSegment(kEmptyFleet, &error);
        ASSERT_TRUE(added) << error;
        std::vector<std::string> names;
        // Sleeps first, then asks, up to 50 times; the lab started with one segment, so two names
        // mean the new one is bound.
        for (int attempt = 0; attempt < 50 && names.size() < 2; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            names = handle.Bindings();
        }
        EXPECT_EQ(names, (std::vector<std::string>{"kslab-seg1", lab.SegmentInterface(*added)}));
    }
}

}  // namespace
}  // namespace ks::drv
