/*
 * Polls the devices in the shared model: discovery records from the link update MAC-detected
 * devices, and TCP or TLS queries update the rest. Every pass takes the model's lock through
 * Hold() only to read or change entries and releases it for the blocking network exchanges.
 * Changes are reported through an Outbox that is delivered after the lock is gone. A timed cycle
 * runs TryStartTick, which sets the busy flag and snapshots the settings, then PollCycle, which
 * runs the cycle with that snapshot and clears the flag at the end.
 */
#include "model/polling.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <new>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "model/busy_flag.h"
#include "model/console_settings.h"
#include "model/device_link.h"
#include "model/device_replies.h"
#include "model/model_table.h"
#include "model/session_file.h"
#include "model/text_helpers.h"
#include "model/ui_struct.h"
#include "outbox.h"
#include "platform/prompts.h"
#include "platform/trace.h"
#include "poll_rules.h"

namespace ks::model {

namespace {

constexpr std::string_view kOnLine = "ON-LINE";
constexpr std::string_view kOnLineSecured = "ON-LINE (Secured)";
constexpr std::string_view kOnLineTcp = "ON-LINE (TCP)";
constexpr std::string_view kOnLineTcpSecured = "ON-LINE (TCP / Secured)";
constexpr std::string_view kOffLine = "OFF-LINE";
// Model-name prefix that makes MarkUnreachable give a device its one silent missed poll.
constexpr std::string_view kWirelessFamily = "ZEF";

// A reply as the TCP or TLS query left it; bytes not received stay zero.
struct TcpOutcome {
    bool answered = false;
    // Value-initialised, so an unanswered or short reply decodes from zero bytes.
    std::array<uint8_t, kTcpReplySize> reply{};
};

// The TLS path is taken when the security byte has kSecurityTls set, and there any nonzero
// SecureQuery result counts as an answer. Otherwise the plain query needs KS_STATUS_SUCCESS, and
// the reserved output is discarded.
TcpOutcome QueryDevice(const ModelServices& services, const std::string& ip, uint8_t security) {
    TcpOutcome outcome;
    if (security & kSecurityTls) {
        outcome.answered = services.secure.SecureQuery(ip, outcome.reply.data(), outcome.reply.size()) != 0;
    } else {
        const IpBytes address = ParseIpText(ip);
        uint32_t reserved = 0;
        outcome.answered = services.link.IpGetDeviceInfo(address.data(), outcome.reply.data(),
                                                         static_cast<uint32_t>(outcome.reply.size()),
                                                         &reserved) == KS_STATUS_SUCCESS;
    }
    return outcome;
}

// Whether the TCP poll of this device asks it at all.
bool NeedsQuery(const UIEntry& e) {
    // MAC-detected devices are covered by discovery records, and a no-address device cannot be
    // asked.
    return e.detection != kDetectionMac && !IsNoAddress(e.ipAddress);
}

// The device is not reachable over TCP. With `wirelessGrace`, an on-line wireless device misses one poll
// silently.
bool MarkUnreachable(UIEntry& e, bool wirelessGrace, Outbox& out) {
    // An already off-line device is left alone, so repeated misses give a single event.
    if (e.status == kStatusOffLine) {
        return false;
    }
    // Example: a device whose model starts with the prefix, on-line, misses a poll and becomes
    // kStatusOnLineQuiet with no event. If it misses the next poll too, its status is no longer
    // on-line, so it falls through to OFF-LINE with an event.
    if (wirelessGrace && e.model.view().starts_with(kWirelessFamily) &&
        (e.status == kStatusOnLine || e.status == kStatusOnLineSecured)) {
        e.status = kStatusOnLineQuiet;
        return true;
    }
    e.status = kStatusOffLine;
    out.DeviceEvent(e, StatusLine(e, kOffLine));
    return true;
}

bool SetStatusWithLine(UIEntry& e, int32_t status, std::string_view text, Outbox& out) {
    if (e.status == status) {
        return false;
    }
    e.status = status;
    out.DeviceEvent(e, StatusLine(e, text));
    return true;
}

bool UpdateModel(UIEntry& e, int variant, Outbox& out) {
    return UpdateField(e, e.model, ModelFromMac(e.macAddress, variant), "Device Model for device \"",
                       "\" is \"", out);
}

bool UpdateSoftware(UIEntry& e, std::string_view software, Outbox& out) {
    return UpdateField(e, e.software, software, "Software on device \"", kChangedTo, out);
}

bool UpdateSecurity(UIEntry& e, uint8_t security) {
    if (e.security == security) {
        return false;
    }
    e.security = security;
    return true;
}

bool UpdateIpState(UIEntry& e, const uint8_t* storedAddress) {
    // Only the stored address decides the IP state; IpStateOf classifies its dotted text.
    const int32_t state = IpStateOf(FormatIp(storedAddress));
    if (e.ipState == state) {
        return false;
    }
    e.ipState = state;
    return true;
}

// The address triple with its three events; `maskLead` differs between the sweep and the refresh.
bool UpdateAddresses(UIEntry& e, const uint8_t* addr, const uint8_t* mask, const uint8_t* gate,
                     std::string_view maskLead, Outbox& out) {
    // The fields are joined with |= rather than ||, so all three are updated and reported even
    // after the first one changes.
    bool changed = UpdateField(e, e.ipAddress, FormatIp(addr), "IP address of device \"", kChangedTo, out);
    changed |= UpdateField(e, e.subnetMask, FormatIp(mask), maskLead, kChangedTo, out);
    changed |= UpdateField(e, e.gateway, FormatIp(gate), "Default gateway of device \"", kChangedTo, out);
    return changed;
}

// The on-line status of a MAC-detected device, "ON-LINE (Secured)" with the security bits.
bool SetMacOnLine(UIEntry& e, bool quietFromWireless, Outbox& out) {
    const bool secured = IsSecured(e.security);
    const int32_t target = secured ? kStatusOnLineSecured : kStatusOnLine;
    if (e.status == target) {
        return false;
    }
    const int32_t previous = e.status;
    e.status = target;
    // When discovery brings back a device that was only in its silent grace state, no status line
    // is written, because the user never saw it go off-line.
    if (!(quietFromWireless && previous == kStatusOnLineQuiet)) {
        out.DeviceEvent(e, StatusLine(e, secured ? kOnLineSecured : kOnLine));
    }
    return true;
}

bool ApplyRecordLocked(CUIStruct& model, const KSAllInfo& record, Outbox& out) {
    // Records are matched to entries by formatted MAC text, and TCP-detected entries never take
    // discovery data.
    const int index = model.IndexOfMac(FormatMac(record.mac));
    if (index < 0) {
        return false;
    }
    UIEntry& e = model.Entry(index);
    if (e.detection == kDetectionTcp) {
        return false;
    }
    bool changed = UpdateSoftware(e, SoftwareName(record), out);
    changed |= UpdateSecurity(e, record.security);
    changed |= SetMacOnLine(e, true, out);
    if (record.curIpValid || record.ipValid) {
        const bool currentIsZero = FormatIp(record.curIpAddr) == "0.0.0.0";
        if (!currentIsZero || !record.ipValid) {
            if (record.curIpValid) {
                changed |= UpdateAddresses(e, record.curIpAddr, record.curIpMask, record.curIpGate,
                                           "Subnet mask of device \"", out);
            }
        } else {
            changed |= UpdateAddresses(e, record.ipAddr, record.ipMask, record.ipGate,
                                       "Subnet mask of device \"", out);
        }
        // The stored address was read only when ipValid is set; the poll's sweep asks the current settings
        // alone, and a never-read address must not turn every device into "DHCP IP".
        if (record.ipValid) {
            changed |= UpdateIpState(e, record.ipAddr);
        }
    }
    changed |= UpdateModel(e, record.variant, out);
    return changed;
}

bool ApplyTcpOutcomeLocked(UIEntry& e, const TcpOutcome& outcome, Outbox& out) {
    if (!outcome.answered) {
        // No answer means off-line at once, with no wireless grace.
        return MarkUnreachable(e, false, out);
    }
    const TcpDeviceInfo info = DecodeTcpReply(outcome.reply);
    // When the reply names a different address than the entry holds, only the status is set, and
    // no other field is taken from the reply.
    if (FormatIp(info.address) != e.ipAddress.view()) {
        return SetStatusWithLine(e, kStatusOnLineTcpSecured, kOnLineTcpSecured, out);
    }
    bool changed = UpdateSoftware(e, info.software, out);
    changed |= UpdateField(e, e.subnetMask, FormatIp(info.mask), "Subnet mask of device \"", kChangedTo, out);
    changed |=
        UpdateField(e, e.gateway, FormatIp(info.gateway), "Default gateway of device \"", kChangedTo, out);
    changed |= UpdateModel(e, info.variant, out);
    changed |= UpdateSecurity(e, info.security);

    // The model was already updated above from the entry's old MAC, so kUnknownModel here means
    // that MAC gave no known model and the reply's MAC is adopted.
    const std::string mac = FormatMac(info.mac);
    if (mac != e.macAddress.view()) {
        if (e.model == kUnknownModel) {
            e.macAddress = mac;
            e.status = kStatusOnLineTcp;
            out.DeviceEvent(e, "MAC address for device \"" + e.name.str() + "\" is \"" + mac + "\"");
            out.DeviceEvent(e, StatusLine(e, kOnLineTcp));
            return true;
        }
        // The mismatch is reported once; later polls that still mismatch return only whether the
        // field updates above changed anything.
        if (e.status != kStatusMacMismatch) {
            e.status = kStatusMacMismatch;
            out.DeviceEvent(e, "MAC and IP address of device \"" + e.name.str() + "\" don't match");
            return true;
        }
        return changed;
    }
    if (IsSecured(e.security)) {
        // SetStatusWithLine is called before || changed, so the status is always brought up to
        // date.
        return SetStatusWithLine(e, kStatusOnLineTcpSecured, kOnLineTcpSecured, out) || changed;
    }
    return SetStatusWithLine(e, kStatusOnLineTcp, kOnLineTcp, out) || changed;
}

// One device's TCP or TLS query, asked without the model's lock; what it was asked with tells whether the
// entry is still the same when the answer is applied.
struct QueryJob {
    int index = -1;
    std::string name;
    std::string ip;
    uint8_t security = 0;
    TcpOutcome outcome;

