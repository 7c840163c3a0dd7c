/*
 * Runs one epoll loop that multiplexes a listening Unix socket, a signalfd for SIGTERM and SIGINT,
 * an rtnetlink link monitor and one AF_PACKET socket per bound interface. Link events create,
 * refresh or drop bindings, and a client opens one binding by its name and then reads and writes
 * frames through it. Frames of kEtherType received on a binding are queued there and matched
 * oldest-first against the owner's pending reads in ServeReads. Every answer goes through Reply,
 * Queue and FlushClient, which keep replies in order and wait for EPOLLOUT when the socket is
 * full. Closing a client detaches it, cancels its pending requests and defers the fd close to the
 * end of the loop turn, so later events of the same batch still find the Client object; Start must
 * succeed before Run.
 */
#include "service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/wire_text.h"

namespace ksdrvd {
namespace {

namespace st = ks::drv::status;
using ks::drv::MessageType;

// Smallest payload a binding query accepts; only its first four bytes, the index, are read.
constexpr std::size_t kBindingQueryInput = 20;
constexpr std::size_t kEthernetHeader = 14;
// Frames shorter than this are zero-padded before they are sent.
constexpr std::size_t kEthernetMinimum = 60;
constexpr uint32_t kPacketFilterDefault = 0x0B;  // directed + multicast + broadcast
// Three 32-bit words: the smallest status buffer accepted, and also the second word of each media
// status record.
constexpr uint32_t kStatusRecordHeader = 12;
// Caps the frames taken from one packet socket per wakeup, so one busy interface cannot hold up
// the others; the rest stay readable for the next turn.
constexpr int kFramesPerWakeup = 64;

using ks::platform::GetLe32;

// Appends v as four little-endian bytes, e.g. 0x0C becomes 0C 00 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t bytes[4];
    ks::platform::PutLe32(bytes, v);
    out.insert(out.end(), bytes, bytes + sizeof bytes);
}

// Widens each byte into a UTF-16LE unit by adding a zero byte: "eth0" becomes the 8 bytes 'e' 0
// 't' 0 'h' 0 '0' 0. No terminator is added, and only ASCII maps to the same characters.
std::vector<uint8_t> Utf16Le(const std::string& text) {
    std::vector<uint8_t> out;
    for (unsigned char c : text) {
        out.push_back(c);
        out.push_back(0);
    }
    return out;
}

}  // namespace

Service::Service(int listenFd, int idleExitSeconds)
    : listenFd_(listenFd), idleExitSeconds_(idleExitSeconds) {}

// Descriptors still at -1 because Start failed early are skipped.
Service::~Service() {
    for (auto& [fd, client] : clients_) {
        ::close(fd);
    }
    for (auto& binding : bindings_) {
        ::close(binding->packetFd);
    }
    for (int fd : {listenFd_, epollFd_, signalFd_, linkFd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// Modifying first and adding on failure lets callers switch a client between EPOLLIN and
// EPOLLIN|EPOLLOUT without knowing whether the fd is registered yet.
void Service::Watch(int fd, uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &event) != 0) {
        ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event);
    }
}

bool Service::Start(std::string& error) {
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // The signals must be blocked so that they stay pending and are reported through the signalfd
    // instead of ending the process.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    signalFd_ = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    // Subscribe before the dump so that no change between the two is lost.
    linkFd_ = OpenLinkMonitor();
    // One check covers all three calls; errno is that of whichever failed last.
    if (epollFd_ < 0 || signalFd_ < 0 || linkFd_ < 0) {
        error = std::string("cannot set up the event loop: ") + std::strerror(errno);
        return false;
    }
    // The dump binds every interface present before any client is accepted; the bind-wait control
    // answers at once on that basis.
    if (!DumpLinks([this](const LinkState& link) { OnLink(link); })) {
        error = "cannot list the network interfaces (rtnetlink)";
        return false;
    }
    // Nonblocking, so that Accept's loop ends with an error once the backlog is empty instead of
    // blocking the loop.
    const int flags = ::fcntl(listenFd_, F_GETFL);
    ::fcntl(listenFd_, F_SETFL, flags | O_NONBLOCK);
    Watch(listenFd_, EPOLLIN);
    Watch(signalFd_, EPOLLIN);
    Watch(linkFd_, EPOLLIN);
    // The idle countdown starts here, so a service that never gets a client still leaves after
    // idleExitSeconds.
    idleSince_ = std::chrono::steady_clock::now();
    return true;
}

