// A device link and secure link that answer from tables, and a fixture with the services wired to them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "model/busy_flag.h"
#include "model/console_services.h"
#include "model/console_settings.h"
#include "model/device_link.h"
#include "model/device_replies.h"
#include "model/event_log.h"
#include "model/session_file.h"
#include "model/text_helpers.h"
#include "model/ui_struct.h"
#include "platform/prompts.h"
#include "test_env.h"

namespace ks::model::testing {

using Reply = std::vector<uint8_t>;

// Writes the four bytes ParseIpText gives for `ip` at `at`, so the caller must leave four bytes of
// room there; short text such as "1.2" still yields four bytes.
inline void PutIp(uint8_t* at, std::string_view ip) {
    const IpBytes b = ParseIpText(ip);
    std::copy(b.begin(), b.end(), at);
}

// A discovery record of a running Ravelink device with its current settings.
inline KSAllInfo Record(std::string_view mac, std::string_view ip = "198.18.0.10", uint8_t security = 0,
                        std::string_view software = "Ravelink 3.07", uint8_t variant = 0) {
    // Value-initialised, so every field not set below stays zero.
    KSAllInfo r{};
    const MacBytes m = ParseMacText(mac);
    std::copy(m.begin(), m.end(), r.mac);
    r.status = 1;
    r.appType = 256;
    r.curIpValid = 1;
    PutIp(r.curIpAddr, ip);
    PutIp(r.curIpMask, "255.255.254.0");
    PutIp(r.curIpGate, "198.18.0.1");
    // At most sizeof r.software - 1 bytes are copied, so the last byte keeps its zero from r{} and
    // the text stays terminated however long `software` is.
    std::memcpy(r.software, software.data(), std::min(software.size(), sizeof r.software - 1));
    r.variant = variant;
    r.security = security;
    return r;
}

// A 115-byte TCP information reply.
inline Reply TcpReply(std::string_view ip, std::string_view mac, uint8_t security = 0,
                      std::string_view software = "Ravelink 3.07", uint8_t variant = 0) {
    // The reply starts zero-filled, and each field is written at a fixed offset: address 0,
    // gateway 4, mask 12, software 24, MAC 88, variant 111, security 112 to 114.
    Reply r(kTcpReplySize, 0);
    PutIp(&r[0], ip);
    PutIp(&r[4], "198.18.0.1");
    PutIp(&r[12], "255.255.254.0");
    // At most 63 bytes are written from offset 24, ending at byte 86, so byte 87 stays zero ahead
    // of the MAC at 88.
    std::memcpy(&r[24], software.data(), std::min<std::size_t>(software.size(), 63));
    const MacBytes m = ParseMacText(mac);
    std::copy(m.begin(), m.end(), r.begin() + 88);
    r[111] = variant;
    // With no security the last three bytes stay zero; otherwise two fixed bytes precede the
    // security value.
    if (security) {
        r[112] = 2;
        r[113] = 1;
        r[114] = security;
    }
    return r;
}

// Exports it does not override fail as missing ones do.
class FakeLink final : public DeviceLink, public SecureLink {
  public:
    // The sweep.
    KSStatus sweepStatus = KS_STATUS_ANSWERED;
    // Records handed out by GetAllInfoForAllDevices, in this order.
    std::vector<KSAllInfo> sweep;
    // TCP and TLS answers by address; a missing address does not answer.
    std::map<std::string, Reply> tcp;
    std::map<std::string, Reply> tls;
    // MAC identity replies and IP settings by MAC text; missing: no answer.
    std::map<std::string, Reply> macInfo;
    // The stored and current settings MacGetDeviceIpInfo copies out for one MAC.
    struct IpPair {
        KSIpInfo stored{};
        KSIpInfo current{};
    };
    std::map<std::string, IpPair> macIp;
    KSStatus resetStatus = KS_STATUS_SUCCESS;
    KSStatus setIpStatus = KS_STATUS_SUCCESS;
    // Returned unchanged by SecureReset for any address.
    int secureResetResult = 1;
    // Each TCP and TLS query sleeps this long while counted in inFlight, which makes parallel
    // queries overlap; zero skips the sleep.
    std::chrono::milliseconds queryDelay{0};

    // What was asked.
    std::vector<std::string> calls;
    // Each settings record given to MacSetDeviceIpInfo, in call order.
    std::vector<KSIpInfo> ipSettingsSent;
    // Queries currently inside Answer, and the highest number seen there at once.
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};

