/*
 * Implements the MAC-addressed administration exports on top of the frame-service handles, the
 * admin frame builders and checks, and the device cache. Each operation first picks an adapter:
 * the pinned default NIC index when set, else the one FindDevice reports. FindDevice primes the
 * cache once, tries the cached adapter, then scans every adapter three times with discovery sweeps
 * between scans. Every exchange posts the receive ring, builds and sends one frame, and hands
 * AwaitFrame a filter that accepts only the expected reply from that MAC.
 */
#include "device_ops.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "device_cache.h"
#include "discovery.h"
#include "kslib.h"
#include "platform/clock.h"
#include "platform/trace.h"
#include "platform/wire_text.h"

namespace ks::lib {
namespace {

using ks::platform::LibError;
using ks::platform::LibTrace;
using ks::platform::TickMs;

// Each adapter try makes three identity exchanges, with a 500 ms pause after every failed one.
constexpr int kIdentityAttempts = 3;
constexpr uint32_t kAttemptPauseMs = 500;
// A full search makes three scans of all adapters, each followed by two plain discovery sweeps.
// Priming runs two sweeps side by side, once per cache.
constexpr int kSearchScans = 3;
constexpr int kSweepsAfterScan = 2;
constexpr int kPrimingSweeps = 2;
// KSMacSetDeviceIpInfo makes at most three set attempts and searches for the device again after
// each failure.
constexpr int kSetExchanges = 3;

bool HasAdapter(int index) {
    // The adapter loops in this file stop at the first index that fails this test, so an adapter
    // after an unnamed index is never visited.
    return index >= 0 && index < kMaxAdapters && !AdapterName(index).empty();
}

// The unicast identity exchange on an open handle.
bool IdentityExchange(DriverHandle& handle, const uint8_t* mac, DeviceReply& reply) {
    // The ring is posted before the query goes out, so a fast reply already has somewhere to land.
    PostReceiveRing(handle);
    uint8_t query[kIdQuerySize];
    BuildIdQuery(query, mac);
    SendFrame(handle, query, sizeof query);
    uint8_t frame[kMaxFrameSize];
    std::size_t length = 0;
    const bool answered = AwaitFrame(
        handle, kReplyWindowMs, kReplyWindows, frame, length, [mac](const uint8_t* f, std::size_t n) {
            if (!AcceptFromDevice(f, n, mac, kAdminIdReply, kTraceDeviceSearch, "Not ADMIN_ID_REPLY\n")) {
                return false;
            }
            LibTrace(kTraceDeviceSearch, "Ravelink ADMIN_ID_REPLY Packet, Length = 0x%0x\n", unsigned(n));
            return true;
        });
    if (!answered) {
        return false;
    }
    // reply.size bounds the copy: a 90-byte reply into a 64-byte frame records length 64. A null
    // reply.frame still records the length.
    reply.length = std::min(reply.size, length);
    if (reply.frame) {
        std::memcpy(reply.frame, frame, reply.length);
    }
    return true;
}

// Steps 1-3 on adapter `index`, then up to three identity exchanges with a pause after each failed one.
bool TryOnAdapter(int index, const uint8_t* mac, DeviceReply& reply) {
    Handle handle = OpenAdapter(index);
    if (!handle) {
        return false;
    }
    for (int attempt = 0; attempt < kIdentityAttempts; ++attempt) {
        if (IdentityExchange(*handle, mac, reply)) {
            // A success points the cache entry at this adapter, so the next search tries it first.
            reply.adapter = index;
            DeviceCacheRecord(mac, index);
            return true;
        }
        // The pause also follows the third failed attempt, so a miss on one adapter costs three
        // reply waits plus three pauses.
        Pause(kAttemptPauseMs);
    }
    return false;
}

// The adapter of an exported operation: the default one, else the device search's.
std::optional<int> ResolveAdapter(const uint8_t* mac) {
    if (!mac) {
        return std::nullopt;
    }
    // A pinned default adapter skips the search entirely, even when the device sits on another
    // adapter.
    if (DefaultNicIndex() >= 0) {
        return DefaultNicIndex();
    }
    DeviceReply reply;
    if (!FindDevice(mac, reply)) {
        return std::nullopt;
    }
    return reply.adapter;
}

// One IP-settings read: the 60-byte request, the answer's address, mask and gateway into `info`.
bool ReadIpSettings(const uint8_t* mac, bool current, KSIpInfo& info) {
    // Each read resolves the adapter again, so asking for both stored and current settings can run
    // the search twice.
    const std::optional<int> adapter = ResolveAdapter(mac);
    if (!adapter) {
        LibError(kTraceErrors, "Failed to find the device with Mac Addr %02X:%02X:%02X:%02X:%02X:%02X\n",
                 KS_MAC_ARGS(MacForTrace(mac)));
        return false;
    }
    Handle handle = OpenAdapter(*adapter);
    bool answered = false;
    uint8_t frame[kMaxFrameSize];
    if (handle) {
        PostReceiveRing(*handle);
        uint8_t request[kIpInfoRequestLongSize];
        BuildIpInfoRequest(request, mac, current);
        SendFrame(*handle, request, sizeof request);
        // Stored and current settings are answered with different commands, and the filter expects
        // the one matching the request.
        const uint8_t command = current ? kAdminIpInfoGetCur : kAdminIpInfoGet;
        std::size_t length = 0;
        answered =
            AwaitFrame(*handle, kReplyWindowMs, kReplyWindows, frame, length,
                       [mac, command, current](const uint8_t* f, std::size_t n) {
                           // Address, mask and gateway must all have arrived.
                           if (CheckAdminFrame(f, n, mac, command) != Acceptance::Accepted || n < 32) {
                               // The gateway occupies bytes 28 to 31, which are copied below, so a
                               // shorter reply is refused here instead of being copied short.
                               return false;
                           }
                           LibTrace(kTraceIpRead, "Ravelink ADMIN_IPINFO_GET%s Packet, Length = 0x%0x\n",
                                    current ? "CUR" : "", unsigned(n));
                           return true;
                       });
    }
    if (!answered) {
        LibError(kTraceErrors,
                 "Failed to send or receive an ADMIN_IPINFO_GET request or reply packet from mac addr = "
                 "%02X:%02X:%02X:%02X:%02X:%02X\n",
                 KS_MAC_ARGS(MacForTrace(mac)));
        return false;
    }
    // Offsets 20, 24 and 28 follow the 20-byte admin header. The bytes are copied as received.
    std::memcpy(info.addr, frame + 20, 4);
    std::memcpy(info.mask, frame + 24, 4);
    std::memcpy(info.gate, frame + 28, 4);
    return true;
}

// A received field of the echo, or nothing when the frame ends inside it.
std::optional<uint32_t> EchoField(const uint8_t* frame, std::size_t length, std::size_t offset) {
    // Example: with length 26, the mask at offset 24 needs 28 bytes, so it is absent and compares
    // unequal to any sent value.
    if (length < offset + 4) {
        return std::nullopt;
    }
    return GetLe32(frame + offset);
}

// The echo of an IP-settings set: the common tests, then address, mask and gateway in that order.
bool AcceptSetEcho(const uint8_t* frame, std::size_t length, const uint8_t* mac, const KSIpInfo& sent) {
    // Unlike AcceptFromDevice, this drops a frame from another source without tracing it.
    switch (CheckAdminFrame(frame, length, mac, kAdminIpInfoSet)) {
        case Acceptance::WrongSource:
            return false;
        case Acceptance::WrongEtherType:
            LibTrace(kTraceIpSet, "Not an Ravelink Packet\n");
            return false;
        case Acceptance::WrongMark:
            LibTrace(kTraceIpSet, "Not an Ravelink Product Packet\n");
            return false;
        case Acceptance::WrongClass:
            LibTrace(kTraceIpSet, "Not an Ravelink Admin Packet\n");
            return false;
        case Acceptance::WrongCommand:
            LibTrace(kTraceIpSet, "Not an ADMIN_IPINFO_SET Packet\n");
            return false;
        case Acceptance::Accepted:
            break;
    }
    LibTrace(kTraceIpSet, "Received Ravelink ADMIN_ID_IPINFO_SET Packet, Length = 0x%0x\n", unsigned(length));
    struct Field {
        std::size_t offset;
        const uint8_t* sent;
        const char* text;
    };
    const Field fields[] = {
        {20, sent.addr, "IpAddr not the same!  Rx IpAddr %0X, should be %0X\n"},
        {24, sent.mask, "IpMask not the same!  Rx IpMask %0X, should be %0X\n"},
        {28, sent.gate, "IpGate not the same!  Rx IpGate %0X, should be %0X\n"},
    };
    for (const Field& field : fields) {
        const std::optional<uint32_t> received = EchoField(frame, length, field.offset);
        const uint32_t expected = GetLe32(field.sent);
        if (received != expected) {
            // A missing field is traced as 0.
            LibTrace(kTraceIpSet, field.text, received.value_or(0), expected);
            return false;
        }
    }
    return true;
}

// One set exchange on an open handle.
bool SetExchange(DriverHandle& handle, const uint8_t* mac, const KSIpInfo& settings) {
    // Each exchange builds the set frame afresh from the same settings, and the echo must repeat
    // all three values for it to count.
    PostReceiveRing(handle);
    uint8_t request[kIpInfoSetSize];
    BuildIpInfoSet(request, mac, settings.addr, settings.mask, settings.gate);
    SendFrame(handle, request, sizeof request);
    uint8_t frame[kMaxFrameSize];
    std::size_t length = 0;
    return AwaitFrame(
        handle, kReplyWindowMs, kReplyWindows, frame, length,
        [mac, &settings](const uint8_t* f, std::size_t n) { return AcceptSetEcho(f, n, mac, settings); });
}

}  // namespace

const uint8_t* MacForTrace(const uint8_t* mac) {
    // A null MAC is traced as 00:00:00:00:00:00 instead of being read.
    static constexpr Mac kNone = {0, 0, 0, 0, 0, 0};
    return mac ? mac : kNone.data();
}

bool IsMissingOrBroadcast(const uint8_t* mac) {
    // A null pointer and FF:FF:FF:FF:FF:FF both count; any other MAC does not.
    return !mac || std::all_of(mac, mac + 6, [](uint8_t b) { return b == 0xFF; });
}

bool AcceptFromDevice(const uint8_t* frame, std::size_t length, const uint8_t* mac, uint8_t command,
                      uint32_t category, const char* wrongCommand) {
    // Each reason for rejection is traced under the caller's category, and only an Accepted frame
    // passes.
    switch (CheckAdminFrame(frame, length, mac, command)) {
        case Acceptance::WrongSource:
            LibTrace(category, "Not mac addr\n");
            return false;
        case Acceptance::WrongEtherType:
            LibTrace(category, "Not Ravelink pkt\n");
            return false;
        case Acceptance::WrongMark:
            LibTrace(category, "Not Ravelink Product\n");
            return false;
        case Acceptance::WrongClass:
            LibTrace(category, "Not ADMIN pkt\n");
            return false;
        case Acceptance::WrongCommand:
            LibTrace(category, "%s", wrongCommand);
            return false;
        case Acceptance::Accepted:
            break;
    }
    return true;
}

bool AwaitFrame(DriverHandle& handle, uint32_t windowMs, int windows, uint8_t* frame, std::size_t& length,
                const FrameFilter& accept) {
    for (int window = 0; window < windows; ++window) {
        // Each window gets its own deadline, so the longest wait is windows times the scaled
        // window. For example, 3 windows of 200 ms at a time scale of 2 wait up to 1.2 s.
        const uint64_t deadline = TickMs() + ScaledMs(windowMs);
        while (TickMs() < deadline) {
            if (!ReceiveNext(handle, frame, kMaxFrameSize, length)) {
                // With nothing queued, the wait is handed to AwaitFrames up to this window's
                // deadline, and then the time is checked again.
                AwaitFrames(handle, deadline);
                continue;
            }
            // A rejected frame does not restart the window; unrelated traffic only uses up the
            // time left.
            if (accept(frame, length)) {
                return true;
            }
        }
    }
    return false;
}

bool FindDevice(const uint8_t* mac, DeviceReply& reply) {
    LibTrace(kTraceDeviceSearch, "FindDevice %02X:%02X:%02X:%02X:%02X:%02X\n", KS_MAC_ARGS(MacForTrace(mac)));
    // This check comes before priming, so a null or broadcast MAC never triggers the sweeps.
    if (IsMissingOrBroadcast(mac)) {
        LibError(kTraceErrors, "ERROR: NULL or broadcast address given to FindDevice()!\n");
        return false;
    }
    // The two sweeps that prime the cache run here, on the first search, rather than at load: a program
    // that only scans or only talks TCP never pays for them. Their broadcasts go out together and share
    // one quiet window: a device missed by one query still has the other.
    if (!DeviceCachePrimed()) {
        // The cache is marked before the sweeps run, so a sweep that hears nothing is not repeated
        // on the next search. Only DeviceCacheClear re-arms the priming.
        DeviceCacheMarkPrimed();
        DeviceSweep(nullptr, AdapterOrder::SideBySide, kPrimingSweeps);
    }
    // The lookup comes after priming, so a device heard by the priming sweeps is tried on its own
    // adapter first.
    const std::optional<int32_t> cached = DeviceCacheLookup(mac);
    if (cached && TryOnAdapter(*cached, mac, reply)) {
        return true;
    }
    for (int scan = 0; scan < kSearchScans; ++scan) {
        // Each scan tries every adapter with the unicast identity query. The sweeps after it run
        // before the next scan.
        for (int adapter = 0; HasAdapter(adapter); ++adapter) {
            if (TryOnAdapter(adapter, mac, reply)) {
                return true;
            }
        }
        for (int sweep = 0; sweep < kSweepsAfterScan; ++sweep) {
            DeviceSweep(nullptr);
        }
    }
    if (cached) {
        // The entry is forgotten only when one existed at the start. An entry for this MAC that
        // the sweeps first recorded during the search stays.
        DeviceCacheForget(mac);
    }
    return false;
}

bool QueryDevice(const uint8_t* mac, int adapter, DeviceReply& reply) {
    if (adapter < 0) {
        // A negative adapter means no default: the full search runs and fills reply, including its
        // adapter.
        if (!FindDevice(mac, reply)) {
            LibError(kTraceErrors, "Failed to find the device with Mac Addr %02X:%02X:%02X:%02X:%02X:%02X\n",
                     KS_MAC_ARGS(MacForTrace(mac)));
            return false;
        }
        return true;
    }
    // A null MAC gets no handle and fails like an unanswered query. With an explicit adapter the
    // cache is neither read nor updated.
    Handle handle = mac ? OpenAdapter(adapter) : nullptr;
    if (!handle || !IdentityExchange(*handle, mac, reply)) {
        LibError(kTraceErrors,
                 "Failed to send or receive an ADMIN_ID_QUERY\\REPLY packet from mac addr = "
                 "%02X:%02X:%02X:%02X:%02X:%02X\n",
                 KS_MAC_ARGS(MacForTrace(mac)));
        return false;
    }
    reply.adapter = adapter;
    return true;
}

bool SendResetOn(int adapter, const uint8_t* mac) {
    Handle handle = OpenAdapter(adapter);
    if (!handle) {
        return false;
    }
    uint8_t request[kResetSize];
    BuildReset(request, mac);
    // The result of SendFrame is not checked and no reply is awaited, so success only means the
    // adapter opened.
    SendFrame(*handle, request, sizeof request);
    return true;
}

}  // namespace ks::lib