    static QueryJob For(int index, const UIEntry& e) {
        // The name, address and security are copied while the lock is held, and the query runs
        // from these copies alone.
        return {index, e.name.str(), e.ipAddress.str(), e.security, {}};
    }
    bool StillMatches(const UIEntry& e) const {
        // If the entry was renamed, readdressed, given other security or replaced by a non-device
        // while unlocked, the answer no longer applies.
        return e.IsDevice() && e.name == name && e.ipAddress == ip && e.security == security;
    }
};

// Runs the queries at most kMaxParallelQueries at a time; each job's outcome is its own.
void RunQueries(const ModelServices& services, std::vector<QueryJob>& jobs) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // next++ is atomic, so each index goes to exactly one worker, and a worker stops at the
        // first index past the end.
        for (std::size_t k = next++; k < jobs.size(); k = next++) {
            jobs[k].outcome = QueryDevice(services, jobs[k].ip, jobs[k].security);
        }
    };
    // The calling thread is one of the workers, so only workers - 1 threads are started. Example:
    // 10 jobs with a limit of 4 start 3 threads plus the caller; no jobs start none, and work()
    // returns at once.
    const std::size_t workers = std::min<std::size_t>(jobs.size(), kMaxParallelQueries);
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (std::size_t w = 1; w < workers; ++w) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads; the ones running (and this one) take the rest
        }
    }
    work();
    for (auto& thread : threads) {
        thread.join();
    }
}

