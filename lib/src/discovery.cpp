#include "discovery.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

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
constexpr std::size_t kNoLimit = SIZE_MAX;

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

int AdapterCount() {
    int count = 0;
    while (HasAdapter(count)) {
        ++count;
    }
    return count;
}

// The adapters swept together: all of them, or one at a time.
int GroupSize(AdapterOrder order, int adapters) {
    return order == AdapterOrder::SideBySide ? std::max(adapters, 1) : 1;
}

// One adapter's part of an identity phase.
struct Lane {
    int adapter = -1;
    Handle handle;
    uint64_t deadline = 0;
    bool listening = true;
    std::vector<Mac> heard;                  // devices that answered here, each once
    std::vector<std::vector<uint8_t>> kept;  // replies kept, in arrival order

    // False when the device was already heard on this adapter.
    bool Hear(const uint8_t* source) {
        Mac mac;
        std::memcpy(mac.data(), source, mac.size());
        if (std::find(heard.begin(), heard.end(), mac) != heard.end()) {
            return false;
        }
        heard.push_back(mac);
        return true;
    }
};

// What a reply does to its adapter's quiet window.
enum class Heard { Ignored, Answer };
using ReplyHandler = std::function<Heard(Lane& lane, const uint8_t* frame, std::size_t length)>;

// Opens the next adapter, posts its ring and broadcasts the ID query `broadcasts` times; false (traced) when
// it cannot be opened.
bool OpenLane(int adapter, int broadcasts, std::vector<Lane>& lanes) {
    Handle handle = OpenAdapter(adapter);
    if (!handle) {
        return false;
    }
    PostReceiveRing(*handle);
    uint8_t query[kIdQuerySize];
    BuildIdQuery(query, nullptr);
    for (int i = 0; i < broadcasts; ++i) {
        SendFrame(*handle, query, sizeof query);
    }
    Lane lane;
    lane.adapter = adapter;
    lane.handle = std::move(handle);
    lane.deadline = TickMs() + ScaledMs(kQuietWindowMs);
    lanes.push_back(std::move(lane));
    return true;
}

// Listens on lanes[first...] until each has had its quiet window, or until the replies kept by a lane and the
// lanes before it reach `limit`. False when the limit cut a lane short.
bool Listen(std::vector<Lane>& lanes, std::size_t first, std::size_t limit, const ReplyHandler& onReply) {
    std::size_t keptBefore = 0;
    for (std::size_t i = 0; i < first; ++i) {
        keptBefore += lanes[i].kept.size();
    }
    bool cut = false;
    uint8_t frame[kMaxFrameSize];
    std::vector<DriverHandle*> waiting;
    for (;;) {
        waiting.clear();
        uint64_t wake = UINT64_MAX;
        std::size_t before = keptBefore;
        for (std::size_t i = first; i < lanes.size(); ++i) {
            Lane& lane = lanes[i];
            while (lane.listening) {
                if (limit != kNoLimit && before + lane.kept.size() >= limit) {
                    lane.listening = false;
                    cut = true;
                    break;
                }
                if (TickMs() >= lane.deadline) {
                    lane.listening = false;
                    break;
                }
                std::size_t length = 0;
                if (!ReceiveNext(*lane.handle, frame, sizeof frame, length)) {
                    waiting.push_back(lane.handle.get());
                    wake = std::min(wake, lane.deadline);
                    break;
                }
                if (onReply(lane, frame, length) == Heard::Answer) {
                    lane.deadline = TickMs() + ScaledMs(kQuietWindowMs);
                }
            }
            before += lane.kept.size();
        }
        if (waiting.empty()) {
            return !cut;
        }
        AwaitFrames(waiting, wake);
    }
}

