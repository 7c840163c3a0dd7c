// One simulated device: what it is (its configuration), what it has been sent, and how it answers admin
// frames, its boot loader and TCP administration messages. The servers hold no device state of their own:
// whatever arrives is handed to the device, so a test reads everything back in one place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "admin_frame.h"
#include "boot_loader.h"
#include "image.h"
#include "tcp_admin.h"
#include "web_settings.h"

namespace ks::sim {

inline constexpr int kModelRowCount = 44;

// The model row a MAC selects: byte 3, rows above the last one using the last.
int ModelRowOfMac(const Mac& mac);

// What a reset leaves running.
enum class AfterReset {
    BootLoader,                      // status bit 0 clear until the loader starts the application
    Application,                     // the reset is recorded, the application keeps running
    BootLoaderReportingApplication,  // the loader runs and takes writes, but the status byte says application
};

enum class IpEchoFault { None, Address, Mask, Gateway };

// How the TCP admin port behaves (plain and TLS alike).
enum class TcpFault {
    None,
    NoAnswer,  // nothing ever comes back, not even to the connect: the lab drops the device's packets
    Hang,      // accepts (and completes TLS), reads the message, never answers, never closes
    Close,     // accepts (and completes TLS), reads the message, closes without answering
    Split,     // the reply leaves in two TCP segments a moment apart (for TLS: its one record, cut in two)
};

struct DeviceFaults {
    bool silent = false;            // receives and records, never answers
    uint32_t replyDelayMs = 0;      // every reply leaves this much later
    uint32_t dropFirstReplies = 0;  // this many replies are swallowed, then the device answers
    uint32_t truncateReply = 0;     // when not 0, a reply longer than this is cut to this many bytes
    EntryListFault badEntryList = EntryListFault::None;
    IpEchoFault wrongIpEcho = IpEchoFault::None;  // the echo of ADMIN_IPINFO_SET differs in this field
    bool rightIpEchoAfterWrong = false;           // ... and the right echo follows it
    AfterReset afterReset = AfterReset::BootLoader;
    bool stayInBootLoaderAfterGo = false;  // BOOT_GO never returns to the application
    uint32_t dropBootAcks = 0;             // the next this many write acknowledgments are not sent
    uint32_t corruptBootAcks = 0;          // the next this many go out spoiled ...
    BootAckFault corruptBootAck = BootAckFault::Checksum;  // ... in this way
    bool goodAckAfterCorrupt = false;                      // ... each followed by the right one
    TcpFault tcp = TcpFault::None;
    uint32_t tcpReplySize = 0;  // when not 0, the query reply has this many bytes (zeros added or cut)
    bool operator==(const DeviceFaults&) const = default;
};

enum class ClientCertificate { None, Request, Require };

struct TlsOptions {
    ClientCertificate clientCertificate = ClientCertificate::None;
    std::vector<std::string> clientIssuers;  // names sent with the request, "/O=Norvane/CN=Test CA"
    bool operator==(const TlsOptions&) const = default;
};

struct DeviceConfig {
    Mac mac{};
    std::string name;  // for people reading a fleet; never sent
    int modelRow = 0;
    Identity identity;
    IpSettings storedIp;
    IpSettings currentIp;
    std::optional<Ipv4> labAddress;  // the device's address on its lab segment: TCP admin listens there
    // After a reset the loader waits this long for a boot packet before it starts the application; 0: it
    // waits for BOOT_GO.
    uint32_t bootLoaderWaitMs = 5000;
    uint16_t tcpResetBeforeLoad = 0;  // the query reply's word at offset 100
    TlsOptions tls;
    DeviceFaults faults;
    WebConfig web;  // the web server's settings and knobs
    bool operator==(const DeviceConfig&) const = default;

    // TLS on the admin port: security byte bit 0x04.
    bool Secured() const { return identity.security && (*identity.security & 0x04) != 0; }
};

struct BootWrite {
    uint32_t address = 0;
    uint16_t length = 0;
    uint16_t headerLength = 0;  // as the request's admin header said
};

struct BootGo {
    uint32_t value = 0;
    uint32_t start = 0;
};

// What a device has been sent, for tests to read back.
struct DeviceReceived {
    static constexpr size_t kMaxIpSettingsKept = 64;
    static constexpr size_t kMaxBootWritesKept = 4096;
    uint32_t idQueries = 0;
    uint32_t ipInfoGets = 0;
    uint32_t ipInfoGetCurs = 0;
    uint32_t ipInfoSets = 0;
    uint32_t resets = 0;   // over raw frames
    uint32_t ignored = 0;  // admin frames for this device that it does not act on
    uint32_t repliesSent = 0;
    uint32_t repliesDropped = 0;
    std::vector<IpSettings> ipSettingsSet;  // oldest first, the last kMaxIpSettingsKept
    std::optional<Mac> lastRequester;