    uint32_t GetCurrentAllInfoStructureVersion() override { return 4; }
    // Copies min(maxCount, sweep size) records, so with 3 records and maxCount 2 it copies 2. When
    // sweepStatus is KS_STATUS_DRIVER_UNREACHABLE the records are still copied, but the count
    // reported is 0.
    KSStatus GetAllInfoForAllDevices(uint32_t, KSAllInfo* records, uint32_t maxCount, uint32_t* count,
                                     uint32_t flags) override {
        Note("sweep " + std::to_string(flags));
        const uint32_t n = std::min<uint32_t>(maxCount, static_cast<uint32_t>(sweep.size()));
        std::copy_n(sweep.begin(), n, records);
        *count = sweepStatus == KS_STATUS_DRIVER_UNREACHABLE ? 0 : n;
        return sweepStatus;
    }
    // The MAC is turned into text to find its reply. A missing MAC returns KS_STATUS_NOT_FOUND and
    // leaves `length` unwritten; otherwise the copy is cut to `size`.
    KSStatus MacGetDeviceInfo(const uint8_t* mac, uint8_t* buffer, uint32_t size, uint32_t* length) override {
        const std::string text = FormatMac(mac);
        Note("mac info " + text);
        const auto it = macInfo.find(text);
        if (it == macInfo.end()) {
            return KS_STATUS_NOT_FOUND;
        }
        *length = std::min<uint32_t>(size, static_cast<uint32_t>(it->second.size()));
        std::memcpy(buffer, it->second.data(), *length);
        return KS_STATUS_SUCCESS;
    }
    // Either output may be null and only non-null ones are filled; asking for stored settings adds
    // " stored" to the call text. A MAC with no entry returns KS_STATUS_UNSUCCESSFUL and writes
    // nothing.
    KSStatus MacGetDeviceIpInfo(const uint8_t* mac, KSIpInfo* stored, KSIpInfo* current) override {
        const std::string text = FormatMac(mac);
        Note("mac ip " + text + (stored ? " stored" : ""));
        const auto it = macIp.find(text);
        if (it == macIp.end()) {
            return KS_STATUS_UNSUCCESSFUL;
        }
        if (stored) {
            *stored = it->second.stored;
        }
        if (current) {
            *current = it->second.current;
        }
        return KS_STATUS_SUCCESS;
    }
    // Records the settings for any MAC, then answers with setIpStatus.
    KSStatus MacSetDeviceIpInfo(const uint8_t* mac, const KSIpInfo* settings) override {
        Note("mac set ip " + FormatMac(mac));
        ipSettingsSent.push_back(*settings);
        return setIpStatus;
    }
    KSStatus MacResetDevice(const uint8_t* mac) override {
        Note("mac reset " + FormatMac(mac));
        return resetStatus;
    }
    // The length output is never written; only the success or failure of Answer is reported.
    KSStatus IpGetDeviceInfo(const uint8_t* ip, uint8_t* buffer, uint32_t size, uint32_t*) override {
        return Answer("tcp", tcp, FormatIp(ip), buffer, size) ? KS_STATUS_SUCCESS : KS_STATUS_UNSUCCESSFUL;
    }
    KSStatus IpResetDevice(const uint8_t* ip) override {
        Note("tcp reset " + FormatIp(ip));
        return resetStatus;
    }
    int32_t StartProtocolDriver() override { return 1; }

    // The address text is used as given, not reformatted, to look up the TLS table; it returns 1
    // when found, else 0.
    int SecureQuery(const std::string& address, uint8_t* buffer, std::size_t size) override {
        return Answer("tls", tls, address, buffer, size) ? 1 : 0;
    }
    int SecureReset(const std::string& address) override {
        Note("tls reset " + address);
        return secureResetResult;
    }

    // Returns a copy taken under the lock, so a test can read it while worker threads are still
    // adding calls.
    std::vector<std::string> Calls() {
        std::lock_guard lock(mutex_);
        return calls;
    }

