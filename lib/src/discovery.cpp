#include "discovery.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "device_cache.h"
#include "identity.h"
#include "kslib.h"
#include "platform/clock.h"
#include "platform/trace.h"
#include "port.h"

namespace ks::lib {
namespace {

using ks::platform::LibError;
using ks::platform::LibTrace;
using ks::platform::TickMs;

constexpr uint32_t kQuietWindowMs = 500;
constexpr int kIpReplyWindows = 3;

int32_t gDefaultNic = -1;
bool gEnumerated = false;

bool Enumerate() {
    const bool reached = EnumerateAdapters();
    gEnumerated = gEnumerated || reached;
    return reached;
}

bool HasAdapter(int index) {
    return index < kMaxAdapters && !AdapterName(index).empty();
}

void SendIdQuery(DriverHandle& handle) {
    uint8_t query[kIdQuerySize];
    BuildIdQuery(query, nullptr);
    SendFrame(handle, query, sizeof query);
}

// Up to three consecutive quiet windows for the IP-settings answer of `mac`; false when none came.
bool AwaitIpReply(DriverHandle& handle, const uint8_t* mac, uint8_t command, uint8_t* frame) {
    for (int window = 0; window < kIpReplyWindows; ++window) {
        const uint64_t deadline = TickMs() + ScaledMs(kQuietWindowMs);
        while (TickMs() < deadline) {
            std::size_t length = 0;
            if (!ReceiveNext(handle, frame, kMaxFrameSize, length)) {
                AwaitFrames(handle, deadline);
                continue;
            }
            LibTrace(kTraceReceive, "Completed packet\n");
            // Address, mask and gateway must all have arrived.
            if (CheckAdminFrame(frame, length, mac, command) == Acceptance::Accepted && length >= 32) {
                return true;
            }
        }
    }
    return false;
}

// The two exported sweeps: identity phase on every adapter, then the IP-settings phase.
KSStatus Sweep(uint8_t* records, std::size_t recordSize, bool allInfo, uint32_t maxCount, uint32_t* count,
               uint32_t flags) {
    if (count) {
        *count = 0;
    }
    if (records && maxCount > 0) {
        std::memset(records, 0, recordSize * maxCount);
    }
    // One adapter index per stored record; nothing is stored without records.
    const std::size_t tableSize = records ? maxCount : 0;
    std::unique_ptr<int32_t[]> answeredOn(new (std::nothrow) int32_t[tableSize == 0 ? 1 : tableSize]);
    if (!answeredOn) {
        LibError(kTraceErrors, "Cannot allocate memory for boundNicIdxReplyTab\n");
        return KS_STATUS_UNSUCCESSFUL;
    }
    std::fill_n(answeredOn.get(), tableSize, -1);

    if (!Enumerate()) {
        return allInfo ? KS_STATUS_DRIVER_UNREACHABLE : KS_STATUS_UNSUCCESSFUL;
    }

    uint8_t frame[kMaxFrameSize];
    bool answered = false;
    uint32_t stored = 0;
    for (int adapter = 0; HasAdapter(adapter); ++adapter) {
        Handle handle = OpenAdapter(adapter);
        if (!handle) {
            return KS_STATUS_UNSUCCESSFUL;
        }
        PostReceiveRing(*handle);
        SendIdQuery(*handle);
        uint64_t deadline = TickMs() + ScaledMs(kQuietWindowMs);
        while (TickMs() < deadline && (!records || stored < maxCount)) {
            std::size_t length = 0;
            if (!ReceiveNext(*handle, frame, sizeof frame, length)) {
                AwaitFrames(*handle, deadline);
                continue;
            }
            if (CheckAdminFrame(frame, length, nullptr, kAdminIdReply) != Acceptance::Accepted) {
                continue;
            }
            const uint8_t* source = frame + 6;
            LibTrace(kTraceDiscovery, "Src = %02X:%02X:%02X:%02X:%02X:%02X\n", source[0], source[1],
                     source[2], source[3], source[4], source[5]);
            if ((flags & kFlagModelRows) && !IsDiscoverable(source)) {
                continue;
            }
            if ((flags & kFlagVendorPrefix) && !HasVendorPrefix(source)) {
                continue;
            }
            answered = true;
            if (!records || length < kIdentityMinLength) {
                deadline = TickMs() + ScaledMs(kQuietWindowMs);
                continue;
            }
            if ((flags & kFlagNotVariant1) && frame[29] == 1) {
                continue;
            }
            if ((flags & kFlagVariant1) && frame[29] != 1) {
                continue;
            }
            StoreIdentity(records + stored * recordSize, allInfo, frame, length);
            answeredOn[stored] = adapter;
            ++stored;
            if (count) {
                *count = stored;
            }
            deadline = TickMs() + ScaledMs(kQuietWindowMs);
        }
    }

    if (!(flags & kFlagNoIp)) {
        const int firstKind = (allInfo && (flags & kFlagCurrentIpOnly)) ? 1 : 0;
        const int lastKind = allInfo ? 1 : 0;
        for (int adapter = 0; HasAdapter(adapter); ++adapter) {
            Handle handle = OpenAdapter(adapter);
            if (!handle) {
                return KS_STATUS_UNSUCCESSFUL;
            }
            PostReceiveRing(*handle);
            for (uint32_t r = 0; r < stored; ++r) {
                if (answeredOn[r] != adapter) {
                    continue;
                }
                uint8_t* record = records + r * recordSize;
                LibTrace(kTraceDiscovery, "DstAddr = %02X:%02X:%02X:%02X:%02X:%02X\n", record[0], record[1],
                         record[2], record[3], record[4], record[5]);
                for (int kind = firstKind; kind <= lastKind; ++kind) {
                    const bool current = kind == 1;
                    uint8_t request[kIpInfoRequestLongSize];
                    BuildIpInfoRequest(request, record, current);
                    SendFrame(*handle, request, kIpInfoRequestShortSize);
                    if (!AwaitIpReply(*handle, record, current ? kAdminIpInfoGetCur : kAdminIpInfoGet,
                                      frame)) {
                        continue;
                    }
                    const std::size_t at = current ? kRecCurIpAddr : kRecIpAddr;
                    std::memcpy(record + at, frame + 20, 12);
                    record[current ? kRecCurIpValid : kRecIpValid] = 1;
                }
            }
        }
    }
    return answered ? KS_STATUS_ANSWERED : KS_STATUS_UNSUCCESSFUL;
}

}  // namespace

int32_t DefaultNicIndex() {
    return gDefaultNic;
}

bool DeviceSweep(FrameStore* store) {
    if (!Enumerate()) {
        return false;
    }
    uint8_t frame[kMaxFrameSize];
    bool answered = false;
    for (int adapter = 0; HasAdapter(adapter); ++adapter) {
        Handle handle = OpenAdapter(adapter);
        if (!handle) {
            return false;
        }
        PostReceiveRing(*handle);
        SendIdQuery(*handle);
        uint64_t deadline = TickMs() + ScaledMs(kQuietWindowMs);
        while (TickMs() < deadline) {
            std::size_t length = 0;
            if (!ReceiveNext(*handle, frame, sizeof frame, length)) {
                AwaitFrames(*handle, deadline);
                continue;
            }
            switch (CheckAdminFrame(frame, length, nullptr, kAdminIdReply)) {
                case Acceptance::WrongSource:
                case Acceptance::WrongEtherType:
                    LibTrace(kTraceDiscovery, "Not Ravelink pkt\n");
                    continue;
                case Acceptance::WrongMark:
                    LibTrace(kTraceDiscovery, "Not Ravelink Product\n");
                    continue;
                case Acceptance::WrongClass:
                    LibTrace(kTraceDiscovery, "Not ADMIN pkt\n");
                    continue;
                case Acceptance::WrongCommand:
                    LibTrace(kTraceDiscovery, "Not ADMIN_ID_REPLY\n");
                    continue;
                case Acceptance::Accepted:
                    break;
            }
            const uint8_t* source = frame + 6;
            LibTrace(kTraceDiscovery, "Received ADMIN_ID_REPLY from %02X:%02X:%02X:%02X:%02X:%02X\n",
                     source[0], source[1], source[2], source[3], source[4], source[5]);
            if (store && store->stored < store->capacity) {
                std::memcpy(store->frames[store->stored], frame, length);
                store->lengths[store->stored] = length;
                ++store->stored;
            }
            DeviceCacheRecord(source, adapter);
            answered = true;
            deadline = TickMs() + ScaledMs(kQuietWindowMs);
        }
    }
    return answered;
}

}  // namespace ks::lib