// Applies the job's answer when the entry is still the one that was asked; otherwise it was changed meanwhile
// and waits for the next cycle.
bool TcpStepLocked(UIEntry& e, const QueryJob* job, Outbox& out) {
    // MAC-detected devices without a matching record, and devices without a usable address, come
    // here and are marked unreachable with the wireless grace.
    if (!NeedsQuery(e)) {
        return MarkUnreachable(e, true, out);
    }
    // No job means the entry needed no query when jobs were chosen; it is left for the next cycle.
    if (!job || !job->StillMatches(e)) {
        return false;
    }
    return ApplyTcpOutcomeLocked(e, job->outcome, out);
}

}  // namespace

Poller::Poller(const ModelServices& services) : services_(services) {}

bool Poller::TryStartTick() {
    // Fails while another operation holds the busy flag; then nothing is shown or logged.
    if (!services_.busy.TrySet()) {
        return false;
    }
    tickSettings_ = services_.settings;
    services_.observer.SetPaneText(kPaneStatus, "Polling ...");
    if (services_.settings.WantsAppEvents() && !services_.settings.dontLogPolling) {
        // The Outbox is destroyed at the closing brace, which delivers the log line right away.
        Outbox out(services_);
        out.AppEvent("Polling ...");
    }
    return true;
}

