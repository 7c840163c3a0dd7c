/*
 * Talks to a device over its TCP admin port: a query that returns one reply, a reset that is only
 * sent, and a firmware load. The load queries first and resets when the reply asks for it, then
 * pauses. It then opens the file and streams it over a new connection as LOAD messages carrying
 * each chunk's byte offset, with a short pause after each, and ends with GOTO. Connect and reply
 * bounds come from the settings store on each call, with defaults. Progress goes through one
 * process-wide ProgressOnChange, so a value equal to the previous one is not reported again.
 */
#include "tcp_admin.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "frames.h"
#include "kslib.h"
#include "platform/clock.h"
#include "platform/settings_store.h"
#include "platform/trace.h"
#include "port.h"
#include "progress.h"

namespace ks::lib {
namespace {

using ks::platform::LibError;

// Trace bit used for warnings that do not end the operation.
constexpr uint32_t kTraceWarning = 0x40000000u;
// Wait after a reset, before the load connects; scaled by KSLIB_TIME_SCALE like the pause between
// LOAD messages.
constexpr uint32_t kResetSettleMs = 200;
constexpr uint32_t kLoadPauseMs = 20;

// The last value handed to a TCP load's progress callback, for the life of the library.
ProgressOnChange gTcpProgress;

// The whole text must be a positive decimal: "5000" gives 5000, while "5s", "0", "-1" or an empty
// value gives the fallback.
uint32_t ReadTimeout(const ks::platform::SettingsKey& key, const char* value, uint32_t fallback) {
    const std::optional<std::string> text = key.Read(value);
    if (!text) {
        return fallback;
    }
    uint32_t ms = 0;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, ms);
    return (error == std::errc() && stop == end && ms > 0) ? ms : fallback;
}

// On EINTR the poll is resumed with only the time left until the deadline. Returns poll's result:
// 0 means the time ran out.
int PollFor(int fd, short events, uint32_t timeoutMs) {
    const uint64_t deadline = ks::platform::TickMs() + timeoutMs;
    for (;;) {
        const uint64_t now = ks::platform::TickMs();
        const int wait = now >= deadline ? 0 : int(deadline - now);
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, wait);
        if (ready >= 0 || errno != EINTR) {
            return ready;
        }
    }
}