    struct Boot {
        uint32_t writes = 0;
        std::vector<BootWrite> writeLog;  // oldest first, the last kMaxBootWritesKept
        uint32_t rejected = 0;            // bad marker, length, command or checksum
        uint32_t ignored = 0;             // sound packets that came while the application ran
        uint32_t acksSent = 0;
        uint32_t acksDropped = 0;
        uint32_t acksCorrupted = 0;
        uint32_t gos = 0;
        std::optional<BootGo> lastGo;
        SparseImage image;
    } boot;

    struct Tcp {
        uint32_t connections = 0;
        uint32_t tlsHandshakes = 0;
        uint32_t queries = 0;
        uint32_t resets = 0;
        uint32_t errors = 0;  // messages that could not be read; the connection was closed
        std::string lastError;
        // The last load: the LOAD messages and GOTO of the last connection that sent either.
        uint32_t loadMessages = 0;
        uint32_t sequenceErrors = 0;  // LOAD sequence bytes other than the count so far, mod 256
        uint32_t offsetErrors = 0;    // LOAD values other than the bytes sent before
        std::optional<uint8_t> gotoSequence;
        SparseImage image;
        std::string tlsVersion;         // of the last handshake
        std::string clientCertificate;  // subject of the last client certificate, empty when none came
        std::string clientIssuer;
    } tcp;

    struct Web {
        static constexpr size_t kMaxTargetsKept = 256;
        static constexpr size_t kMaxPairsKept = 4096;
        uint32_t requests = 0;
        uint32_t unauthorized = 0;  // answered 401
        uint32_t reads = 0;
        uint32_t writes = 0;  // WRITE requests of pairs
        uint32_t resets = 0;
        uint32_t restores = 0;
        uint32_t unknownKeys = 0;          // written pairs whose key the device does not have
        std::vector<std::string> targets;  // request targets as sent (path and raw query), the last 256
        std::vector<std::pair<std::string, std::string>> written;  // decoded pairs, the last 4096
        std::string lastUser;                                      // of the last accepted credentials
    } web;
};

struct OutgoingFrame {
    std::vector<uint8_t> bytes;
    uint32_t delayMs = 0;
};

// One TCP connection's part in a load: its first LOAD or GOTO starts a new image.
struct TcpSession {
    bool loading = false;
    uint32_t bytesLoaded = 0;
};

struct TcpOutcome {
    std::optional<std::vector<uint8_t>> reply;
    bool close = false;  // the device restarts: the connection ends
};

class SimDevice {
  public:
    explicit SimDevice(DeviceConfig config);

    const DeviceConfig& config() const { return config_; }
    // Which count-down knobs a reconfiguration starts again (those the change names).
    struct Restarts {
        bool replies = false;
        bool droppedAcks = false;
        bool corruptedAcks = false;
    };
    // Replaces the configuration; what the device received is kept. A new status byte also sets what runs.
    void Reconfigure(DeviceConfig config, Restarts restarts);
    const DeviceReceived& received() const { return received_; }
    DeviceReceived& received() { return received_; }
    void ClearReceived() { received_ = {}; }

    // Whether the boot loader runs (what the status byte's bit 0 reports may differ: see AfterReset).
    bool BootLoaderRunning(uint64_t nowMs);

    // Whether a frame to `destination` is meant for this device at all.
    bool IsAddressedBy(const Mac& destination) const;

    // Acts on a request addressed to this device (or broadcast) and returns its replies, in order.
    std::vector<OutgoingFrame> Handle(const AdminRequest& request, uint64_t nowMs);

    // Acts on one TCP admin message of `session`.
    TcpOutcome HandleTcp(const TcpMessage& message, TcpSession& session, uint64_t nowMs);

    // What the web server changes: written settings, stored IP settings.
    DeviceConfig& MutableConfig() { return config_; }
    // Restarts the device as a reset does (the web server's resetUnit).
    void Restart(uint64_t nowMs);

  private:
    std::optional<OutgoingFrame> Send(std::vector<uint8_t> frame);
    std::vector<OutgoingFrame> HandleBoot(const AdminRequest& request, uint64_t nowMs);
    std::vector<OutgoingFrame> EchoIpSettings(const Mac& requester);
    uint8_t ReportedStatus(uint64_t nowMs);

    DeviceConfig config_;
    uint32_t dropsLeft_ = 0;
    uint32_t ackDropsLeft_ = 0;
    uint32_t ackCorruptionsLeft_ = 0;
    // What runs: the application, or the loader since `loaderActiveMs` (its last reset or boot packet).
    bool loaderRunning_ = false;
    bool loaderReportsApplication_ = false;
    bool hasApplication_ = true;  // the loader has something to start when its wait ends
    bool loaderWaitsForGo_ = false;
    uint64_t loaderActiveMs_ = 0;
    DeviceReceived received_;
};

}  // namespace ks::sim