// The identity phase over every adapter in `order`. False when an adapter could not be opened: the lanes
// before it were heard out and are kept. `complete` tells whether every adapter was heard to its quiet end.
bool IdentityPhase(AdapterOrder order, int broadcasts, std::size_t limit, const ReplyHandler& onReply,
                   std::vector<Lane>& lanes, bool& complete) {
    const int adapters = AdapterCount();
    const int groupSize = GroupSize(order, adapters);
    complete = true;
    for (int first = 0; first < adapters; first += groupSize) {
        const std::size_t firstLane = lanes.size();
        bool opened = true;
        for (int adapter = first; adapter < std::min(first + groupSize, adapters) && opened; ++adapter) {
            opened = OpenLane(adapter, broadcasts, lanes);
        }
        complete = Listen(lanes, firstLane, limit, onReply) && complete;
        for (std::size_t i = firstLane; i < lanes.size(); ++i) {
            lanes[i].handle.reset();
        }
        if (!opened) {
            complete = false;
            return false;
        }
    }
    return true;
}

// Every device heard, in adapter order: a device heard on two adapters ends up cached on the later one.
void RecordHeard(const std::vector<Lane>& lanes) {
    for (const Lane& lane : lanes) {
        for (const Mac& mac : lane.heard) {
            DeviceCacheRecord(mac.data(), lane.adapter);
        }
    }
}

// One IP-settings request of the IP phase.
struct IpAsk {
    uint32_t record;
    bool current;
};

// One adapter's part of the IP phase: its requests, asked one at a time.
struct IpLane {
    int adapter = -1;
    Handle handle;
    std::vector<IpAsk> asks;
    std::size_t next = 0;
    bool asking = false;
    int window = 0;
    uint64_t windowEnd = 0;
};

// Sends the lane's next request; false when none is left.
bool AskNext(IpLane& lane, const uint8_t* records, std::size_t recordSize) {
    if (lane.next == lane.asks.size()) {
        return false;
    }
    const IpAsk& ask = lane.asks[lane.next];
    const uint8_t* record = records + ask.record * recordSize;
    if (lane.next == 0 || lane.asks[lane.next - 1].record != ask.record) {
        LibTrace(kTraceDiscovery, "DstAddr = %02X:%02X:%02X:%02X:%02X:%02X\n", record[0], record[1],
                 record[2], record[3], record[4], record[5]);
    }
    // Frames carry the process-wide local MAC as their source: this lane's adapter.
    SetLocalMac(lane.handle->adapterMac());
    uint8_t request[kIpInfoRequestLongSize];
    BuildIpInfoRequest(request, record, ask.current);
    SendFrame(*lane.handle, request, kIpInfoRequestShortSize);
    lane.asking = true;
    lane.window = 0;
    lane.windowEnd = TickMs() + ScaledMs(kQuietWindowMs);
    return true;
}

// Asks every lane's requests, the lanes side by side; each answer is stored into its record as it comes.
void AskIpSettings(std::vector<IpLane>& lanes, uint8_t* records, std::size_t recordSize) {
    uint8_t frame[kMaxFrameSize];
    std::vector<DriverHandle*> waiting;
    for (;;) {
        waiting.clear();
        uint64_t wake = UINT64_MAX;
        for (IpLane& lane : lanes) {
            for (;;) {
                if (!lane.asking && !AskNext(lane, records, recordSize)) {
                    break;
                }
                const IpAsk& ask = lane.asks[lane.next];
                if (TickMs() >= lane.windowEnd) {
                    // Up to three consecutive windows, then the fields stay empty.
                    if (++lane.window == kIpReplyWindows) {
                        lane.asking = false;
                        ++lane.next;
                    } else {
                        lane.windowEnd = TickMs() + ScaledMs(kQuietWindowMs);
                    }
                    continue;
                }
                std::size_t length = 0;
                if (!ReceiveNext(*lane.handle, frame, sizeof frame, length)) {
                    waiting.push_back(lane.handle.get());
                    wake = std::min(wake, lane.windowEnd);
                    break;
                }
                LibTrace(kTraceReceive, "Completed packet\n");
                uint8_t* record = records + ask.record * recordSize;
                const uint8_t command = ask.current ? kAdminIpInfoGetCur : kAdminIpInfoGet;
                // Address, mask and gateway must all have arrived.
                if (CheckAdminFrame(frame, length, record, command) != Acceptance::Accepted || length < 32) {
                    continue;
                }
                std::memcpy(record + (ask.current ? kRecCurIpAddr : kRecIpAddr), frame + 20, 12);
                record[ask.current ? kRecCurIpValid : kRecIpValid] = 1;
                lane.asking = false;
                ++lane.next;
            }
        }
        if (waiting.empty()) {
            return;
        }
        AwaitFrames(waiting, wake);
    }
}