void Poller::PollCycle() {
    // Set rather than TrySet, since the flag may already be held from TryStartTick.
    services_.busy.Set();
    const ConsoleSettings settings = tickSettings_ ? *tickSettings_ : services_.settings;
    // The snapshot serves one cycle only; a cycle started without TryStartTick uses the live
    // settings.
    tickSettings_.reset();
    const ModelServices& s = services_;
    // A copy of the services with the settings replaced by the snapshot, so every logging decision
    // in this cycle uses one set of settings.
    const ModelServices cycleServices{s.model, s.log,      settings, s.link,  s.secure,     s.prompter,
                                      s.hub,   s.observer, s.busy,   s.files, s.sessionFile};
    Poller(cycleServices).RunCycle();
}

void Poller::RunCycle() {
    // The session is saved before the devices are polled.
    if (services_.settings.saveSessionOnPolling) {
        services_.files.SaveSession(services_.model, services_.sessionFile,
                                    services_.settings.saveBackupCopy != 0);
    }
    // With nothrow, an allocation failure is reported to the user rather than thrown. The busy
    // flag must be cleared on this early return, since the normal end of the cycle is not reached.
    std::unique_ptr<KSAllInfo[]> records(new (std::nothrow) KSAllInfo[kPollRecordCapacity]());
    if (!records) {
        platform::ConsoleDebug("Cannot allocate memory for device and IP info array!\n");
        services_.prompter.Show("Insufficient Memory!", "Polling...", platform::PromptIcon::Error);
        services_.busy.Clear();
        return;
    }
    uint32_t count = 0;
    const KSStatus status = services_.link.GetAllInfoForAllDevices(
        KS_ALL_INFO_VERSION, records.get(), kPollRecordCapacity, &count, kPollDiscoveryFlags);
    // The reported count is clamped so it never indexes past the array.
    count = std::min(count, kPollRecordCapacity);
    bool changed = false;
    {
        Outbox out(services_);
        // An unreachable driver changes no device. Records are applied, with the second pass, only
        // for a non-success status with at least one record; every other result polls with no
        // records.
        if (status == KS_STATUS_DRIVER_UNREACHABLE) {
            services_.observer.ShowDriverNotice();
            out.AppEvent("Protocol Driver didn't respond!");
        } else if (status != KS_STATUS_SUCCESS && count > 0) {
            changed = PollRecords(records.get(), count, true);
        } else {
            changed = PollRecords(nullptr, 0, false);
        }
    }
    // Folder counts and the device view are refreshed only when some entry changed.
    if (changed) {
        services_.model.RecountFolders();
        services_.observer.RedrawDevices();
    }
    records.reset();
    services_.observer.SetPaneText(kPaneMessageCenter, "");
    services_.observer.SetPaneText(kPaneStatus, "Ready ");
    services_.busy.Clear();
}

