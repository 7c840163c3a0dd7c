// The frame service: binds every Ethernet interface that is up with an AF_PACKET socket for EtherType 0x11FE,
// follows interfaces through rtnetlink and serves the handle protocol of ksdrv/protocol.h on a listening Unix
// socket. Single-threaded: one epoll loop owns every binding and client.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ksdrv/protocol.h"
#include "links.h"

namespace ksdrvd {

// Unread frames kept per handle; the 21st pushes out that handle's oldest.
inline constexpr std::size_t kFrameQueueLimit = 20;
// Replies queued for a client that does not take them: beyond this the service stops reading its requests and
// serving its reads (its frames then fall out of its own queue). One reply may still push the backlog past
// the bound, and closing adds the cancellations of its pending reads, so a client costs at most about
// kOutputBacklogLimit + kMaxMessage + kPendingReadLimit * kHeaderSize bytes of replies.
inline constexpr std::size_t kOutputBacklogLimit = 64 * 1024;
// A client posting more reads than this gets STATUS_INSUFFICIENT_RESOURCES; the library posts 100.
inline constexpr std::size_t kPendingReadLimit = 1024;
inline constexpr uint32_t kEtherType = 0x11FE;

class Service {
  public:
    // `listenFd`: a listening SOCK_SEQPACKET Unix socket, owned by the service from now on.
    // `idleExitSeconds`: leave that long after the last handle closed; 0 never.
    Service(int listenFd, int idleExitSeconds);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Sets up signals, the link monitor and the first bindings. False, with `error`, when that fails.
    bool Start(std::string& error);
    // Serves until SIGTERM/SIGINT or the idle time; returns the exit status.
    int Run();

  private:
    struct Client;
    struct Binding {
        int ifindex = 0;
        std::string name;
        std::string description;
        Mac mac{};
        uint32_t mtu = 1500;
        bool carrier = false;
        int packetFd = -1;
        std::vector<Client*> holders;  // every handle opened on it, in opening order
    };
    struct PendingRead {
        uint32_t id;
        uint32_t length;
    };
    struct StatusRequest {
        uint32_t id;
        uint32_t capacity;
    };
    struct Client {
        int fd = -1;
        Binding* binding = nullptr;
        uint32_t packetFilter = 0;
        std::deque<std::vector<uint8_t>> frames;  // this handle's copies, at most kFrameQueueLimit
        std::deque<PendingRead> reads;
        std::optional<StatusRequest> statusRequest;
        std::deque<std::vector<uint8_t>> output;
        std::size_t outputBytes = 0;
        bool writable = true;
        bool broken = false;   // a send failed: nothing more goes out
        bool closing = false;  // closed at the end of this loop turn
    };

    void OnLink(const LinkState& link);
    void Bind(const LinkState& link);
    void Unbind(Binding& binding);
    void RefreshFacts(Binding& binding);
    void SetCarrier(Binding& binding, bool carrier);

    void Accept();
    void ReadClient(Client& client);
    void FlushClient(Client& client);
    void Queue(Client& client, std::vector<uint8_t> message);
    void Reply(Client& client, ks::drv::MessageType type, uint32_t id, uint32_t status, uint32_t information,
               std::span<const uint8_t> payload = {});
    void Handle(Client& client, const ks::drv::Message& message);
    void Control(Client& client, const ks::drv::Message& message);
    void QueryBinding(Client& client, const ks::drv::Message& message);
    void OpenDevice(Client& client, const ks::drv::Message& message);
    void QueryOid(Client& client, const ks::drv::Message& message);
    void Write(Client& client, const ks::drv::Message& message);
    void Read(Client& client, const ks::drv::Message& message);
    void Cancel(Client& client, uint32_t id);
    // Cleanup of a handle: unlink, cancel every pending request, drop queued frames.
    void Detach(Client& client);
    // Detaches, sends what is queued and closes at the end of the loop turn.
    void Close(Client& client);
    void ReceiveFrames(Binding& binding);
    void ServeReads(Client& client);
    static bool Backlogged(const Client& client);
    // The events a client waits for now: requests unless its replies are backlogged, room while any wait.
    void WatchClient(Client& client);

    void Watch(int fd, uint32_t events);
    void CloseDeferred();

    int listenFd_;
    int idleExitSeconds_;
    int epollFd_ = -1;
    int signalFd_ = -1;
    int linkFd_ = -1;
    std::vector<std::unique_ptr<Binding>> bindings_;  // binding order = index order
    std::map<int, std::unique_ptr<Client>> clients_;
    std::vector<int> deferredCloses_;
    std::chrono::steady_clock::time_point idleSince_;
};

}  // namespace ksdrvd