// A timeout is set only while idle exit is on and no client is connected; otherwise epoll waits
// without limit. Events are dispatched by fd, and deferred closes run after each batch.
int Service::Run() {
    epoll_event events[64];
    for (;;) {
        int timeout = -1;
        if (idleExitSeconds_ > 0 && clients_.empty()) {
            const auto left =
                idleSince_ + std::chrono::seconds(idleExitSeconds_) - std::chrono::steady_clock::now();
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
            if (ms <= 0) {
                std::fprintf(stderr, "ksdrvd: idle for %d s, leaving\n", idleExitSeconds_);
                return 0;
            }
            // One millisecond is added because duration_cast truncates: 2.5004 s left gives 2500
            // ms, so the wait is 2501 ms and the next turn finds the deadline passed. Long waits
            // are capped at 60 s.
            timeout = int(std::min<long long>(ms + 1, 60000));
        }
        const int count = ::epoll_wait(epollFd_, events, 64, timeout);
        // On EINTR count is -1, the loop below does nothing and the timeout is recomputed.
        if (count < 0 && errno != EINTR) {
            std::perror("ksdrvd: epoll_wait");
            return 1;
        }
        for (int i = 0; i < count; ++i) {
            const int fd = events[i].data.fd;
            // Any readiness of the signalfd stops the service; the signal itself is never read.
            if (fd == signalFd_) {
                std::fprintf(stderr, "ksdrvd: stopping\n");
                return 0;
            }
            if (fd == listenFd_) {
                Accept();
                continue;
            }
            if (fd == linkFd_) {
                // Each recv returns one netlink datagram that may carry several messages; draining
                // until recv gives nothing applies every queued link change in this turn.
                uint8_t datagram[16384];
                for (;;) {
                    const ssize_t got = ::recv(linkFd_, datagram, sizeof datagram, MSG_DONTWAIT);
                    if (got <= 0) {
                        break;
                    }
                    ParseLinkMessages({datagram, std::size_t(got)},
                                      [this](const LinkState& link) { OnLink(link); });
                }
                continue;
            }
            if (auto found = clients_.find(fd); found != clients_.end()) {
                Client& client = *found->second;
                // Writability is handled before reading so queued replies leave first; the closing
                // checks skip a client that an earlier step already closed.
                if (!client.closing && (events[i].events & EPOLLOUT)) {
                    client.writable = true;
                    FlushClient(client);
                }
                if (!client.closing && (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
                    ReadClient(client);
                }
                continue;
            }
            // Any remaining fd can only be a packet socket, found by a linear search of the
            // bindings.
            for (auto& binding : bindings_) {
                if (binding->packetFd == fd) {
                    ReceiveFrames(*binding);
                    break;
                }
            }
        }
        CloseDeferred();
    }
}

// Erasing from clients_ destroys the Client, which is why this waits until the whole batch is
// handled. The idle timer restarts when this removal leaves no clients.
void Service::CloseDeferred() {
    for (int fd : deferredCloses_) {
        clients_.erase(fd);
        ::close(fd);
    }
    if (!deferredCloses_.empty() && clients_.empty()) {
        idleSince_ = std::chrono::steady_clock::now();
    }
    deferredCloses_.clear();
}

// ---- interfaces ----

void Service::OnLink(const LinkState& link) {
    // Bindings are matched by ifindex, so a renamed interface keeps its binding and only its name
    // changes. An interface that goes down, is not Ethernet or is removed loses its binding and
    // with it its owner.
    auto found = std::find_if(bindings_.begin(), bindings_.end(),
                              [&](const auto& binding) { return binding->ifindex == link.ifindex; });
    const bool wanted = link.ethernet && link.up && !link.removed;
    if (found == bindings_.end()) {
        if (wanted) {
            Bind(link);
        }
        return;
    }
    Binding& binding = **found;
    if (!wanted) {
        Unbind(binding);
        return;
    }
    binding.name = link.name;
    RefreshFacts(binding);
    SetCarrier(binding, link.carrier);
}

// When the query fails the previous MAC, MTU and description stay. The description reads "<driver>
// Ethernet adapter <mac>", with the driver part omitted when the driver is empty.
void Service::RefreshFacts(Binding& binding) {
    if (auto facts = QueryInterface(binding.name)) {
        binding.mac = facts->mac;
        binding.mtu = facts->mtu;
        binding.description = (facts->driver.empty() ? std::string() : facts->driver + " ") +
                              "Ethernet adapter " +
                              ks::platform::FormatMac(facts->mac.data(), ks::platform::HexCase::Lower);
    }
}

// On failure the binding is dropped after logging; the interface stays unbound until a later link
// event for it calls Bind again.
void Service::Bind(const LinkState& link) {
    auto binding = std::make_unique<Binding>();
    binding->ifindex = link.ifindex;
    binding->name = link.name;
    binding->carrier = link.carrier;
    // Protocol 0 until bound, so that no frame of another interface slips in first.
    binding->packetFd = ::socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (binding->packetFd < 0) {
        std::fprintf(stderr, "ksdrvd: cannot bind %s: %s\n", link.name.c_str(), std::strerror(errno));
        return;
    }
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    // The protocol given at bind limits the socket to kEtherType frames on this ifindex.
    address.sll_protocol = htons(kEtherType);
    address.sll_ifindex = link.ifindex;
    if (::bind(binding->packetFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "ksdrvd: cannot bind %s: %s\n", link.name.c_str(), std::strerror(errno));
        ::close(binding->packetFd);
        return;
    }
    RefreshFacts(*binding);
    Watch(binding->packetFd, EPOLLIN);
    std::fprintf(stderr, "ksdrvd: bound %s (%s)\n", binding->name.c_str(), binding->description.c_str());
    bindings_.push_back(std::move(binding));
}

// The binding is destroyed by erase_if, so the owner is detached first: its pending reads are
// cancelled and its pointer to the binding is cleared.
void Service::Unbind(Binding& binding) {
    std::fprintf(stderr, "ksdrvd: unbound %s\n", binding.name.c_str());
    if (binding.owner) {
        Detach(*binding.owner);
    }
    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, binding.packetFd, nullptr);
    ::close(binding.packetFd);
    std::erase_if(bindings_, [&](const auto& candidate) { return candidate.get() == &binding; });
}