using namespace ks::lib;

extern "C" {

uint32_t KSMacGetCurrentAllInfoStructureVersion(void) {
    return KS_ALL_INFO_VERSION;
}

KSStatus KSMacGetAllInfoForAllDevices(uint32_t /*version*/, KSAllInfo* records, uint32_t maxCount,
                                      uint32_t* count, uint32_t flags) {
    return Sweep(reinterpret_cast<uint8_t*>(records), sizeof(KSAllInfo), true, maxCount, count, flags);
}

KSStatus KSMacGetDeviceAndIpInfoForAllDevices(KSDeviceAndIpInfo* records, uint32_t maxCount, uint32_t* count,
                                              uint32_t flags) {
    return Sweep(reinterpret_cast<uint8_t*>(records), sizeof(KSDeviceAndIpInfo), false, maxCount, count,
                 flags);
}

KSStatus KSMacGetDeviceMacList(uint8_t* macs, uint32_t maxCount, uint32_t* count) {
    if (count) {
        *count = 0;
    }
    if (!macs || maxCount == 0 || !count) {
        LibError(kTraceErrors, "Invalid parameter in KSMacGetDeviceMacList!\n");
        return KS_STATUS_INVALID_PARAMETER;
    }
    constexpr int kSlots = 100;
    std::unique_ptr<uint8_t[][kMaxFrameSize]> frames(new (std::nothrow) uint8_t[kSlots][kMaxFrameSize]);
    if (!frames) {
        LibError(kTraceErrors, "Cannot allocate memory for rx pkt array!\n");
        return KS_STATUS_NO_MEMORY;
    }
    std::unique_ptr<std::size_t[]> lengths(new (std::nothrow) std::size_t[kSlots]);
    if (!lengths) {
        LibError(kTraceErrors, "Cannot allocate memory for rx pkts!\n");
        return KS_STATUS_NO_MEMORY;
    }
    FrameStore store{frames.get(), lengths.get(), kSlots, 0};
    if (!DeviceSweep(&store) || store.stored == 0) {
        LibError(kTraceErrors, "Failed to find any devices on the local subnet!\n");
        return KS_STATUS_UNSUCCESSFUL;
    }
    const uint32_t listed = std::min(uint32_t(store.stored), maxCount);
    for (uint32_t i = 0; i < listed; ++i) {
        // Bytes 20-25 of the reply; a reply that stops short leaves the rest zero.
        for (std::size_t b = 0; b < 6; ++b) {
            macs[i * 6 + b] = 20 + b < lengths[i] ? frames[i][20 + b] : 0;
        }
    }
    *count = listed;
    return uint32_t(store.stored) > maxCount ? KS_STATUS_NO_MEMORY : KS_STATUS_SUCCESS;
}

KSStatus KSMacSetDefaultNicIndex(int32_t index) {
    if (index == -1) {
        gDefaultNic = -1;
        return KS_STATUS_SUCCESS;
    }
    if (index < 0 || index >= kMaxAdapters) {
        return KS_STATUS_INVALID_PARAMETER;
    }
    // Until the library's load enumerates, the first use here must see the service's bindings.
    if (!gEnumerated) {
        Enumerate();
    }
    if (!HasAdapter(index)) {
        return KS_STATUS_DRIVER_UNREACHABLE;
    }
    gDefaultNic = index;
    return KS_STATUS_SUCCESS;
}

}  // extern "C"
