/*
 * Implements the library's side of the frame service over one Unix seqpacket connection per
 * handle. Requests (control, write) carry ids from kRingSlots up and wait in Request until their
 * matching completion arrives. Read completions, which carry a ring slot index as id, are
 * dispatched into that slot at any time, including while a request waits. ReceiveNext then hands
 * completed slots out in cursor order and re-posts each one. OpenAdapter chains connect and bind
 * wait, adapter bind and MAC read; EnumerateAdapters fills the process-wide adapter table that
 * AdapterName reads.
 */
#include "port.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ksdrv/protocol.h"
#include "platform/clock.h"
#include "platform/frame_service.h"
#include "platform/trace.h"

namespace ks::lib {
namespace {

using ks::platform::LibError;
using ks::platform::LibTrace;
using ks::platform::TickMs;
namespace st = ks::drv::status;

// A service that stops answering must not hang the library; its longest legitimate wait is the 5 s bind wait.
constexpr uint64_t kRequestLimitMs = 15000;
// Output capacity offered to each IOCTL_NDISIO_QUERY_BINDING request; a record larger than this is
// not asked for.
constexpr std::size_t kBindingQueryOutput = 1024;

// Adapter table: UTF-16 names, zero-filled after the last entry so that AdapterName reads an empty
// name at the end of the list.
char16_t gAdapters[kMaxAdapters][kAdapterNameChars];
// The MAC read by the most recent successful GetLocalMac or set by SetLocalMac, whichever ran
// last.
Mac gLocalMac;

// The %s of the trace lines: the system's text for an errno, else the service's status name.
const char* ErrorText(int errnoValue, uint32_t status) {
    return errnoValue != 0 ? std::strerror(errnoValue) : ks::drv::StatusName(status);
}

// Pairs with ErrorText: a non-zero errno wins, so a connection failure is reported instead of the
// synthetic failure status that Request returns for it.
uint32_t ErrorCode(int errnoValue, uint32_t status) {
    return errnoValue != 0 ? uint32_t(errnoValue) : status;
}

// The id comes from NextRequestId, so it is never below kRingSlots and cannot be mistaken for a
// read slot's completion.
DriverHandle::Completion Control(DriverHandle& handle, uint32_t code, std::span<const uint8_t> input,
                                 uint32_t outputCapacity) {
    const uint32_t id = handle.NextRequestId();
    auto message = ks::drv::EncodeMessage(ks::drv::MessageType::Control, id, code, outputCapacity, input);
    return handle.Request(message, id);
}

// Flags are cleared before sending, so a slot whose read message cannot be sent stays idle (not
// posted) and ReceiveNext skips it.
void PostSlot(DriverHandle& handle, int index) {
    DriverHandle::Slot& slot = handle.slot(index);
    slot.posted = false;
    slot.completed = false;
    slot.capacity = kMaxFrameSize;
    slot.length = 0;
    auto message = ks::drv::EncodeMessage(ks::drv::MessageType::Read, uint32_t(index), 0, slot.capacity);
    if (!handle.SendMessage(message)) {
        const int e = handle.lastErrno();
        LibError(kTraceErrors, "PostRxPkt: ReadFile failed on Handle %p, error %s (%x)\n",
                 static_cast<void*>(&handle), ErrorText(e, st::kUnsuccessful),
                 ErrorCode(e, st::kUnsuccessful));
        return;
    }
    slot.posted = true;
}

}  // namespace

DriverHandle::DriverHandle(int fd)
    : fd_(fd), ring_(std::make_unique<Slot[]>(kRingSlots)), buffer_(ks::drv::kMaxMessage) {}

// Pending reads end with the connection.
DriverHandle::~DriverHandle() {
    ::close(fd_);
}

// A failed connection stays failed: every later send returns false without touching the socket.
// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
bool DriverHandle::SendMessage(std::span<const uint8_t> message) {
    if (broken_) {
        return false;
    }
    for (;;) {
        const ssize_t sent = ::send(fd_, message.data(), message.size(), MSG_NOSIGNAL);
        // A seqpacket send either takes the whole message or fails; a short count is treated as
        // failure with EMSGSIZE.
        if (sent == ssize_t(message.size())) {
            return true;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        lastErrno_ = sent < 0 ? errno : EMSGSIZE;
        broken_ = true;
        return false;
    }
}

// Handles at most one incoming message. Returns false when nothing was waiting, the deadline
// passed or the connection broke, so Drain and Request can loop on it.
bool DriverHandle::DispatchOne(bool wait, uint64_t deadlineMs) {
    if (broken_) {
        return false;
    }
    if (wait) {
        const uint64_t now = TickMs();
        if (now >= deadlineMs) {
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        // The remaining time is passed in milliseconds as an int.
        const int ready = ::poll(&p, 1, int(deadlineMs - now));
        if (ready <= 0) {
            return false;
        }
    }
    // MSG_TRUNC makes recv report the datagram's full length, so a message longer than buffer_ is
    // detected below instead of being silently cut.
    const ssize_t got = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT | MSG_TRUNC);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return false;
    }
    if (got <= 0 || std::size_t(got) > buffer_.size()) {
        lastErrno_ = got < 0 ? errno : (got == 0 ? ECONNRESET : EMSGSIZE);
        broken_ = true;
        return false;
    }
    ks::drv::Message message;
    if (ks::drv::ParseMessage({buffer_.data(), std::size_t(got)}, message) != ks::drv::ParseError::None ||
        message.type == ks::drv::MessageType::Refused) {
        lastErrno_ = EPROTO;
        broken_ = true;
        return false;
    }
    // Ids below kRingSlots name ring slots. A completion for a slot that is not posted, or that
    // already holds an unread frame, is dropped.
    if (message.type == ks::drv::MessageType::ReadDone && message.id < uint32_t(kRingSlots)) {
        Slot& slot = ring_[message.id];
        if (!slot.posted || slot.completed) {
            return true;
        }
        if (ks::drv::IsFailure(message.arg0)) {
            // The read ended without a frame (cancelled): the slot stays idle until the next posting.
            slot.posted = false;
            LibTrace(kTraceReceive, "PENDING\n");
            LibTrace(kTraceReceive, "GetOverlappedResult() for rx pkt %p\n", static_cast<void*>(slot.frame));
            return true;
        }
        // The frame is cut to the slot's capacity (kMaxFrameSize).
        const std::size_t length = std::min(message.payload.size(), std::size_t(slot.capacity));
        std::memcpy(slot.frame, message.payload.data(), length);
        slot.length = uint32_t(length);
        slot.completed = true;
        return true;
    }
    // Only the completion of the request now awaited is kept; a late one for an abandoned request
    // is dropped.
    if ((message.type == ks::drv::MessageType::ControlDone ||
         message.type == ks::drv::MessageType::WriteDone) &&
        message.id == awaitedId_) {
        Completion completion;
        completion.status = message.arg0;
        completion.information = message.arg1;
        completion.output.assign(message.payload.begin(), message.payload.end());
        completion_ = std::move(completion);
    }
    return true;
}

// Stops at the first empty read or on a failed connection, so it never blocks.
void DriverHandle::Drain() {
    while (DispatchOne(false, 0)) {
    }
}

void DriverHandle::WaitReadable(uint64_t deadlineMs) {
    const uint64_t now = TickMs();
    if (now >= deadlineMs) {
        return;
    }
    // A failed socket polls readable at once; sleeping until the deadline keeps wait loops from
    // spinning.
    if (broken_) {
        ks::platform::SleepMs(uint32_t(deadlineMs - now));
        return;
    }
    pollfd p{fd_, POLLIN, 0};
    ::poll(&p, 1, int(deadlineMs - now));
}

// Reads that complete while this waits land in their ring slots through DispatchOne. Waits at most
// kRequestLimitMs (15 s). A time-out with a healthy connection sets ETIMEDOUT, but the connection
// stays usable.
DriverHandle::Completion DriverHandle::Request(std::span<const uint8_t> message, uint32_t id) {
    completion_.reset();
    awaitedId_ = id;
    if (SendMessage(message)) {
        const uint64_t deadline = TickMs() + kRequestLimitMs;
        while (!completion_ && !broken_ && TickMs() < deadline) {
            DispatchOne(true, deadline);
        }
        if (!completion_ && !broken_) {
            lastErrno_ = ETIMEDOUT;
        }
    }
    // From here no completion is awaited.
    awaitedId_ = 0;
    // On failure lastErrno_ keeps the send, connection or time-out error for the caller's trace;
    // on success it is cleared.
    if (!completion_) {
        Completion failed;
        failed.status = st::kUnsuccessful;
        return failed;
    }
    lastErrno_ = 0;
    Completion done = std::move(*completion_);
    completion_.reset();
    return done;
}

std::string DriverSocketPath() {
    return platform::FrameServiceSocketPath();
}

Handle OpenDriver() {
    const std::string path = DriverSocketPath();
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        const int e = errno;
        LibError(kTraceErrors, "Creating file failed, error %s (%x)\n", std::strerror(e), uint32_t(e));
        return nullptr;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminator, so a path whose length equals the field's size is
    // rejected.
    if (path.size() >= sizeof address.sun_path) {
        ::close(fd);
        LibError(kTraceErrors, "Creating file failed, error %s (%x)\n", std::strerror(ENAMETOOLONG),
                 uint32_t(ENAMETOOLONG));
        return nullptr;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int e = errno;
        ::close(fd);
        LibError(kTraceErrors, "Creating file failed, error %s (%x)\n", std::strerror(e), uint32_t(e));
        return nullptr;
    }
    auto handle = std::make_unique<DriverHandle>(fd);
    // Blocks until the service reports its bindings, up to the 15 s request limit; on failure the
    // returned null destroys the handle and closes the socket.
    const auto done = Control(*handle, ks::drv::kIoctlBindWait, {}, 0);
    if (ks::drv::IsFailure(done.status)) {
        const int e = handle->lastErrno();
        LibError(kTraceErrors, "IOCTL_NDISIO_BIND_WAIT failed, error %s (%x)\n", ErrorText(e, done.status),
                 ErrorCode(e, done.status));
        return nullptr;
    }
    return handle;
}

// Bytes 4, 8, 12 and 16 are little-endian 32-bit offset and length pairs for the name and the
// description, in bytes from the record's start.
bool ParseBindingRecord(std::span<const uint8_t> record, std::u16string& name, std::u16string& description) {
    if (record.size() < ks::drv::kBindingRecordHeader) {
        return false;
    }
    auto readString = [&](uint32_t offset, uint32_t length, std::u16string& out) {
        // Compared as length > size - offset, so a huge offset plus length cannot wrap. Odd
        // lengths are rejected. Example: size 64, offset 20, length 8 reads bytes 20 to 27, i.e.
        // four little-endian characters.
        if (offset > record.size() || length > record.size() - offset || length % 2 != 0) {
            return false;
        }
        out.clear();
        for (uint32_t i = 0; i + 1 < length; i += 2) {
            const char16_t c = char16_t(record[offset + i] | record[offset + i + 1] << 8);
            // The string ends at the first NUL even if its length goes on.
            if (c == 0) {
                break;
            }
            out.push_back(c);
        }
        return true;
    };
    const uint8_t* p = record.data();
    return readString(GetLe32(p + 4), GetLe32(p + 8), name) &&
           readString(GetLe32(p + 12), GetLe32(p + 16), description);
}

// Queries the bindings by index from 0 until the first failure. kNoMoreEntries is the normal end
// and is not traced. Any other stop leaves the entries read so far, and still returns true.
bool EnumerateAdapters() {
    Handle handle = OpenDriver();
    if (!handle) {
        return false;
    }
    int index = 0;
    for (; index < kMaxAdapters; ++index) {
        // The binding index sits little-endian in the first 4 bytes; the rest stays zero.
        uint8_t input[20] = {};
        PutLe32(input, uint32_t(index));
        const auto done = Control(*handle, ks::drv::kIoctlQueryBinding, input, kBindingQueryOutput);
        std::u16string name;
        std::u16string description;
        if (ks::drv::IsFailure(done.status) || !ParseBindingRecord(done.output, name, description)) {
            if (done.status != ks::drv::status::kNoMoreEntries) {
                const uint32_t status = ks::drv::IsFailure(done.status) ? done.status : st::kUnsuccessful;
                const int e = handle->lastErrno();
                LibError(kTraceErrors, "EnumerateDevices: terminated abnormally, error %s (%x)\n",
                         ErrorText(e, status), ErrorCode(e, status));
            }
            break;
        }
        // At most 255 characters are kept, so the terminator always fits in a table entry.
        name.resize(std::min(name.size(), kAdapterNameChars - 1));
        std::memset(gAdapters[index], 0, sizeof gAdapters[index]);
        std::memcpy(gAdapters[index], name.data(), name.size() * sizeof(char16_t));
        LibTrace(kTraceEnumeration, "%2d. %s\n     - %s\n", index, ToUtf8(name).c_str(),
                 ToUtf8(description).c_str());
    }
    // Clears the entries after the last one found, so a shorter list leaves no stale names behind.
    for (; index < kMaxAdapters; ++index) {
        std::memset(gAdapters[index], 0, sizeof gAdapters[index]);
    }
    return true;
}

bool BindAdapter(DriverHandle& handle, std::u16string_view name) {
    // Cut as in the adapter table. It is sent as UTF-16LE without a terminator.
    name = name.substr(0, kAdapterNameChars - 1);
    LibTrace(kTraceBinding, "Trying to access NDIS Device: %s\n", ToUtf8(name).c_str());
    std::vector<uint8_t> input;
    input.reserve(name.size() * 2);
    for (char16_t c : name) {
        input.push_back(uint8_t(c));
        input.push_back(uint8_t(c >> 8));
    }
    return !ks::drv::IsFailure(Control(handle, ks::drv::kIoctlOpenDevice, input, 0).status);
}

bool GetLocalMac(DriverHandle& handle) {
    LibTrace(kTraceLocalMac, "Trying to get src mac address\n");
    // The OID sits in the first 4 bytes. The reply must hold at least 10 bytes: 4 bytes before the
    // address and the 6 MAC bytes copied from offset 4.
    uint8_t input[14] = {};
    PutLe32(input, ks::drv::kOid8023CurrentAddress);
    const auto done = Control(handle, ks::drv::kIoctlQueryOidValue, input, sizeof input);
    if (ks::drv::IsFailure(done.status) || done.information < 10 || done.output.size() < 10) {
        const uint32_t status = ks::drv::IsFailure(done.status) ? done.status : st::kBufferTooSmall;
        const int e = handle.lastErrno();
        LibTrace(kTraceLocalMac, "GetSrcMac: IoControl failed: %s (%x)\n", ErrorText(e, status),
                 ErrorCode(e, status));
        return false;
    }
    std::memcpy(gLocalMac.data(), done.output.data() + 4, 6);
    // Kept both process-wide and per handle, so a sweep over several adapters can tell each
    // handle's own MAC.
    handle.SetAdapterMac(gLocalMac);
    LibTrace(kTraceLocalMac,
             "GetSrcMac: IoControl success, BytesReturned = %d, SrcMac = %02x:%02x:%02x:%02x:%02x:%02x\n",
             int(done.information), gLocalMac[0], gLocalMac[1], gLocalMac[2], gLocalMac[3], gLocalMac[4],
             gLocalMac[5]);
    return true;
}

// Request waits for the WriteDone, meanwhile filling any read slots that complete.
void SendFrame(DriverHandle& handle, const uint8_t* frame, std::size_t length) {
    const uint32_t id = handle.NextRequestId();
    auto message = ks::drv::EncodeMessage(ks::drv::MessageType::Write, id, 0, 0, {frame, length});
    if (ks::drv::IsFailure(handle.Request(message, id).status)) {
        LibError(kTraceErrors, "SendPacket: WriteFile failed on Handle %p\n", static_cast<void*>(&handle));
    }
}

// Calls PostSlot for all kRingSlots slots. A slot whose read message fails to send stays idle.
void PostReceiveRing(DriverHandle& handle) {
    // Posted from the cursor on, so that the scan from the cursor meets replies in their arrival order.
    for (int i = 0; i < kRingSlots; ++i) {
        PostSlot(handle, (handle.cursor() + i) % kRingSlots);
    }
}

// Drain first moves completions already on the socket into their slots. Example: cursor 98 and
// slot 99 complete, slot 98 not: slot 99 is returned and re-posted, and the cursor becomes 0.
bool ReceiveNext(DriverHandle& handle, uint8_t* buffer, std::size_t capacity, std::size_t& length) {
    handle.Drain();
    for (int step = 0; step < kRingSlots; ++step) {
        const int index = (handle.cursor() + step) % kRingSlots;
        const DriverHandle::Slot& slot = handle.slot(index);
        if (!slot.completed) {
            continue;
        }
        length = std::min(capacity, std::size_t(slot.length));
        std::memcpy(buffer, slot.frame, length);
        PostSlot(handle, index);
        handle.SetCursor((index + 1) % kRingSlots);
        return true;
    }
    return false;
}

void AwaitFrames(DriverHandle& handle, uint64_t deadlineMs) {
    handle.WaitReadable(deadlineMs);
}

// Poll errors are not examined; callers poll again with ReceiveNext and loop until their deadline.
void AwaitFrames(std::span<DriverHandle* const> handles, uint64_t deadlineMs) {
    const uint64_t now = TickMs();
    if (now >= deadlineMs) {
        return;
    }
    // A broken connection stays readable (end of stream): watching it would spin.
    std::vector<pollfd> watched;
    watched.reserve(handles.size());
    for (const DriverHandle* handle : handles) {
        if (!handle->broken()) {
            watched.push_back({handle->fd(), POLLIN, 0});
        }
    }
    if (watched.empty()) {
        ks::platform::SleepMs(uint32_t(deadlineMs - now));
        return;
    }
    ::poll(watched.data(), watched.size(), int(deadlineMs - now));
}

// On any failure the unique_ptr closes the connection as it goes out of scope. Binding uses the
// adapter table, so EnumerateAdapters must have filled it.
Handle OpenAdapter(int index) {
    Handle handle = OpenDriver();
    if (!handle) {
        LibError(kTraceErrors, "Failed to open Protocol %s\n", DriverSocketPath().c_str());
        return nullptr;
    }
    if (!BindAdapter(*handle, AdapterName(index))) {
        LibError(kTraceErrors, "Failed to access NIC %s\n", ToUtf8(AdapterName(index)).c_str());
        return nullptr;
    }
    if (!GetLocalMac(*handle)) {
        LibError(kTraceErrors, "Failed to obtain local MAC address\n");
        return nullptr;
    }
    return handle;
}

namespace {

// Read once per process. The whole value must parse as a finite positive number: "0.5" halves the
// waits, while "abc", "2x", "0" and "-1" all give 1.0.
double TimeScale() {
    static const double scale = [] {
        const char* text = std::getenv("KSLIB_TIME_SCALE");
        if (!text || !*text) {
            return 1.0;
        }
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        return (end && *end == '\0' && std::isfinite(value) && value > 0) ? value : 1.0;
    }();
    return scale;
}

}  // namespace

// Zero stays zero, but a non-zero wait never scales to zero. Example: 1 ms at scale 0.1 rounds to
// 0 and becomes 1; 20 ms at scale 0.5 gives 10.
uint64_t ScaledMs(uint32_t ms) {
    if (ms == 0) {
        return 0;
    }
    const double scaled = std::round(ms * TimeScale());
    return scaled < 1 ? 1 : uint64_t(scaled);
}

void Pause(uint32_t ms) {
    const uint64_t scaled = ScaledMs(ms);
    // SleepMs takes 32 bits, so a larger scaled wait is clamped.
    ks::platform::SleepMs(uint32_t(std::min<uint64_t>(scaled, UINT32_MAX)));
}

const Mac& LocalMac() {
    return gLocalMac;
}
void SetLocalMac(const Mac& mac) {
    gLocalMac = mac;
}

// The view runs to the entry's first NUL; an index outside the table or an empty entry gives an
// empty name.
std::u16string_view AdapterName(int index) {
    if (index < 0 || index >= kMaxAdapters) {
        return {};
    }
    return {gAdapters[index]};
}

int RingCursor(const DriverHandle& handle) {
    return handle.cursor();
}

// Pairs of surrogates are joined and lone ones become U+FFFD. Example: D83D DE00 gives 0x10000 +
// (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80.
std::string ToUtf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | c >> 6));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | c >> 12));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | c >> 18));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace ks::lib
