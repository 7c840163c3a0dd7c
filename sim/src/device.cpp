/*
 * Models one simulated device. SimDevice answers admin frames through Handle and TCP messages
 * through HandleTcp, records arrivals in received_, and passes admin replies through Send, where
 * the silent, drop, truncation and delay faults apply. The run state is a small machine.
 * loaderRunning_ says the boot loader is answering, and hasApplication_ says there is an
 * application to fall back to. loaderWaitsForGo_ holds the loader after a write, or after a go
 * when the fault asks. loaderActiveMs_ marks the last loader activity, from which bootLoaderWaitMs
 * counts. Reconfigure and Restart reset parts of this state.
 */
#include "device.h"

#include <algorithm>

namespace ks::sim {

namespace {

constexpr uint8_t kResetMagic = 0x55;

template <typename T, typename Item>
void Keep(std::vector<T>& kept, size_t limit, Item item) {
    if (kept.size() == limit)
        kept.erase(kept.begin());
    kept.push_back(std::move(item));
}

}  // namespace

int ModelRowOfMac(const Mac& mac) {
    // A byte past the last row maps to the last row.
    return std::min<int>(mac[3], kModelRowCount - 1);
}

// Status bit 0 clear means the device starts in the boot loader with no application, so it stays
// there until a go or a status change.
SimDevice::SimDevice(DeviceConfig config)
    : config_(std::move(config)),
      dropsLeft_(config_.faults.dropFirstReplies),
      ackDropsLeft_(config_.faults.dropBootAcks),
      ackCorruptionsLeft_(config_.faults.corruptBootAcks),
      loaderRunning_((config_.identity.status & 0x01) == 0),
      hasApplication_(!loaderRunning_) {}

void SimDevice::Reconfigure(DeviceConfig config, Restarts restarts) {
    // Compared before the move, since config is moved into config_.
    const bool statusChanged = config.identity.status != config_.identity.status;
    config_ = std::move(config);
    // A countdown restarts only when asked, so an unrelated change leaves the remaining drops or
    // corruptions as they are.
    if (restarts.replies)
        dropsLeft_ = config_.faults.dropFirstReplies;
    if (restarts.droppedAcks)
        ackDropsLeft_ = config_.faults.dropBootAcks;
    if (restarts.corruptedAcks)
        ackCorruptionsLeft_ = config_.faults.corruptBootAcks;
    // Only a changed status resets the run state.
    if (statusChanged) {
        loaderRunning_ = (config_.identity.status & 0x01) == 0;
        hasApplication_ = !loaderRunning_;
        loaderReportsApplication_ = false;
        loaderWaitsForGo_ = false;
    }
}

bool SimDevice::BootLoaderRunning(uint64_t nowMs) {
    // The loader leaves on its own only when there is an application, nothing holds it, and a
    // nonzero wait has passed since the last activity. With a wait of 3000 ms and activity at
    // 10000, it switches at 13000.
    if (loaderRunning_ && hasApplication_ && !loaderWaitsForGo_ && config_.bootLoaderWaitMs != 0 &&
        nowMs - loaderActiveMs_ >= config_.bootLoaderWaitMs) {
        loaderRunning_ = false;
    }
    return loaderRunning_;
}

uint8_t SimDevice::ReportedStatus(uint64_t nowMs) {
    const uint8_t status = config_.identity.status;
    const bool loader = BootLoaderRunning(nowMs) && !loaderReportsApplication_;
    // Bit 0 follows the run state, not the configured value. It is cleared in the loader unless
    // the loader pretends to be the application.
    return loader ? static_cast<uint8_t>(status & ~0x01) : static_cast<uint8_t>(status | 0x01);
}

void SimDevice::Restart(uint64_t nowMs) {
    // A restarted device runs with the settings it has stored.
    config_.currentIp = config_.storedIp;
    // hasApplication_ is kept, so a loader entered by a reset can time out back to the
    // application.
    loaderWaitsForGo_ = false;
    if (config_.faults.afterReset == AfterReset::Application) {
        loaderRunning_ = false;
        return;
    }
    loaderRunning_ = true;
    loaderReportsApplication_ = config_.faults.afterReset == AfterReset::BootLoaderReportingApplication;
    // The wait starts counting from the reset.
    loaderActiveMs_ = nowMs;
}

bool SimDevice::IsAddressedBy(const Mac& destination) const {
    return destination == config_.mac || destination == kBroadcastMac;
}

std::vector<OutgoingFrame> SimDevice::Handle(const AdminRequest& request, uint64_t nowMs) {
    // ID queries and resets are answered whether directed or broadcast. IP get, IP set and boot
    // packets are handled only when directed.
    const bool directed = request.destination == config_.mac;
    received_.lastRequester = request.source;
    std::vector<OutgoingFrame> replies;
    switch (request.command) {
        case kAdminIdQuery: {
            ++received_.idQueries;
            Identity identity = config_.identity;
            // The reported status replaces the configured one, so the reply shows the current run
            // state.
            identity.status = ReportedStatus(nowMs);
            if (auto reply =
                    Send(BuildIdReply(config_.mac, request.source, identity, config_.faults.badEntryList)))
                replies.push_back(std::move(*reply));
            return replies;
        }
        case kAdminIpInfoGet:
        case kAdminIpInfoGetCur: {
            if (!directed)
                break;
            const bool current = request.command == kAdminIpInfoGetCur;
            ++(current ? received_.ipInfoGetCurs : received_.ipInfoGets);
            if (auto reply = Send(BuildIpInfoReply(request.command, config_.mac, request.source,
                                                   current ? config_.currentIp : config_.storedIp))) {
                replies.push_back(std::move(*reply));
            }
            return replies;
        }
        case kAdminIpInfoSet: {
            const auto settings = ReadIpSettings(request.frame);
            // An undirected or short IP set is counted as ignored and changes nothing.
            if (!directed || !settings)
                break;
            ++received_.ipInfoSets;
            // Only the stored settings change; the current ones follow at the next Restart.
            config_.storedIp = *settings;
            Keep(received_.ipSettingsSet, DeviceReceived::kMaxIpSettingsKept, *settings);
            return EchoIpSettings(request.source);
        }
        case kAdminReset:
            // A reset needs 0x55 at both bytes 20 and 21. Anything else is ignored and counted as
            // such.
            if (request.frame.size() < 22 || request.frame[20] != kResetMagic ||
                request.frame[21] != kResetMagic) {
                break;
            }
            ++received_.resets;
            Restart(nowMs);
            return replies;
        case kAdminBootPacket:
            if (!directed)
                break;
            return HandleBoot(request, nowMs);
        default:
            break;
    }
    // Every break in the switch lands here.
    ++received_.ignored;
    return replies;
}

std::vector<OutgoingFrame> SimDevice::EchoIpSettings(const Mac& requester) {
    std::vector<OutgoingFrame> replies;
    IpSettings echo = config_.storedIp;
    Ipv4* spoiled = nullptr;
    switch (config_.faults.wrongIpEcho) {
        case IpEchoFault::Address:
            spoiled = &echo.address;
            break;
        case IpEchoFault::Mask:
            spoiled = &echo.mask;
            break;
        case IpEchoFault::Gateway:
            spoiled = &echo.gateway;
            break;
        case IpEchoFault::None:
            break;
    }
    if (spoiled) {
        (*spoiled)[3] ^= 0x01;
        if (auto reply = Send(BuildIpInfoReply(kAdminIpInfoSet, config_.mac, requester, echo)))
            replies.push_back(std::move(*reply));
        if (!config_.faults.rightIpEchoAfterWrong)
            return replies;
    }
    if (auto reply = Send(BuildIpInfoReply(kAdminIpInfoSet, config_.mac, requester, config_.storedIp)))
        replies.push_back(std::move(*reply));
    return replies;
}

std::vector<OutgoingFrame> SimDevice::HandleBoot(const AdminRequest& request, uint64_t nowMs) {
    std::vector<OutgoingFrame> replies;
    auto& boot = received_.boot;
    std::string why;
    const auto parsed = ParseBootRequest(request.frame, &why);
    // Malformed requests count as rejected even while the application runs.
    if (!parsed) {
        ++boot.rejected;
        return replies;
    }
    if (!BootLoaderRunning(nowMs)) {
        ++boot.ignored;
        return replies;
    }
    // Every accepted request restarts the loader's wait.
    loaderActiveMs_ = nowMs;
    if (parsed->command == kBootGo) {
        ++boot.gos;
        boot.lastGo = BootGo{parsed->goValue, parsed->address};
        // A go always marks an application present. With stayInBootLoaderAfterGo, the loader stays
        // until a restart or a status change.
        hasApplication_ = true;
        if (config_.faults.stayInBootLoaderAfterGo) {
            loaderWaitsForGo_ = true;
        } else {
            loaderRunning_ = false;
        }
        return replies;
    }

    // A refused write is counted as rejected and gets no ack.
    if (!boot.image.Write(parsed->address, parsed->data)) {
        ++boot.rejected;
        return replies;
    }
    ++boot.writes;
    // After a write, the loader stays until a go.
    loaderWaitsForGo_ = true;
    Keep(boot.writeLog, DeviceReceived::kMaxBootWritesKept,
         BootWrite{parsed->address, static_cast<uint16_t>(parsed->data.size()), parsed->headerLength});
    // Drops are used up before corruptions. With one of each, the first write gets no ack and the
    // second gets a spoiled one.
    if (ackDropsLeft_ > 0) {
        --ackDropsLeft_;
        ++boot.acksDropped;
        return replies;
    }
    if (ackCorruptionsLeft_ > 0) {
        --ackCorruptionsLeft_;
        ++boot.acksCorrupted;
        if (auto reply = Send(BuildBootAck(config_.mac, request.source, config_.faults.corruptBootAck)))
            replies.push_back(std::move(*reply));
        if (!config_.faults.goodAckAfterCorrupt)
            return replies;
    }
    if (auto reply = Send(BuildBootAck(config_.mac, request.source, BootAckFault::None))) {
        // acksSent counts only good acks that got past Send.
        ++boot.acksSent;
        replies.push_back(std::move(*reply));
    }
    return replies;
}

TcpOutcome SimDevice::HandleTcp(const TcpMessage& message, TcpSession& session, uint64_t nowMs) {
    auto& tcp = received_.tcp;
    TcpOutcome outcome;
    switch (message.command) {
        case kTcpQuery: {
            ++tcp.queries;
            TcpQueryFields fields;
            fields.current = config_.currentIp;
            fields.software = config_.identity.software.value_or("");
            fields.mac = config_.mac;
            fields.resetBeforeLoad = config_.tcpResetBeforeLoad;
            fields.variant = config_.identity.variant;
            fields.security = config_.identity.security;
            const size_t size =
                config_.faults.tcpReplySize ? config_.faults.tcpReplySize : kTcpQueryReplySize;
            outcome.reply = BuildTcpQueryReply(fields, size);
            return outcome;
        }
        case kTcpReset:
            ++tcp.resets;
            Restart(nowMs);
            outcome.close = true;
            return outcome;
        case kTcpLoad:
        case kTcpGoto:
            // The first LOAD or GOTO of a session clears the previous TCP record and image. Later
            // messages in the same session add to them.
            if (!session.loading) {
                session = TcpSession{true, 0};
                tcp.loadMessages = 0;
                tcp.sequenceErrors = 0;
                tcp.offsetErrors = 0;
                tcp.gotoSequence.reset();
                tcp.image.Clear();
            }
            if (message.command == kTcpGoto) {
                tcp.gotoSequence = message.sequence;
                return outcome;
            }
            // The sequence must equal the number of LOADs so far, modulo 256: the third LOAD
            // expects 2.
            if (message.sequence != static_cast<uint8_t>(tcp.loadMessages))
                ++tcp.sequenceErrors;
            // The value is the offset and should equal the bytes loaded so far. A mismatch is
            // counted, but the data is still written at that offset.
            if (message.value != session.bytesLoaded)
                ++tcp.offsetErrors;
            ++tcp.loadMessages;
            session.bytesLoaded += static_cast<uint32_t>(message.data.size());
            if (!tcp.image.Write(message.value, message.data)) {
                ++tcp.errors;
                tcp.lastError = "LOAD at offset " + std::to_string(message.value) + " does not fit";
                outcome.close = true;
            }
            return outcome;
        default:
            ++tcp.errors;
            tcp.lastError = "unknown command " + std::to_string(message.command);
            return outcome;
    }
}

std::optional<OutgoingFrame> SimDevice::Send(std::vector<uint8_t> frame) {
    const DeviceFaults& faults = config_.faults;
    // silent wins over every other fault and uses up no drops. A dropped reply is never truncated.
    if (faults.silent)
        return std::nullopt;
    if (dropsLeft_ > 0) {
        --dropsLeft_;
        ++received_.repliesDropped;
        return std::nullopt;
    }
    // Zero means no truncation. A value of 30 cuts a 32-byte IP reply to 30 bytes.
    if (faults.truncateReply != 0 && frame.size() > faults.truncateReply)
        frame.resize(faults.truncateReply);
    ++received_.repliesSent;
    return OutgoingFrame{std::move(frame), faults.replyDelayMs};
}

}  // namespace ks::sim
