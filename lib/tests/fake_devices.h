// Devices behind the fake frame service, for the per-device operations and the firmware load: identity, IP
// settings, reset into the boot loader, BOOT_WRITE_MEM with its acknowledgment, BOOT_GO. The service thread
// answers through Respond while the test reads the devices' state: both go through one mutex.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "fake_frame_service.h"
#include "test_frames.h"

namespace ks::lib::testing {

struct FakeDevice {
    MacBytes mac{};
    int adapter = 0;
    bool application = true;  // ID reply status bit 0
    Bytes stored = {198, 18, 0, 10, 255, 255, 0, 0, 198, 18, 0, 1};
    Bytes current = {198, 18, 0, 11, 255, 255, 255, 0, 198, 18, 0, 2};
    // Faults.
    bool silent = false;
    bool answersIpGetCur = true;
    bool staysInApplication = false;   // a reset leaves the application running
    bool neverReturnsAfterGo = false;  // stays in the boot loader
    // Acknowledgments of the next writes, in order, before correct ones are sent; each entry turns one
    // correct acknowledgment into these frames (none: the write goes unanswered).
    std::vector<std::vector<Bytes>> ackScript{};
    // Echoes of the next IP-settings sets, in order, before correct ones.
    std::vector<std::vector<Bytes>> echoScript{};
    // Received.
    std::map<uint32_t, Bytes> memory{};  // by target address
    std::vector<uint32_t> writeTargets{};
    int resets = 0;
    int gos = 0;
    uint32_t goAddress = 0;
    Bytes lastSet{};  // address, mask, gateway of the last set
};

// The correct BOOT_WRITE_MEM_REPLY of `device` to `requester`.
inline Bytes BootAck(const MacBytes& requester, const MacBytes& device) {
    Bytes frame = AdminHeader(requester, device, 0x01);
    frame.insert(frame.end(), {0x7C, 0x02, 0x00, 0x88, 0x00});
    frame.push_back(uint8_t(0xFF - uint8_t(0x02 + 0x88)));
    return frame;
}

class FakeDevices {
  public:
    explicit FakeDevices(std::vector<MacBytes> adapterMacs) : adapterMacs_(std::move(adapterMacs)) {}

    void Add(const FakeDevice& device) {
        std::lock_guard lock(mutex_);
        devices_.push_back(device);
    }

    // Reads or changes a device under the lock.
    template <typename Body>
    auto With(const MacBytes& mac, Body body) {
        std::lock_guard lock(mutex_);
        for (FakeDevice& device : devices_) {
            if (device.mac == mac) {
                return body(device);
            }
        }
        FakeDevice none;
        return body(none);
    }

    FakeFrameService::Responder Responder() {
        return [this](int adapter, const Frame& written) { return Respond(adapter, written); };
    }

  private:
    std::vector<Frame> Respond(int adapter, const Frame& written) {
        std::lock_guard lock(mutex_);
        std::vector<Frame> replies;
        if (written.size() < 20 || adapter < 0 || adapter >= int(adapterMacs_.size())) {
            return replies;
        }
        const MacBytes& requester = adapterMacs_[adapter];
        const bool broadcast =
            std::all_of(written.begin(), written.begin() + 6, [](uint8_t b) { return b == 0xFF; });
        for (FakeDevice& device : devices_) {
            const bool mine = std::equal(device.mac.begin(), device.mac.end(), written.begin());
            if (device.adapter != adapter || !(mine || broadcast)) {
                continue;
            }
            Answer(device, requester, written, replies);
        }
        return replies;
    }

    static void Answer(FakeDevice& device, const MacBytes& requester, const Frame& written,
                       std::vector<Frame>& replies) {
        switch (written[19]) {
            case 0x02: {
                if (device.silent) {
                    return;
                }
                Bytes reply = IdReply(requester, device.mac);
                reply[26] = device.application ? 1 : 0;
                replies.push_back(reply);
                return;
            }
            case 0x05:
                ++device.resets;
                device.application = device.staysInApplication;
                return;
            case 0x21:
            case 0x25:
                if (!device.silent && (written[19] == 0x21 || device.answersIpGetCur)) {
                    replies.push_back(IpReply(requester, device.mac, written[19],
                                              written[19] == 0x21 ? device.stored : device.current));
                }
                return;
            case 0x20: {
                if (device.silent || written.size() < 32) {
                    return;
                }
                device.lastSet.assign(written.begin() + 20, written.begin() + 32);
                if (!device.echoScript.empty()) {
                    for (const Bytes& echo : device.echoScript.front()) {
                        replies.push_back(echo);
                    }
                    device.echoScript.erase(device.echoScript.begin());
                    return;
                }
                Bytes echo = AdminHeader(requester, device.mac, 0x20);
                echo.insert(echo.end(), written.begin() + 20, written.begin() + 32);
                replies.push_back(echo);
                return;
            }
            case 0x01:
                Boot(device, requester, written, replies);
                return;
            default:
                return;
        }
    }

    static void Boot(FakeDevice& device, const MacBytes& requester, const Frame& written,
                     std::vector<Frame>& replies) {
        if (device.silent || written.size() < 29) {
            return;
        }
        const uint16_t length = uint16_t(written[21] | written[22] << 8);
        const uint16_t command = uint16_t(written[23] | written[24] << 8);
        const uint32_t address = uint32_t(written[25]) | uint32_t(written[26]) << 8 |
                                 uint32_t(written[27]) << 16 | uint32_t(written[28]) << 24;
        if (command == 5) {
            ++device.gos;
            device.goAddress = uint32_t(written[29]) | uint32_t(written[30]) << 8 |
                               uint32_t(written[31]) << 16 | uint32_t(written[32]) << 24;
            device.application = !device.neverReturnsAfterGo;
            return;
        }
        if (command != 8 || length < 6 || std::size_t(23 + length) >= written.size()) {
            return;
        }
        device.memory[address] = Bytes(written.begin() + 29, written.begin() + 23 + length);
        device.writeTargets.push_back(address);
        if (!device.ackScript.empty()) {
            for (const Bytes& ack : device.ackScript.front()) {
                replies.push_back(ack);
            }
            device.ackScript.erase(device.ackScript.begin());
            return;
        }
        replies.push_back(BootAck(requester, device.mac));
    }

    std::vector<MacBytes> adapterMacs_;
    std::mutex mutex_;
    std::vector<FakeDevice> devices_;
};

}  // namespace ks::lib::testing