// Acts only on a change. A waiting status request of the owner completes with a 12-byte record
// (status code, header length, zero) and is consumed, so the client must post another to hear the
// next change.
void Service::SetCarrier(Binding& binding, bool carrier) {
    if (binding.carrier == carrier) {
        return;
    }
    binding.carrier = carrier;
    if (!carrier) {
        binding.frames.clear();  // a powered-down adapter delivers nothing
    }
    Client* owner = binding.owner;
    if (owner && owner->statusRequest) {
        std::vector<uint8_t> record;
        Put32(record, carrier ? ks::drv::kNdisStatusMediaConnect : ks::drv::kNdisStatusMediaDisconnect);
        Put32(record, kStatusRecordHeader);
        Put32(record, 0);
        const uint32_t id = owner->statusRequest->id;
        owner->statusRequest.reset();
        Reply(*owner, MessageType::ControlDone, id, st::kSuccess, uint32_t(record.size()), record);
    }
}

// The static buffer is shared by every binding, which relies on the single-threaded loop.
void Service::ReceiveFrames(Binding& binding) {
    static uint8_t frame[65536];
    for (int n = 0; n < kFramesPerWakeup; ++n) {
        sockaddr_ll from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = ::recvfrom(binding.packetFd, frame, sizeof frame, MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) {
            return;
        }
        // Our own transmissions come back as outgoing packets; the wire never sent them to us.
        if (from.sll_pkttype == PACKET_OUTGOING || from.sll_ifindex != binding.ifindex) {
            continue;
        }
        // Bytes 12 and 13 hold the EtherType in network byte order; shorter or foreign frames are
        // skipped.
        if (std::size_t(got) < kEthernetHeader || frame[12] != (kEtherType >> 8) ||
            frame[13] != (kEtherType & 0xFF)) {
            continue;
        }
        // Frames that arrive with no owner or without carrier are discarded, not kept for a later
        // opener.
        if (!binding.owner || !binding.carrier) {
            continue;
        }
        binding.frames.emplace_back(frame, frame + got);
        // The queue never exceeds kFrameQueueLimit: the oldest unread frame gives way.
        if (binding.frames.size() > kFrameQueueLimit) {
            binding.frames.pop_front();
        }
        // Each stored frame is offered at once to the owner's pending reads.
        ServeReads(*binding.owner);
    }
}