// The IP phase: each stored record asked on the adapter where it answered. False when an adapter could not
// be opened: the adapters before it were asked.
bool IpPhase(AdapterOrder order, uint8_t* records, std::size_t recordSize, uint32_t stored,
             const int32_t* answeredOn, bool allInfo, uint32_t flags) {
    const bool storedToo = !(allInfo && (flags & kFlagCurrentIpOnly));
    const int adapters = AdapterCount();
    const int groupSize = GroupSize(order, adapters);
    for (int first = 0; first < adapters; first += groupSize) {
        std::vector<IpLane> lanes;
        bool opened = true;
        for (int adapter = first; adapter < std::min(first + groupSize, adapters); ++adapter) {
            Handle handle = OpenAdapter(adapter);
            if (!handle) {
                opened = false;
                break;
            }
            PostReceiveRing(*handle);
            IpLane lane;
            lane.adapter = adapter;
            lane.handle = std::move(handle);
            for (uint32_t r = 0; r < stored; ++r) {
                if (answeredOn[r] != adapter) {
                    continue;
                }
                if (storedToo) {
                    lane.asks.push_back({r, false});
                }
                if (allInfo) {
                    lane.asks.push_back({r, true});
                }
            }
            lanes.push_back(std::move(lane));
        }
        AskIpSettings(lanes, records, recordSize);
        if (!opened) {
            return false;
        }
    }
    return true;
}

}  // namespace

int32_t DefaultNicIndex() {
    return gDefaultNic;
}

KSStatus SweepAllAdapters(uint8_t* records, std::size_t recordSize, bool allInfo, uint32_t maxCount,
                          uint32_t* count, uint32_t flags, AdapterOrder order) {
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

    bool answered = false;
    const ReplyHandler onReply = [&](Lane& lane, const uint8_t* frame, std::size_t length) {
        if (CheckAdminFrame(frame, length, nullptr, kAdminIdReply) != Acceptance::Accepted) {
            return Heard::Ignored;
        }
        const uint8_t* source = frame + 6;
        LibTrace(kTraceDiscovery, "Src = %02X:%02X:%02X:%02X:%02X:%02X\n", source[0], source[1], source[2],
                 source[3], source[4], source[5]);
        if (!lane.Hear(source)) {
            return Heard::Ignored;
        }
        if ((flags & kFlagModelRows) && !IsDiscoverable(source)) {
            return Heard::Ignored;
        }
        if ((flags & kFlagVendorPrefix) && !HasVendorPrefix(source)) {
            return Heard::Ignored;
        }
        answered = true;
        if (!records || length < kIdentityMinLength) {
            return Heard::Answer;
        }
        if ((flags & kFlagNotVariant1) && frame[29] == 1) {
            return Heard::Ignored;
        }
        if ((flags & kFlagVariant1) && frame[29] != 1) {
            return Heard::Ignored;
        }
        lane.kept.emplace_back(frame, frame + length);
        return Heard::Answer;
    };
    std::vector<Lane> lanes;
    bool complete = false;
    const bool opened = IdentityPhase(order, 1, records ? maxCount : kNoLimit, onReply, lanes, complete);

    uint32_t stored = 0;
    for (const Lane& lane : lanes) {
        for (std::size_t i = 0; i < lane.kept.size() && stored < maxCount; ++i) {
            StoreIdentity(records + stored * recordSize, allInfo, lane.kept[i].data(), lane.kept[i].size());
            answeredOn[stored] = lane.adapter;
            ++stored;
        }
    }
    if (count) {
        *count = stored;
    }
    // Heard out on every adapter, the sweep knows what a device sweep would have cached: a search after it
    // needs no priming. Cut short by the limit, it leaves the cache alone.
    if (complete) {
        RecordHeard(lanes);
        DeviceCacheMarkPrimed();
    }
    if (!opened) {
        return KS_STATUS_UNSUCCESSFUL;
    }

    if (!(flags & kFlagNoIp) &&
        !IpPhase(order, records, recordSize, stored, answeredOn.get(), allInfo, flags)) {
        return KS_STATUS_UNSUCCESSFUL;
    }
    return answered ? KS_STATUS_ANSWERED : KS_STATUS_UNSUCCESSFUL;
}

