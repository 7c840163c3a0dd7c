// The frame port: the library's side of the ksdrvd frame service. One connection is one driver handle, bound
// to one adapter for its life, with its own 100-slot receive ring and cursor, so that a sweep can listen on
// every adapter at once without one adapter's replies taking another's slots. Process-wide state: the adapter
// table and the local MAC; calls must not run at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frames.h"

namespace ks::lib {

inline constexpr int kMaxAdapters = 100;
inline constexpr std::size_t kAdapterNameChars = 256;  // terminator included
inline constexpr int kRingSlots = 100;

// Trace categories and error bits.
inline constexpr uint32_t kTraceDiscovery = 0x1;
inline constexpr uint32_t kTraceReceive = 0x8;
inline constexpr uint32_t kTraceBinding = 0x40;
inline constexpr uint32_t kTraceLocalMac = 0x80;
inline constexpr uint32_t kTraceEnumeration = 0x100;
inline constexpr uint32_t kTraceErrors = 0x80000000u;

class DriverHandle {
  public:
    explicit DriverHandle(int fd);
    ~DriverHandle();
    DriverHandle(const DriverHandle&) = delete;
    DriverHandle& operator=(const DriverHandle&) = delete;

    struct Completion {
        uint32_t status = 0;
        uint32_t information = 0;  // bytes returned or written
        std::vector<uint8_t> output;
    };

    // One request and its completion (control or write). Read completions that arrive meanwhile fill their
    // ring slots. A connection failure completes with STATUS_UNSUCCESSFUL and sets lastErrno().
    Completion Request(std::span<const uint8_t> message, uint32_t id);
    uint32_t NextRequestId() { return nextId_++; }
    bool SendMessage(std::span<const uint8_t> message);
    // Dispatches every message already waiting.
    void Drain();
    // Blocks until a message is waiting or the tick count reaches `deadlineMs`.
    void WaitReadable(uint64_t deadlineMs);
    int lastErrno() const { return lastErrno_; }
    int fd() const { return fd_; }
    bool broken() const { return broken_; }
    // The MAC of the bound adapter, once GetLocalMac has read it.
    const Mac& adapterMac() const { return adapterMac_; }
    void SetAdapterMac(const Mac& mac) { adapterMac_ = mac; }

    struct Slot {
        bool posted = false;
        bool completed = false;
        uint32_t capacity = 0;
        uint32_t length = 0;
        uint8_t frame[kMaxFrameSize];
    };
    Slot& slot(int index) { return ring_[index]; }
    int cursor() const { return cursor_; }
    void SetCursor(int cursor) { cursor_ = cursor; }

  private:
    bool DispatchOne(bool wait, uint64_t deadlineMs);

    int fd_;
    std::unique_ptr<Slot[]> ring_;
    int cursor_ = 0;
    Mac adapterMac_{};
    std::vector<uint8_t> buffer_;
    bool broken_ = false;
    int lastErrno_ = 0;
    uint32_t nextId_ = kRingSlots;  // ids below kRingSlots name ring slots
    uint32_t awaitedId_ = 0;
    std::optional<Completion> completion_;
};

using Handle = std::unique_ptr<DriverHandle>;

// KSDRV_SOCKET, else the default path.
std::string DriverSocketPath();

// Connects and waits for the service's bindings (IOCTL_NDISIO_BIND_WAIT); null when either fails.
Handle OpenDriver();
// Rebuilds the adapter table from the service's bindings. False only when the service cannot be reached.
bool EnumerateAdapters();
bool BindAdapter(DriverHandle& handle, std::u16string_view name);
// Stores the bound adapter's MAC as the process-wide local MAC.
bool GetLocalMac(DriverHandle& handle);
// The outcome is not reported: a lost frame shows up as a missing reply.
void SendFrame(DriverHandle& handle, const uint8_t* frame, std::size_t length);
void PostReceiveRing(DriverHandle& handle);
// Non-blocking: the first completed slot from the cursor on, copied (cut to `capacity`), then re-posted.
bool ReceiveNext(DriverHandle& handle, uint8_t* buffer, std::size_t capacity, std::size_t& length);
// Between empty polls of a reply wait: sleeps until a frame may be waiting or the deadline.
void AwaitFrames(DriverHandle& handle, uint64_t deadlineMs);
// The same over several handles: until a frame may be waiting on any of them, or the deadline.
void AwaitFrames(std::span<DriverHandle* const> handles, uint64_t deadlineMs);

// Steps 1-3 of every exchange: open, bind adapter `index` of the table, read the local MAC; traced failures.
Handle OpenAdapter(int index);

// KSLIB_TIME_SCALE applied to a protocol wait or pause.
uint64_t ScaledMs(uint32_t ms);
void Pause(uint32_t ms);

// Process-wide state.
const Mac& LocalMac();
void SetLocalMac(const Mac& mac);
// Empty when the entry is empty (end of the list).
std::u16string_view AdapterName(int index);
int RingCursor(const DriverHandle& handle);

// Binding record (IOCTL_NDISIO_QUERY_BINDING output) read without passing `record`'s end. False when the
// offsets or lengths point outside it.
bool ParseBindingRecord(std::span<const uint8_t> record, std::u16string& name, std::u16string& description);

std::string ToUtf8(std::u16string_view text);

}  // namespace ks::lib