// ---- clients ----

void Service::Accept() {
    // Accepts until accept4 fails; EAGAIN on an empty backlog ends the loop, and so does any other
    // error, silently.
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        auto client = std::make_unique<Client>();
        client->fd = fd;
        // Clients are keyed by fd; a new one starts writable and waiting only for requests.
        clients_[fd] = std::move(client);
        Watch(fd, EPOLLIN);
    }
}

void Service::ReadClient(Client& client) {
    // The buffer is one byte larger than kMaxMessage and MSG_TRUNC asks recv for the message's
    // real length, so an oversize message is recognised even though only part of it was copied.
    static uint8_t buffer[ks::drv::kMaxMessage + 1];
    while (!client.closing) {
        const ssize_t got = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A return of 0 is an orderly shutdown; any error other than EAGAIN or EINTR also closes
        // the client.
        if (got <= 0) {
            // The handle is closed: its pending requests end as cancelled (a client that only shut down its
            // sending side still sees them).
            Close(client);
            return;
        }
        ks::drv::Message message;
        const auto parsed = std::size_t(got) > ks::drv::kMaxMessage
                                ? ks::drv::ParseError::BadPayload
                                : ks::drv::ParseMessage({buffer, std::size_t(got)}, message);
        // A malformed message gets Refused with id 0, since its id cannot be relied on, and ends
        // the connection; a bad version gets its own status.
        if (parsed != ks::drv::ParseError::None) {
            const uint32_t status =
                parsed == ks::drv::ParseError::BadVersion ? st::kRevisionMismatch : st::kInvalidParameter;
            Reply(client, MessageType::Refused, 0, status, 0);
            Close(client);
            return;
        }
        Handle(client, message);
    }
}

// Replies to a closing or broken client are dropped here.
void Service::Queue(Client& client, std::vector<uint8_t> message) {
    if (client.closing || client.broken) {
        return;
    }
    client.output.push_back(std::move(message));
    FlushClient(client);
}

// Sends queued messages in order while the socket takes them. On EAGAIN the client waits for
// EPOLLOUT, and Run calls back in when it comes; an empty queue returns the client to EPOLLIN
// only.
void Service::FlushClient(Client& client) {
    while (!client.output.empty() && client.writable && !client.closing && !client.broken) {
        const auto& message = client.output.front();
        const ssize_t sent = ::send(client.fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent == ssize_t(message.size())) {
            client.output.pop_front();
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            client.writable = false;
            Watch(client.fd, EPOLLIN | EPOLLOUT);
            return;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        // Any other outcome, a short send included, ends the connection: the queue is discarded
        // and the client closed.
        client.broken = true;
        client.output.clear();
        Close(client);
        return;
    }
    if (client.output.empty() && !client.closing && !client.broken) {
        Watch(client.fd, EPOLLIN);
    }
}

void Service::Reply(Client& client, MessageType type, uint32_t id, uint32_t status, uint32_t information,
                    std::span<const uint8_t> payload) {
    Queue(client, ks::drv::EncodeMessage(type, id, status, information, payload));
}

// Detach queues the cancellations and the flush tries to send them while the fd is still open;
// replies not sent now are lost, since a closing client is never flushed again.
void Service::Close(Client& client) {
    if (client.closing) {
        return;
    }
    Detach(client);
    FlushClient(client);
    if (client.closing) {
        return;  // the flush failed and closed it already
    }
    client.closing = true;
    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, client.fd, nullptr);
    deferredCloses_.push_back(client.fd);
}