using namespace ks::lib;

extern "C" {

KSStatus KSMacGetDeviceInfo(const uint8_t* mac, uint8_t* buffer, uint32_t size, uint32_t* length) {
    // A null buffer is allowed only with size 0. The device is still queried, and length comes
    // back as 0.
    if ((!buffer && size > 0) || !length) {
        return KS_STATUS_INVALID_PARAMETER;
    }
    // nothrow allocation turns a failure into KS_STATUS_NO_MEMORY instead of an exception, and the
    // frame starts zeroed.
    std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[kMaxFrameSize]());
    if (!frame) {
        LibError(kTraceErrors, "Cannot allocate rxPkt!\n");
        return KS_STATUS_NO_MEMORY;
    }
    DeviceReply reply{frame.get(), kMaxFrameSize};
    // A negative DefaultNicIndex sends the query through FindDevice; otherwise only the pinned
    // adapter is asked.
    if (!QueryDevice(mac, DefaultNicIndex(), reply)) {
        LibError(kTraceErrors, "Cannot query device %02X:%02X:%02X:%02X:%02X:%02X\n",
                 KS_MAC_ARGS(MacForTrace(mac)));
        return KS_STATUS_NOT_FOUND;
    }
    // Accepted replies carry at least the 20-byte header.
    const uint32_t payload = std::min<uint32_t>(size, uint32_t(reply.length - kAdminHeaderSize));
    if (payload > 0) {
        std::memcpy(buffer, frame.get() + kAdminHeaderSize, payload);
    }
    *length = payload;
    return KS_STATUS_SUCCESS;
}

