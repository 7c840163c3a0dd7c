#include "device.h"

#include <algorithm>

namespace ks::sim {

namespace {

constexpr uint8_t kResetMagic = 0x55;

}  // namespace

int ModelRowOfMac(const Mac& mac) {
    return std::min<int>(mac[3], kModelRowCount - 1);
}

void SimDevice::Reconfigure(DeviceConfig config, bool restartDrops) {
    config_ = std::move(config);
    if (restartDrops)
        dropsLeft_ = config_.faults.dropFirstReplies;
}

bool SimDevice::IsAddressedBy(const Mac& destination) const {
    return destination == config_.mac || destination == kBroadcastMac;
}

std::optional<OutgoingFrame> SimDevice::Handle(const AdminRequest& request) {
    const bool directed = request.destination == config_.mac;
    received_.lastRequester = request.source;
    switch (request.command) {
        case kAdminIdQuery:
            ++received_.idQueries;
            return Send(
                BuildIdReply(config_.mac, request.source, config_.identity, config_.faults.badEntryList));
        case kAdminIpInfoGet:
        case kAdminIpInfoGetCur: {
            if (!directed)
                break;
            const bool current = request.command == kAdminIpInfoGetCur;
            ++(current ? received_.ipInfoGetCurs : received_.ipInfoGets);
            return Send(BuildIpInfoReply(request.command, config_.mac, request.source,
                                         current ? config_.currentIp : config_.storedIp));
        }
        case kAdminIpInfoSet: {
            const auto settings = ReadIpSettings(request.frame);
            if (!directed || !settings)
                break;
            ++received_.ipInfoSets;
            config_.storedIp = *settings;
            auto& kept = received_.ipSettingsSet;
            if (kept.size() == DeviceReceived::kMaxIpSettingsKept)
                kept.erase(kept.begin());
            kept.push_back(*settings);
            return Send(BuildIpInfoReply(kAdminIpInfoSet, config_.mac, request.source, config_.storedIp));
        }
        case kAdminReset:
            if (request.frame.size() < 22 || request.frame[20] != kResetMagic ||
                request.frame[21] != kResetMagic) {
                break;
            }
            ++received_.resets;
            // A restarted device runs with the settings it has stored.
            config_.currentIp = config_.storedIp;
            return std::nullopt;
        default:
            break;
    }
    ++received_.ignored;
    return std::nullopt;
}

std::optional<OutgoingFrame> SimDevice::Send(std::vector<uint8_t> frame) {
    const DeviceFaults& faults = config_.faults;
    if (faults.silent)
        return std::nullopt;
    if (dropsLeft_ > 0) {
        --dropsLeft_;
        ++received_.repliesDropped;
        return std::nullopt;
    }
    if (faults.truncateReply != 0 && frame.size() > faults.truncateReply)
        frame.resize(faults.truncateReply);
    ++received_.repliesSent;
    return OutgoingFrame{std::move(frame), faults.replyDelayMs};
}

}  // namespace ks::sim