// Frees the binding for another opener, resets its filter and drops its queued frames.
// Cancellations are sent in the order the reads were posted, then the status request's.
void Service::Detach(Client& client) {
    if (Binding* binding = client.binding) {
        binding->owner = nullptr;
        binding->packetFilter = 0;
        binding->frames.clear();
        client.binding = nullptr;
    }
    while (!client.reads.empty()) {
        const uint32_t id = client.reads.front().id;
        client.reads.pop_front();
        Reply(client, MessageType::ReadDone, id, st::kCancelled, 0);
    }
    if (client.statusRequest) {
        const uint32_t id = client.statusRequest->id;
        client.statusRequest.reset();
        Reply(client, MessageType::ControlDone, id, st::kCancelled, 0);
    }
}

void Service::Handle(Client& client, const ks::drv::Message& message) {
    switch (message.type) {
        case MessageType::Control:
            Control(client, message);
            return;
        case MessageType::Read:
            Read(client, message);
            return;
        case MessageType::Write:
            Write(client, message);
            return;
        case MessageType::Cancel:
            Cancel(client, message.arg0);
            return;
        default:
            // Completions travel only from the service to its clients.
            Reply(client, MessageType::Refused, message.id, st::kInvalidParameter, 0);
            Close(client);
            return;
    }
}

// Bind-wait, binding queries and open-device work without an open binding; OID queries, OID sets
// and status indications need one.
void Service::Control(Client& client, const ks::drv::Message& message) {
    const uint32_t code = message.arg0;
    switch (code) {
        case ks::drv::kIoctlBindWait:
            // Bindings of the interfaces present are made before the first client is served.
            Reply(client, MessageType::ControlDone, message.id, st::kSuccess, 0);
            return;
        case ks::drv::kIoctlQueryBinding:
            QueryBinding(client, message);
            return;
        case ks::drv::kIoctlOpenDevice:
            OpenDevice(client, message);
            return;
        case ks::drv::kIoctlQueryOidValue:
        case ks::drv::kIoctlSetOidValue:
        case ks::drv::kIoctlIndicateStatus:
            break;
        default:
            Reply(client, MessageType::ControlDone, message.id, st::kNotSupported, 0);
            return;
    }
    if (!client.binding) {
        Reply(client, MessageType::ControlDone, message.id, st::kDeviceNotConnected, 0);
        return;
    }
    if (code == ks::drv::kIoctlQueryOidValue) {
        QueryOid(client, message);
        return;
    }
    if (code == ks::drv::kIoctlSetOidValue) {
        // The input is an OID word followed by a 32-bit value; only the current packet filter can
        // be set, and QueryOid reports what is stored.
        const auto input = message.payload;
        uint32_t status = st::kNotSupported;
        if (input.size() < 8) {
            status = st::kBufferTooSmall;
        } else if (GetLe32(input.data()) == ks::drv::kOidGenCurrentPacketFilter) {
            client.binding->packetFilter = GetLe32(input.data() + 4);
            status = st::kSuccess;
        }
        Reply(client, MessageType::ControlDone, message.id, status, 0);
        return;
    }
    // arg1 is the caller's output capacity and must hold the 12-byte record. Each client has at
    // most one waiting status request; it completes on the next carrier change in SetCarrier or by
    // cancel or detach.
    if (message.arg1 < kStatusRecordHeader) {
        Reply(client, MessageType::ControlDone, message.id, st::kBufferTooSmall, 0);
    } else if (client.statusRequest) {
        Reply(client, MessageType::ControlDone, message.id, st::kDeviceBusy, 0);
    } else {
        client.statusRequest = StatusRequest{message.id, message.arg1};
    }
}