KSStatus KSMacGetDeviceIpInfo(const uint8_t* mac, KSIpInfo* stored, KSIpInfo* current) {
    // Stored settings are read first, and a failure there returns before the current ones are
    // asked. Passing both null succeeds without contacting any device.
    if (stored && !ReadIpSettings(mac, false, *stored)) {
        return KS_STATUS_UNSUCCESSFUL;
    }
    if (current && !ReadIpSettings(mac, true, *current)) {
        return KS_STATUS_UNSUCCESSFUL;
    }
    return KS_STATUS_SUCCESS;
}

KSStatus KSMacSetDeviceIpInfo(const uint8_t* mac, const KSIpInfo* settings) {
    // The settings are checked before any search, so a null pointer causes no traffic.
    if (!settings) {
        return KS_STATUS_INVALID_PARAMETER;
    }
    // A null MAC also fails here, through ResolveAdapter.
    std::optional<int> adapter = ResolveAdapter(mac);
    if (!adapter) {
        LibError(kTraceErrors,
                 "Set IP Info 1: Failed to find the device with Mac Addr %02X:%02X:%02X:%02X:%02X:%02X\n",
                 KS_MAC_ARGS(MacForTrace(mac)));
        return KS_STATUS_UNSUCCESSFUL;
    }
    for (int exchange = 0; exchange < kSetExchanges; ++exchange) {
        // Opened per exchange: the search between exchanges binds other adapters and moves the local MAC.
        Handle handle = OpenAdapter(*adapter);
        if (!handle) {
            return KS_STATUS_UNSUCCESSFUL;
        }
        if (SetExchange(*handle, mac, *settings)) {
            LibTrace(kTraceIpSet, "IP Address = %s\n", ks::platform::FormatIp(settings->addr).c_str());
            LibTrace(kTraceIpSet, "Net Mask   = %s\n", ks::platform::FormatIp(settings->mask).c_str());
            LibTrace(kTraceIpSet, "Gateway    = %s\n", ks::platform::FormatIp(settings->gate).c_str());
            return KS_STATUS_SUCCESS;
        }
        // The handle is released before the search, which opens adapter handles of its own.
        handle.reset();
        DeviceReply reply;
        // A device that no longer answers on any adapter ends the set at once, with its own
        // message.
        if (!FindDevice(mac, reply)) {
            LibError(kTraceErrors,
                     "Set IP Info 2: Failed to find the device with Mac Addr %02X:%02X:%02X:%02X:%02X:%02X\n",
                     KS_MAC_ARGS(mac));
            return KS_STATUS_UNSUCCESSFUL;
        }
        // A pinned default adapter stays; otherwise the device is followed to where it answered.
        if (DefaultNicIndex() < 0) {
            adapter = reply.adapter;
        }
    }
    LibError(kTraceErrors,
             "Failed to send or receive an ADMIN_IPINFO_SET request or reply packet from mac addr = "
             "%02X:%02X:%02X:%02X:%02X:%02X\n",
             KS_MAC_ARGS(mac));
    return KS_STATUS_UNSUCCESSFUL;
}