bool DeviceSweep(FrameStore* store, AdapterOrder order, int broadcasts) {
    if (!Enumerate()) {
        return false;
    }
    bool answered = false;
    const ReplyHandler onReply = [&](Lane& lane, const uint8_t* frame, std::size_t length) {
        switch (CheckAdminFrame(frame, length, nullptr, kAdminIdReply)) {
            case Acceptance::WrongSource:
            case Acceptance::WrongEtherType:
                LibTrace(kTraceDiscovery, "Not Ravelink pkt\n");
                return Heard::Ignored;
            case Acceptance::WrongMark:
                LibTrace(kTraceDiscovery, "Not Ravelink Product\n");
                return Heard::Ignored;
            case Acceptance::WrongClass:
                LibTrace(kTraceDiscovery, "Not ADMIN pkt\n");
                return Heard::Ignored;
            case Acceptance::WrongCommand:
                LibTrace(kTraceDiscovery, "Not ADMIN_ID_REPLY\n");
                return Heard::Ignored;
            case Acceptance::Accepted:
                break;
        }
        const uint8_t* source = frame + 6;
        LibTrace(kTraceDiscovery, "Received ADMIN_ID_REPLY from %02X:%02X:%02X:%02X:%02X:%02X\n", source[0],
                 source[1], source[2], source[3], source[4], source[5]);
        if (!lane.Hear(source)) {
            return Heard::Ignored;
        }
        if (store) {
            lane.kept.emplace_back(frame, frame + length);
        }
        answered = true;
        return Heard::Answer;
    };
    std::vector<Lane> lanes;
    bool complete = false;
    const bool opened = IdentityPhase(order, broadcasts, kNoLimit, onReply, lanes, complete);
    for (const Lane& lane : lanes) {
        for (std::size_t i = 0; store && i < lane.kept.size() && store->stored < store->capacity; ++i) {
            std::memcpy(store->frames[store->stored], lane.kept[i].data(), lane.kept[i].size());
            store->lengths[store->stored] = lane.kept[i].size();
            ++store->stored;
        }
    }
    RecordHeard(lanes);
    if (complete) {
        DeviceCacheMarkPrimed();
    }
    return opened && answered;
}

}  // namespace ks::lib

using namespace ks::lib;

extern "C" {

uint32_t KSMacGetCurrentAllInfoStructureVersion(void) {
    return KS_ALL_INFO_VERSION;
}

KSStatus KSMacGetAllInfoForAllDevices(uint32_t /*version*/, KSAllInfo* records, uint32_t maxCount,
                                      uint32_t* count, uint32_t flags) {
    return SweepAllAdapters(reinterpret_cast<uint8_t*>(records), sizeof(KSAllInfo), true, maxCount, count,
                            flags);
}

KSStatus KSMacGetDeviceAndIpInfoForAllDevices(KSDeviceAndIpInfo* records, uint32_t maxCount, uint32_t* count,
                                              uint32_t flags) {
    return SweepAllAdapters(reinterpret_cast<uint8_t*>(records), sizeof(KSDeviceAndIpInfo), false, maxCount,
                            count, flags);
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