// The record holds index, name offset, name size, description offset and description size, then
// the UTF-16LE name and description, each ending in two zero bytes. For "eth0" the name takes 10
// bytes, so the description starts at kBindingRecordHeader + 10. Indexes follow bindings_ and
// shift when a binding is removed.
void Service::QueryBinding(Client& client, const ks::drv::Message& message) {
    if (message.payload.size() < kBindingQueryInput) {
        Reply(client, MessageType::ControlDone, message.id, st::kInsufficientResources, 0);
        return;
    }
    const uint32_t index = GetLe32(message.payload.data());
    if (index >= bindings_.size()) {
        Reply(client, MessageType::ControlDone, message.id, st::kNoMoreEntries, 0);
        return;
    }
    const Binding& binding = *bindings_[index];
    auto name = Utf16Le(binding.name);
    auto description = Utf16Le(binding.description);
    name.insert(name.end(), {0, 0});
    description.insert(description.end(), {0, 0});
    std::vector<uint8_t> record;
    const uint32_t nameOffset = uint32_t(ks::drv::kBindingRecordHeader);
    const uint32_t descriptionOffset = nameOffset + uint32_t(name.size());
    Put32(record, index);
    Put32(record, nameOffset);
    Put32(record, uint32_t(name.size()));
    Put32(record, descriptionOffset);
    Put32(record, uint32_t(description.size()));
    record.insert(record.end(), name.begin(), name.end());
    record.insert(record.end(), description.begin(), description.end());
    // When arg1, the caller's capacity, is smaller than the record, nothing is returned but the
    // overflow status.
    if (message.arg1 < record.size()) {
        Reply(client, MessageType::ControlDone, message.id, st::kBufferOverflow, 0);
        return;
    }
    Reply(client, MessageType::ControlDone, message.id, st::kSuccess, uint32_t(record.size()), record);
}

// The payload must equal the UTF-16LE name byte for byte with no terminator: for "eth0" exactly 8
// bytes, so a 10-byte name with its terminator does not match. A client holds at most one binding
// and a binding has at most one owner.
void Service::OpenDevice(Client& client, const ks::drv::Message& message) {
    if (client.binding) {
        Reply(client, MessageType::ControlDone, message.id, st::kDeviceBusy, 0);
        return;
    }
    const std::vector<uint8_t> wanted(message.payload.begin(), message.payload.end());
    for (auto& binding : bindings_) {
        if (Utf16Le(binding->name) != wanted) {
            continue;
        }
        if (binding->owner) {
            Reply(client, MessageType::ControlDone, message.id, st::kDeviceBusy, 0);
            return;
        }
        binding->owner = &client;
        binding->packetFilter = kPacketFilterDefault;
        binding->frames.clear();
        client.binding = binding.get();
        Reply(client, MessageType::ControlDone, message.id, st::kSuccess, 0);
        return;
    }
    Reply(client, MessageType::ControlDone, message.id, st::kObjectNameNotFound, 0);
}

// The input is the OID followed by room for the value; the output repeats the OID and then the
// value.
void Service::QueryOid(Client& client, const ks::drv::Message& message) {
    const auto input = message.payload;
    if (input.size() < 8) {
        Reply(client, MessageType::ControlDone, message.id, st::kBufferTooSmall, 0);
        return;
    }
    const Binding& binding = *client.binding;
    std::vector<uint8_t> value;
    switch (GetLe32(input.data())) {
        case ks::drv::kOid8023CurrentAddress:
            value.assign(binding.mac.begin(), binding.mac.end());
            break;
        case ks::drv::kOidGenMaximumFrameSize:
            Put32(value, binding.mtu);
            break;
        case ks::drv::kOidGenMediaConnectStatus:
            // Connected is reported as 0 and disconnected as 1.
            Put32(value, binding.carrier ? 0 : 1);
            break;
        case ks::drv::kOidGenCurrentPacketFilter:
            Put32(value, binding.packetFilter);
            break;
        default:
            Reply(client, MessageType::ControlDone, message.id, st::kNotSupported, 0);
            return;
    }
    // The value goes back in the caller's buffer after the OID; both sides must have room for it.
    if (input.size() - 4 < value.size() || message.arg1 < 4 + value.size()) {
        Reply(client, MessageType::ControlDone, message.id, st::kBufferTooSmall, 0);
        return;
    }
    std::vector<uint8_t> output(input.begin(), input.begin() + 4);
    output.insert(output.end(), value.begin(), value.end());
    Reply(client, MessageType::ControlDone, message.id, st::kSuccess, uint32_t(output.size()), output);
}