KSStatus KSMacResetDevice(const uint8_t* mac) {
    // A null or broadcast MAC becomes a null destination and is never searched for.
    const uint8_t* destination = IsMissingOrBroadcast(mac) ? nullptr : mac;
    bool searchFailed = false;
    int only = DefaultNicIndex();
    // Only a specific device without a pinned adapter is searched for. A failed search still sends
    // the reset to every adapter and then reports failure.
    if (only < 0 && destination) {
        DeviceReply reply;
        if (FindDevice(destination, reply)) {
            only = reply.adapter;
        } else {
            LibError(kTraceErrors, "Failed to find the device with Mac Addr %02X:%02X:%02X:%02X:%02X:%02X\n",
                     KS_MAC_ARGS(destination));
            searchFailed = true;
        }
    }
    if (only >= 0) {
        if (!SendResetOn(only, destination)) {
            return KS_STATUS_UNSUCCESSFUL;
        }
    } else {
        // A reset that reached no adapter at all was not sent.
        if (!HasAdapter(0)) {
            return KS_STATUS_UNSUCCESSFUL;
        }
        for (int adapter = 0; HasAdapter(adapter); ++adapter) {
            // The first adapter that fails to open ends the loop, and later adapters are not
            // reset.
            if (!SendResetOn(adapter, destination)) {
                return KS_STATUS_UNSUCCESSFUL;
            }
        }
    }
    // Example: with two adapters and a MAC found on neither, two resets go out and the call still
    // returns KS_STATUS_UNSUCCESSFUL.
    return searchFailed ? KS_STATUS_UNSUCCESSFUL : KS_STATUS_SUCCESS;
}

}  // extern "C"