  private:
    // Queries arrive from several polling threads at once, so the call list is only appended under
    // mutex_.
    void Note(std::string call) {
        std::lock_guard lock(mutex_);
        calls.push_back(std::move(call));
    }
    bool Answer(const char* kind, const std::map<std::string, Reply>& table, const std::string& ip,
                uint8_t* buffer, std::size_t size) {
        Note(std::string(kind) + " " + ip);
        // Raises maxInFlight to the current count with a CAS loop. A failed compare_exchange_weak
        // reloads `seen`, and the loop stops once the store succeeds or `seen` is already at least
        // `now`. For example, two overlapping queries get now 1 and 2 and leave the peak at 2.
        const int now = ++inFlight;
        for (int seen = maxInFlight.load(); now > seen && !maxInFlight.compare_exchange_weak(seen, now);) {
        }
        if (queryDelay.count() > 0) {
            std::this_thread::sleep_for(queryDelay);
        }
        // The count is dropped before the lookup, so it covers only the delay window.
        --inFlight;
        const auto it = table.find(ip);
        if (it == table.end()) {
            return false;
        }
        // The copy is cut to whichever of the buffer or the reply is smaller; any rest of a larger
        // buffer is left as it was.
        std::memcpy(buffer, it->second.data(), std::min(size, it->second.size()));
        return true;
    }
    std::mutex mutex_;
};

// Keeps the text of each posted message in order and ignores the second argument.
struct RecordingHub final : MessageHub {
    void Post(std::string_view message, intptr_t) override { messages.emplace_back(message); }
    std::vector<std::string> messages;
};

// Counts driver notices and redraws, keeps the last text set for each pane, and records every
// event with its device and logged flags.
struct RecordingObserver final : ConsoleObserver {
    struct Event {
        bool isDevice;
        std::string text;
        bool logged;
    };
    void ShowDriverNotice() override { ++driverNotices; }
    void SetPaneText(int pane, const std::string& text) override { panes[pane] = text; }
    void RedrawDevices() override { ++redraws; }
    void OnEvent(bool isDevice, const std::string& text, bool logged) override {
        events.push_back({isDevice, text, logged});
    }
    // The device events that reached the log, in order.
    std::vector<std::string> Logged(bool isDevice = true) const {
        std::vector<std::string> out;
        for (const auto& e : events) {
            if (e.isDevice == isDevice && e.logged) {
                out.push_back(e.text);
            }
        }
        return out;
    }
    int driverNotices = 0;
    int redraws = 0;
    std::map<int, std::string> panes;
    std::vector<Event> events;
};

// Logging on for every kind of event; the log, the session and its notes in the test's data folder.
class ServicesTest : public TempFolderTest {
  protected:
    // The base SetUp runs first because Data() names the folder used by the log, the session files
    // and the default session. SessionFiles is created before ModelServices, which is handed
    // *files. The one FakeLink fills both the device link and the secure link slots.
    void SetUp() override {
        TempFolderTest::SetUp();
        settings.enableLogging = 1;
        settings.logAppEvents = 1;
        settings.logDeviceEvents = 1;
        settings.watchAllDevices = 1;
        log.SetFileName(Data() / "KSPLog.ksl");
        model.SetServices(&prompter, &log, &settings);
        files = std::make_unique<SessionFiles>(Data());
        services =
            std::make_unique<ModelServices>(ModelServices{model, log, settings, link, link, prompter, hub,
                                                          observer, busy, *files, Data() / "KSPDefSes.kss"});
    }

    // A device in slot order; MAC-detected unless `ip` is given with `tcp`.
    int AddDevice(std::string name, std::string mac, std::string ip, int32_t detection, int32_t status,
                  std::string modelName = "VRX-4P (DB9)", uint8_t security = 0) {
        // The mask, gateway, software text and the ROOT parent are fixed. A failed add is reported
        // through EXPECT_TRUE, and the test carries on with whatever IndexOfName then returns.
        UIEntry e;
        e.name = name;
        e.macAddress = mac;
        e.ipAddress = ip;
        e.subnetMask = "255.255.254.0";
        e.gateway = "198.18.0.1";
        e.software = "Ravelink 3.07";
        e.detection = detection;
        e.status = status;
        e.model = modelName;
        e.security = security;
        e.parent = "ROOT";
        EXPECT_TRUE(model.AddDevice(e));
        return model.IndexOfName(name);
    }
    const UIEntry& Dev(std::string_view name) { return model.Entry(model.IndexOfName(name)); }

    CUIStruct model;
    EventLog log;
    ConsoleSettings settings;
    FakeLink link;
    platform::RecordingPrompter prompter;
    RecordingHub hub;
    RecordingObserver observer;
    BusyFlag busy;
    // Created in SetUp rather than here because it needs the test's Data() folder.
    std::unique_ptr<SessionFiles> files;
    std::unique_ptr<ModelServices> services;
};

}  // namespace ks::model::testing