// Checks in order: an open handle, a non-empty frame, a full Ethernet header, at most mtu + 14
// bytes (1514 for an MTU of 1500), and a source MAC in bytes 6 to 11 equal to the adapter's.
void Service::Write(Client& client, const ks::drv::Message& message) {
    const auto frame = message.payload;
    uint32_t status = st::kSuccess;
    if (!client.binding) {
        status = st::kInvalidHandle;
    } else if (frame.empty()) {
        status = st::kInvalidParameter;
    } else if (frame.size() < kEthernetHeader) {
        status = st::kBufferTooSmall;
    } else if (frame.size() > client.binding->mtu + kEthernetHeader) {
        status = st::kInvalidBufferSize;
    } else if (!std::equal(frame.begin() + 6, frame.begin() + 12, client.binding->mac.begin())) {
        status = st::kInvalidParameter;
    }
    if (status != st::kSuccess) {
        Reply(client, MessageType::WriteDone, message.id, status, 0);
        return;
    }
    // The adapter pads short frames to the Ethernet minimum on the wire.
    std::vector<uint8_t> wire(frame.begin(), frame.end());
    if (wire.size() < kEthernetMinimum) {
        wire.resize(kEthernetMinimum, 0);
    }
    const ssize_t sent = ::send(client.binding->packetFd, wire.data(), wire.size(), MSG_DONTWAIT);
    // A failed or short nonblocking send is reported as unsuccessful and not retried.
    if (sent != ssize_t(wire.size())) {
        Reply(client, MessageType::WriteDone, message.id, st::kUnsuccessful, 0);
        return;
    }
    // The length reported is the caller's frame, without the padding.
    Reply(client, MessageType::WriteDone, message.id, st::kSuccess, uint32_t(frame.size()));
}

// arg1 is the most bytes the caller will take; zero is rejected, and at most kPendingReadLimit
// reads may wait per client.
void Service::Read(Client& client, const ks::drv::Message& message) {
    uint32_t status = st::kSuccess;
    if (!client.binding) {
        status = st::kInvalidHandle;
    } else if (message.arg1 == 0) {
        status = st::kInvalidParameter;
    } else if (client.reads.size() >= kPendingReadLimit) {
        status = st::kInsufficientResources;
    }
    if (status != st::kSuccess) {
        Reply(client, MessageType::ReadDone, message.id, status, 0);
        return;
    }
    client.reads.push_back(PendingRead{message.id, message.arg1});
    ServeReads(client);
}

// Looks among the pending reads first, then at the status request; an unknown id gets no reply at
// all.
void Service::Cancel(Client& client, uint32_t id) {
    auto read = std::find_if(client.reads.begin(), client.reads.end(),
                             [&](const PendingRead& pending) { return pending.id == id; });
    if (read != client.reads.end()) {
        client.reads.erase(read);
        Reply(client, MessageType::ReadDone, id, st::kCancelled, 0);
        return;
    }
    if (client.statusRequest && client.statusRequest->id == id) {
        client.statusRequest.reset();
        Reply(client, MessageType::ControlDone, id, st::kCancelled, 0);
    }
}

// Pairs the oldest read with the oldest frame until either runs out. A frame longer than the read
// is cut: a 1514-byte frame given to a 100-byte read delivers 100 bytes, and the rest is lost.
void Service::ServeReads(Client& client) {
    Binding* binding = client.binding;
    while (binding && !client.reads.empty() && !binding->frames.empty()) {
        const PendingRead read = client.reads.front();
        client.reads.pop_front();
        std::vector<uint8_t> frame = std::move(binding->frames.front());
        binding->frames.pop_front();
        const std::size_t length = std::min<std::size_t>(frame.size(), read.length);
        Reply(client, MessageType::ReadDone, read.id, st::kSuccess, uint32_t(length), {frame.data(), length});
    }
}

}  // namespace ksdrvd