bool Poller::PollAll(const KSAllInfo* records, uint32_t count) {
    // A null array is treated as zero records, and the second pass is not run.
    return PollRecords(records, records ? count : 0, false);
}

// The sequential cycle's steps in three phases: under the lock decide which devices are asked over TCP or
// TLS; ask them all without the lock; under the lock apply every step in slot order with those answers.
// Then, for the poll cycle, every record whose MAC belongs to an entry once more.
bool Poller::PollRecords(const KSAllInfo* records, uint32_t count, bool applyRecordsAgain) {
    // Each record's MAC is formatted once, not once per entry comparison.
    std::vector<std::string> recordMacs;
    recordMacs.reserve(count);
    for (uint32_t r = 0; r < count; ++r) {
        recordMacs.push_back(FormatMac(records[r].mac));
    }
    // Only MAC-detected entries match; with duplicate MACs in the records, the first one wins.
    auto matchingRecord = [&](const UIEntry& e) -> int {
        if (e.detection != kDetectionMac) {
            return -1;
        }
        for (uint32_t r = 0; r < count; ++r) {
            if (recordMacs[r] == e.macAddress.view()) {
                return static_cast<int>(r);
            }
        }
        return -1;
    };

    std::vector<QueryJob> jobs;
    // Maps a model slot to its job index, with -1 for none; slot indices must stay below
    // kMaxEntries.
    std::array<int, kMaxEntries> jobOf;
    jobOf.fill(-1);
    {
        // The lock is held only while jobs are chosen and is released before RunQueries, so
        // network waits never block the GUI thread.
        auto lock = services_.model.Hold();
        for (int i = 0; i < services_.model.Count(); ++i) {
            const UIEntry& e = services_.model.Entry(i);
            if (e.IsDevice() && matchingRecord(e) < 0 && NeedsQuery(e)) {
                jobOf[static_cast<std::size_t>(i)] = static_cast<int>(jobs.size());
                jobs.push_back(QueryJob::For(i, e));
            }
        }
    }
    RunQueries(services_, jobs);

    Outbox out(services_);
    bool changed = false;
    {
        // The model may have changed while unlocked. Jobs are found by slot and then checked with
        // StillMatches before their answer is used.
        auto lock = services_.model.Hold();
        CUIStruct& model = services_.model;
        for (int i = 0; i < model.Count(); ++i) {
            UIEntry& e = model.Entry(i);
            if (!e.IsDevice()) {
                continue;
            }
            if (const int r = matchingRecord(e); r >= 0) {
                changed |= ApplyRecordLocked(model, records[r], out);
                continue;
            }
            const int job = jobOf[static_cast<std::size_t>(i)];
            changed |= TcpStepLocked(e, job >= 0 ? &jobs[static_cast<std::size_t>(job)] : nullptr, out);
        }
        if (applyRecordsAgain) {
            for (uint32_t r = 0; r < count; ++r) {
                // IsMacFree false means some entry holds this MAC. ApplyRecordLocked skips
                // TCP-detected entries, and entries updated in the loop above already equal the
                // record, so they add a change only where something still differs.
                if (!model.IsMacFree(recordMacs[r]) && ApplyRecordLocked(model, records[r], out)) {
                    changed = true;
                }
            }
        }
    }
    // Delivered after the lock's scope has ended; the destructor then finds nothing left.
    out.Deliver();
    return changed;
}

bool Poller::ApplyDiscoveryRecord(const KSAllInfo& record) {
    Outbox out(services_);
    bool changed;
    {
        auto lock = services_.model.Hold();
        changed = ApplyRecordLocked(services_.model, record, out);
    }
    out.Deliver();
    return changed;
}

