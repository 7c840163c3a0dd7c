// Polling and status tracking: the poll cycle, the merge of discovery records, the TCP and TLS queries of
// devices found by address, and the refresh of one device.
//
// The design asks each TCP-detected device in turn, one blocking exchange after another, so that a cycle
// with many off-line devices takes minutes. Here the queries of one cycle run at the same time (at most
// kMaxParallelQueries) without the model's lock, and their replies are then applied in slot order under the
// lock: the model, the statuses and the events come out as the one-by-one cycle makes them.
#pragma once

#include <cstdint>
#include <string_view>

#include "kslib.h"
#include "model/console_services.h"

namespace ks::model {

inline constexpr uint32_t kPollRecordCapacity = 200;
// Discoverable models only, current IP settings only.
inline constexpr uint32_t kPollDiscoveryFlags = KS_DISCOVER_MODEL_ROWS | KS_DISCOVER_CURRENT_IP;
inline constexpr int kMaxParallelQueries = 32;

class Poller {
  public:
    explicit Poller(const ModelServices& services);

    // The timer tick (and Refresh All) before its worker starts: false, with nothing shown or logged, while
    // the busy flag is set; else the flag is taken for the cycle, pane 192 reads "Polling ..." and the
    // "Polling ..." application event is logged unless "Dont Log Polling" is on. PollCycle must follow.
    bool TryStartTick();

    // One cycle: sweep, merge, TCP and TLS queries, events, redraw. Sets the busy flag at its start and
    // clears it at its end on every path.
    void PollCycle();

    // Each device in slot order: the record with its MAC when it is MAC-detected, else the TCP poll. True
    // when anything changed.
    bool PollAll(const KSAllInfo* records, uint32_t count);
    // Merges one record into the device with its MAC (MAC-detected devices only).
    bool ApplyDiscoveryRecord(const KSAllInfo& record);
    // Asks the device in slot `index` over TCP (or TLS) and applies the answer.
    bool TcpPollDevice(int index);
    // The refresh-device command and the add-device dialog: a TCP poll, or for a MAC-detected device its
    // identity and IP settings over MAC (with `wantStored`, the stored settings too, which set the IP state).
    bool RefreshDevice(std::string_view name, bool wantStored);

  private:
    bool PollRecords(const KSAllInfo* records, uint32_t count, bool applyRecordsAgain);

    const ModelServices& services_;
};

}  // namespace ks::model