// One connection to a device's admin port, closed when it goes. Linux would wait about two minutes for a
// connect that gets no answer, so the connect runs non-blocking under the connect bound; sends are bounded by
// the reply bound, so a device that stops reading cannot block a load forever.
class Connection {
  public:
    Connection() = default;
    ~Connection() { Close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // False after the traced failure.
    bool Open(const uint8_t* ip, const TcpTimeouts& timeouts) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd_ < 0) {
            LibError(kTraceErrors, "Error opening a new socket!\n");
            return false;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kTcpAdminPort);
        std::memcpy(&address.sin_addr, ip, 4);
        // The socket is non-blocking, so connect normally reports EINPROGRESS. Writability within
        // connectMs plus a zero SO_ERROR marks the connection as made.
        bool connected = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (!connected && errno == EINPROGRESS && PollFor(fd_, POLLOUT, timeouts.connectMs) > 0) {
            int error = 0;
            socklen_t length = sizeof error;
            connected = ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        const int flags = ::fcntl(fd_, F_GETFL);
        // The reply bound becomes the send time-out. Example: 2500 ms gives 2 s and 500000 µs.
        timeval sendLimit{long(timeouts.replyMs / 1000), long(timeouts.replyMs % 1000) * 1000};
        // The socket goes back to blocking so that Send and recv use the time-outs. On failure fd_
        // stays open until Close or the destructor.
        if (!connected || flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
            ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit) != 0) {
            LibError(kTraceErrors, "Cannot connect!\n");
            return false;
        }
        return true;
    }

    // The whole message, or false. A short send is traced as designed, but the rest is sent too: a message
    // cut short would shift every later header of the stream.
    bool Send(const uint8_t* bytes, std::size_t length) {
        std::size_t sent = 0;
        while (sent < length) {
            const ssize_t n = ::send(fd_, bytes + sent, length - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A send time-out or a closed peer gives a negative result or 0; either ends the
            // message with false.
            if (n <= 0) {
                return false;
            }
            // Only the first short send is traced.
            if (sent == 0 && std::size_t(n) < length) {
                LibError(kTraceWarning, "WARNING!  Wanted to send %d bytes, but really send %d bytes!\n",
                         int(length), int(n));
            }
            sent += std::size_t(n);
        }
        return true;
    }

    // One receive of at most `size` bytes, bounded by the reply bound: -1 on failure or time-out.
    ssize_t ReceiveOnce(uint8_t* buffer, std::size_t size, uint32_t timeoutMs) {
        // Without waiting data within the bound nothing is read. A single recv may return less
        // than a full reply; 0 means the peer closed.
        if (PollFor(fd_, POLLIN, timeoutMs) <= 0) {
            return -1;
        }
        ssize_t n;
        do {
            n = ::recv(fd_, buffer, size, 0);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void Close() {
        // Sets fd_ to -1 afterwards, so calling it again, or the destructor after a Close, does
        // nothing.
        if (fd_ >= 0 && ::close(fd_) != 0) {
            LibError(kTraceWarning, "WARNING: closesocket failed, status = %d\n", errno);
        }
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

// A short command message: query or reset.
bool SendCommand(Connection& connection, uint8_t command, const char* failure) {
    // Header only: sequence 1, length equal to the header size, value 0.
    uint8_t message[kTcpHeaderSize];
    PutTcpHeader(message, command, 1, kTcpHeaderSize, 0);
    if (!connection.Send(message, sizeof message)) {
        LibError(kTraceErrors, "%s", failure);
        return false;
    }
    return true;
}

// Closes the file when the load returns, on every path after it is opened.
struct OpenFile {
    int fd;
    ~OpenFile() { ::close(fd); }
};

// The LOAD messages and the GOTO over one connection; the file and the buffer belong to the caller.
KSStatus SendImage(const uint8_t* ip, int file, uint64_t size, const char* path, uint8_t* message,
                   KSProgressCallback progress) {
    Connection connection;
    if (!connection.Open(ip, ReadTcpTimeouts())) {
        return KS_STATUS_UNSUCCESSFUL;
    }
    uint64_t sent = 0;
    uint8_t sequence = 0;
    for (;;) {
        ssize_t n;
        // Only a read of 0 bytes ends the file; a short read just makes a shorter LOAD.
        do {
            n = ::read(file, message + kTcpHeaderSize, kTcpLoadMax);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            LibError(kTraceErrors, "Cannot read %d bytes from file \"%s\"\n", int(kTcpLoadMax), path);
            return KS_STATUS_UNSUCCESSFUL;
        }
        if (n == 0) {
            // GOTO carries the sequence number after the last LOAD.
            PutTcpHeader(message, kTcpGoto, sequence, kTcpHeaderSize, 0);
            if (!connection.Send(message, kTcpHeaderSize)) {
                LibError(kTraceErrors, "Cannot send GOTO message!\n");
                return KS_STATUS_UNSUCCESSFUL;
            }
            return KS_STATUS_SUCCESS;
        }
        const std::size_t length = kTcpHeaderSize + std::size_t(n);
        // The value field is the chunk's byte offset in the file, cut to 32 bits. The 8-bit
        // sequence wraps from 255 to 0.
        PutTcpHeader(message, kTcpLoad, sequence, uint16_t(length), uint32_t(sent));
        if (!connection.Send(message, length)) {
            LibError(kTraceErrors, "Cannot send LOAD message!\n");
            return KS_STATUS_UNSUCCESSFUL;
        }
        Pause(kLoadPauseMs);
        sent += uint64_t(n);
        // A file that grew while loading counts as complete.
        gTcpProgress.Report(progress, TcpLoadPercent(std::min(sent, size), size));
        ++sequence;
    }
}

}  // namespace

// Without the settings key the struct's default bounds stay. Each value falls back on its own when
// absent or invalid.
TcpTimeouts ReadTcpTimeouts() {
    TcpTimeouts timeouts;
    if (const auto key = ks::platform::SettingsKey::Open(kLibSettingsKey)) {
        timeouts.connectMs = ReadTimeout(*key, kConnectTimeoutValue, kDefaultConnectTimeoutMs);
        timeouts.replyMs = ReadTimeout(*key, kReplyTimeoutValue, kDefaultReplyTimeoutMs);
    }
    return timeouts;
}

// Bytes 0 and 1 hold the command and the sequence, bytes 2-3 the little-endian total message
// length and bytes 4-7 the little-endian value.
void PutTcpHeader(uint8_t* message, uint8_t command, uint8_t sequence, uint16_t length, uint32_t value) {
    message[0] = command;
    message[1] = sequence;
    PutLe16(message + 2, length);
    PutLe32(message + 4, value);
}

uint16_t ResetBeforeLoad(std::span<const uint8_t> reply) {
    // A reply too short to hold the field reads as 0, so no reset is sent.
    if (reply.size() < kResetBeforeLoadOffset + 2) {
        return 0;
    }
    return GetLe16(reply.data() + kResetBeforeLoadOffset);
}

// Only a finished load reports 100, and a zero size is treated as finished, which avoids division
// by zero. Example: 250 of 1000 bytes gives 100 - 750 * 100 / 1000 = 25; 995 of 1000 gives 100 - 0
// = 100, shown as 99.
int32_t TcpLoadPercent(uint64_t sent, uint64_t size) {
    if (sent >= size) {
        return 100;
    }
    const uint64_t percent = 100 - (size - sent) * 100 / size;
    return percent == 100 ? 99 : int32_t(percent);
}

// Opens its own connection and makes a single receive of at most `size` bytes. A reply of 0 bytes
// fails; `received` is 0 on every failure.
uint32_t TcpQuery(const uint8_t* ip, uint8_t* buffer, uint32_t size, std::size_t& received) {
    received = 0;
    if (!ip || !buffer) {
        return KS_STATUS_INVALID_PARAMETER;
    }
    const TcpTimeouts timeouts = ReadTcpTimeouts();
    Connection connection;
    if (!connection.Open(ip, timeouts) ||
        !SendCommand(connection, kTcpQuery, "Cannot send query message!\n")) {
        return KS_STATUS_UNSUCCESSFUL;
    }
    const ssize_t n = connection.ReceiveOnce(buffer, size, timeouts.replyMs);
    if (n < 0) {
        LibError(kTraceErrors, "Cannot receive!\n");
        return KS_STATUS_UNSUCCESSFUL;
    }
    if (n == 0) {
        LibError(kTraceErrors, "ERROR:  Received %d bytes!\n", 0);
        return KS_STATUS_UNSUCCESSFUL;
    }
    received = std::size_t(n);
    return KS_STATUS_SUCCESS;
}

}  // namespace ks::lib

using namespace ks::lib;

extern "C" {

// The received count is dropped and the last parameter is not read.
KSStatus KSIpGetDeviceInfo(const uint8_t* ip, uint8_t* buffer, uint32_t size, uint32_t* /*reserved*/) {
    std::size_t received = 0;
    return TcpQuery(ip, buffer, size, received);
}

// Success means only that the reset command was sent; no reply is awaited.
KSStatus KSIpResetDevice(const uint8_t* ip) {
    if (!ip) {
        return KS_STATUS_INVALID_PARAMETER;
    }
    Connection connection;
    if (!connection.Open(ip, ReadTcpTimeouts()) ||
        !SendCommand(connection, kTcpReset, "Cannot send query message!\n")) {
        return KS_STATUS_UNSUCCESSFUL;
    }
    return KS_STATUS_SUCCESS;
}

KSStatus KSIpLoadFirmwareFileToDevice(const uint8_t* ip, const char* path, KSProgressCallback progress) {
    if (!ip || !path) {
        return KS_STATUS_INVALID_PARAMETER;
    }
    // Zeroed so that a reply cut short never reads as asking for a reset.
    uint8_t reply[kTcpQueryReplySize] = {};
    std::size_t received = 0;
    if (TcpQuery(ip, reply, sizeof reply, received) != KS_STATUS_SUCCESS) {
        LibError(kTraceErrors, "Cannot query!\n");
        return KS_STATUS_UNSUCCESSFUL;
    }
    if (ResetBeforeLoad({reply, received}) != 0) {
        // The reset's own result is not checked; the pause gives the device time to come back
        // before the load connects.
        KSIpResetDevice(ip);
        Pause(kResetSettleMs);
    }
    std::unique_ptr<uint8_t[]> message(new (std::nothrow) uint8_t[kTcpHeaderSize + kTcpLoadMax]);
    if (!message) {
        LibError(kTraceErrors, "ERROR: Unable to allocate request buffer!\n");
        return KS_STATUS_NO_MEMORY;
    }
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        LibError(kTraceErrors, "Cannot open file \"%s\"\n", path);
        // An open failure returns the errno value itself as the status.
        return KSStatus(error);
    }
    const OpenFile file{fd};
    struct stat info;
    // A non-regular file is refused: its size, which drives the progress, would not be meaningful.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        LibError(kTraceErrors, "Invalid file size for file \"%s\"\n", path);
        return KS_STATUS_UNSUCCESSFUL;
    }
    return SendImage(ip, fd, uint64_t(info.st_size), path, message.get(), progress);
}

}  // extern "C"
