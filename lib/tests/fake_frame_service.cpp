/*
 * Accepts connections on a Unix sequenced-packet socket in a temporary folder and serves each
 * connection on a thread of its own until the stop pipe is written. Each handle keeps three
 * private queues: ids of pending Read messages, frames ready to deliver, and delayed frames keyed
 * by due time; a read completes only when a frame is there to pair with it. Writes are logged in
 * written_ and handed to the responder, whose replies enter the handle's queues. Control messages
 * bind the handle to an adapter by name and report the adapter list and MAC. The adapters,
 * responder and written log are shared across threads under mutex_.
 */
#include "fake_frame_service.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "ksdrv/protocol.h"
#include "platform/clock.h"

namespace ks::lib::testing {
namespace {

namespace st = ks::drv::status;
using ks::drv::MessageType;

// Send errors are ignored; MSG_NOSIGNAL keeps a peer that already closed from raising SIGPIPE in
// the test process.
void Send(int fd, MessageType type, uint32_t id, uint32_t status, uint32_t information,
          std::span<const uint8_t> payload = {}) {
    const auto message = ks::drv::EncodeMessage(type, id, status, information, payload);
    (void)::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
}

// Little-endian: bytes 01 00 00 00 give 1.
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

// Each character becomes two bytes, the character then zero, so "nic0" gives 8 bytes; no
// terminator is added here.
std::vector<uint8_t> Wide(const std::string& text) {
    std::vector<uint8_t> out;
    for (unsigned char c : text) {
        out.push_back(c);
        out.push_back(0);
    }
    return out;
}

}  // namespace

// mkdtemp replaces the XXXXXX in place, so the socket path is built from the filled-in folder. The
// thread starts last, after every descriptor it polls exists.
FakeFrameService::FakeFrameService() {
    char folder[] = "/tmp/kslib-fake-XXXXXX";
    if (!::mkdtemp(folder)) {
        throw std::runtime_error("mkdtemp");
    }
    folder_ = folder;
    path_ = folder_ + "/ksdrv.sock";
    listenFd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path_.c_str());
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 8) != 0 || ::pipe(stopPipe_) != 0) {
        throw std::runtime_error("fake frame service socket");
    }
    thread_ = std::thread([this] { Serve(); });
}

// The stop byte is never read, so the pipe stays readable and every poll on stopPipe_[0] wakes:
// the accept loop and each handle thread. Serve joins the handle threads before returning, so
// joining thread_ waits for all of them before the descriptors are closed and the folder removed.
FakeFrameService::~FakeFrameService() {
    (void)::write(stopPipe_[1], "x", 1);
    thread_.join();
    ::close(listenFd_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
    std::filesystem::remove_all(folder_);
}

void FakeFrameService::Export() const {
    ::setenv("KSDRV_SOCKET", path_.c_str(), 1);
}

void FakeFrameService::SetAdapters(std::vector<FakeAdapter> adapters) {
    std::lock_guard lock(mutex_);
    adapters_ = std::move(adapters);
}

// A plain responder becomes a timed one whose frames all have zero delay; a null responder clears
// it.
void FakeFrameService::SetResponder(Responder responder) {
    if (!responder) {
        SetTimedResponder(nullptr);
        return;
    }
    SetTimedResponder([responder = std::move(responder)](int adapter, const Frame& written) {
        std::vector<TimedFrame> timed;
        for (Frame& frame : responder(adapter, written)) {
            timed.push_back({std::move(frame), 0});
        }
        return timed;
    });
}

void FakeFrameService::SetTimedResponder(TimedResponder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

// Returns a copy taken under the lock, so the test can inspect it while handle threads keep
// appending.
std::vector<WrittenFrame> FakeFrameService::Written() {
    std::lock_guard lock(mutex_);
    return written_;
}

void FakeFrameService::Serve() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        // On a poll error or the stop signal, the handle threads are joined here; each also polls
        // the stop pipe, so each returns on its own.
        if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) {
            for (std::thread& thread : handleThreads_) {
                thread.join();
            }
            return;
        }
        // A failed accept is skipped and the loop polls again.
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            // Each handle thread closes its own descriptor once ServeHandle returns.
            handleThreads_.emplace_back([this, fd] {
                ServeHandle(fd);
                ::close(fd);
            });
        }
    }
}