bool Poller::TcpPollDevice(int index) {
    // The bounds check comes before any Entry(index) call, which the slot array needs.
    if (index < 0 || index >= kMaxEntries) {
        return false;
    }
    Outbox out(services_);
    CUIStruct& model = services_.model;
    std::vector<QueryJob> jobs;
    {
        auto lock = model.Hold();
        const UIEntry& e = model.Entry(index);
        if (index >= model.Count() || !e.IsDevice()) {
            return false;
        }
        // Without a query the job list stays empty, and TcpStepLocked marks the device unreachable
        // with the wireless grace.
        if (NeedsQuery(e)) {
            jobs.push_back(QueryJob::For(index, e));
        }
    }
    RunQueries(services_, jobs);
    bool changed;
    {
        auto lock = model.Hold();
        UIEntry& e = model.Entry(index);
        // The slot may have stopped being a device between the two holds; the && skips the step
        // then.
        changed = e.IsDevice() && TcpStepLocked(e, jobs.empty() ? nullptr : &jobs.front(), out);
    }
    out.Deliver();
    return changed;
}

bool Poller::RefreshDevice(std::string_view name, bool wantStored) {
    CUIStruct& model = services_.model;
    MacBytes mac;
    {
        auto lock = model.Hold();
        const int index = model.IndexOfName(name);
        if (index < 0 || !model.Entry(index).IsDevice()) {
            return false;
        }
        // The lock is released first because TcpPollDevice takes it itself.
        if (model.Entry(index).detection != kDetectionMac) {
            lock.unlock();
            return TcpPollDevice(index);
        }
        // The MAC is parsed under the lock and kept as a value for the unlocked exchanges.
        mac = ParseMacText(model.Entry(index).macAddress);
    }
    // The device between the blocking exchanges: gone when it was deleted or renamed meanwhile.
    auto device = [&]() -> UIEntry* {
        // Looked up by name on every hold, not by index, since slots can change while unlocked.
        const int index = model.IndexOfName(name);
        return index >= 0 && model.Entry(index).IsDevice() ? &model.Entry(index) : nullptr;
    };

    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kMacReplySize]());
    if (!buffer) {
        platform::ConsoleDebug("Cannot allocate memory for devInfo!\n");
        services_.prompter.Show("Insufficient memory!\t", "ERROR...", platform::PromptIcon::Error);
        return false;
    }
    Outbox out(services_);
    bool changed = false;
    uint32_t length = 0;
    // A failed MAC query marks the device off-line with no wireless grace.
    if (services_.link.MacGetDeviceInfo(mac.data(), buffer.get(), kMacReplySize, &length) !=
        KS_STATUS_SUCCESS) {
        platform::ConsoleDebug("Device didn't respond to MAC query!\n");
        {
            auto lock = model.Hold();
            if (UIEntry* e = device()) {
                changed = MarkUnreachable(*e, false, out);
            }
        }
        out.Deliver();
        return changed;
    }
    const KSAllInfo record = RecordFromMacReply(
        std::span<const uint8_t>(buffer.get(), std::min<std::size_t>(length, kMacReplySize)));
    buffer.reset();
    {
        auto lock = model.Hold();
        UIEntry* e = device();
        if (!e) {
            return false;
        }
        changed |= UpdateSoftware(*e, SoftwareName(record), out);
        changed |= UpdateSecurity(*e, record.security);
        // With quietFromWireless false, leaving the silent grace state is reported like any other
        // status change.
        changed |= SetMacOnLine(*e, false, out);
        changed |= UpdateModel(*e, record.variant, out);
    }

    KSIpInfo stored{};
    KSIpInfo current{};
    const KSStatus ipStatus =
        services_.link.MacGetDeviceIpInfo(mac.data(), wantStored ? &stored : nullptr, &current);
    {
        auto lock = model.Hold();
        if (UIEntry* e = device()) {
            if (ipStatus != KS_STATUS_SUCCESS) {
                // Without IP info, the IP state is derived from the address the entry already
                // shows.
                const int32_t state = IpStateOf(e->ipAddress);
                changed |= e->ipState != state;
                e->ipState = state;
            } else {
                changed |= UpdateAddresses(*e, current.addr, current.mask, current.gate,
                                           "Subnet Mask of device \"", out);
                if (wantStored) {
                    changed |= UpdateIpState(*e, stored.addr);
                }
            }
        }
    }
    out.Deliver();
    return changed;
}

}  // namespace ks::model