void FakeFrameService::ServeHandle(int fd) {
    ++handlesOpened_;
    // Stays -1 until an open-device control names a known adapter; writes before that are logged
    // and passed to the responder with adapter -1.
    int bound = -1;
    std::deque<uint32_t> reads;
    std::deque<Frame> frames;
    // Delayed frames by due time; equal times keep their order.
    std::multimap<uint64_t, Frame> later;
    std::vector<uint8_t> buffer(ks::drv::kMaxMessage);
    // Moves every delayed frame that is now due into the ready queue, then pairs pending reads
    // with ready frames first in, first out. Each ReadDone carries the frame length as its
    // information.
    auto serveReads = [&] {
        const uint64_t now = ks::platform::TickMs();
        while (!later.empty() && later.begin()->first <= now) {
            frames.push_back(std::move(later.begin()->second));
            later.erase(later.begin());
        }
        while (!reads.empty() && !frames.empty()) {
            Send(fd, MessageType::ReadDone, reads.front(), st::kSuccess, uint32_t(frames.front().size()),
                 frames.front());
            reads.pop_front();
            frames.pop_front();
        }
    };
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        // Blocks forever when nothing is delayed; otherwise wakes when the earliest delayed frame
        // falls due, at once if it is already overdue.
        int timeout = -1;
        if (!later.empty()) {
            const uint64_t now = ks::platform::TickMs();
            timeout = later.begin()->first > now ? int(later.begin()->first - now) : 0;
        }
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 || (fds[1].revents & POLLIN)) {
            return;
        }
        // Woken by the timeout alone: only deliver frames that have fallen due.
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            std::lock_guard lock(mutex_);
            serveReads();
            continue;
        }
        // A sequenced-packet socket, so one recv returns one whole message.
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        // Zero bytes means the client closed the handle; an unparsable message also ends the
        // handle.
        if (got <= 0) {
            return;
        }
        ks::drv::Message message;
        if (ks::drv::ParseMessage({buffer.data(), std::size_t(got)}, message) != ks::drv::ParseError::None) {
            return;
        }
        std::unique_lock lock(mutex_);
        switch (message.type) {
            // A read stays pending until a frame exists, as a blocking read would.
            case MessageType::Read:
                reads.push_back(message.id);
                serveReads();
                break;
            case MessageType::Write: {
                Frame written(message.payload.begin(), message.payload.end());
                written_.push_back({bound, written});
                // WriteDone is sent before any reply is queued, so the client sees the write
                // complete before a read can return its answer.
                Send(fd, MessageType::WriteDone, message.id, st::kSuccess, uint32_t(written.size()));
                if (responder_) {
                    const uint64_t now = ks::platform::TickMs();
                    for (auto& reply : responder_(bound, written)) {
                        // A zero-delay reply bypasses the map only when nothing is delayed.
                        // Otherwise it is keyed at now, behind any overdue frames not yet moved,
                        // so due order holds. A negative delay counts as zero.
                        if (reply.delayMs <= 0 && later.empty()) {
                            frames.push_back(std::move(reply.frame));
                        } else {
                            later.emplace(now + uint64_t(std::max(reply.delayMs, 0)), std::move(reply.frame));
                        }
                    }
                }
                serveReads();
                break;
            }
            case MessageType::Control: {
                const auto input = message.payload;
                if (message.arg0 == ks::drv::kIoctlBindWait) {
                    Send(fd, MessageType::ControlDone, message.id, st::kSuccess, 0);
                } else if (message.arg0 == ks::drv::kIoctlQueryBinding) {
                    // The first four input bytes hold the adapter index; an index past the list
                    // ends the enumeration with kNoMoreEntries.
                    const uint32_t index = Get32(input.data());
                    if (index >= adapters_.size()) {
                        Send(fd, MessageType::ControlDone, message.id, st::kNoMoreEntries, 0);
                        break;
                    }
                    auto name = Wide(adapters_[index].name);
                    auto description = Wide("fake adapter");
                    name.insert(name.end(), {0, 0});
                    description.insert(description.end(), {0, 0});
                    // The record holds index, name offset (20, after five 32-bit fields), name
                    // length, description offset and description length, then both wide strings
                    // with two-byte terminators. For "nic0", the name is 10 bytes, the description
                    // starts at 30, "fake adapter" takes 26 bytes, and the record is 56 bytes.
                    std::vector<uint8_t> record;
                    Put32(record, index);
                    Put32(record, 20);
                    Put32(record, uint32_t(name.size()));
                    Put32(record, uint32_t(20 + name.size()));
                    Put32(record, uint32_t(description.size()));
                    record.insert(record.end(), name.begin(), name.end());
                    record.insert(record.end(), description.begin(), description.end());
                    Send(fd, MessageType::ControlDone, message.id, st::kSuccess, uint32_t(record.size()),
                         record);
                } else if (message.arg0 == ks::drv::kIoctlOpenDevice) {
                    uint32_t status = st::kObjectNameNotFound;
                    // The whole input must equal the wide name without its terminator. If several
                    // adapters match, the last one wins. The binding lasts for the rest of the
                    // handle.
                    for (std::size_t i = 0; i < adapters_.size(); ++i) {
                        const auto wide = Wide(adapters_[i].name);
                        if (std::equal(wide.begin(), wide.end(), input.begin(), input.end())) {
                            bound = int(i);
                            status = st::kSuccess;
                        }
                    }
                    Send(fd, MessageType::ControlDone, message.id, status, 0);
                } else if (message.arg0 == ks::drv::kIoctlQueryOidValue && bound >= 0) {
                    std::vector<uint8_t> output(input.begin(), input.begin() + 4);
                    output.insert(output.end(), adapters_[bound].mac.begin(), adapters_[bound].mac.end());
                    Send(fd, MessageType::ControlDone, message.id, st::kSuccess, 10, output);
                } else {
                    Send(fd, MessageType::ControlDone, message.id, st::kNotSupported, 0);
                }
                break;
            }
            default:
                // Any other message type ends the handle.
                return;
        }
    }
}

}  // namespace ks::lib::testing
