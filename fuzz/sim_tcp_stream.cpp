// The bytes a TCP client sends to a simulated device's admin port.
#include <cstddef>
#include <cstdint>

#include "simulator.h"

// GCC 12 at -O2 takes the fresh optional<string> in DeviceConfig for uninitialised when it is assigned.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ks::sim::DeviceConfig config;
    config.mac = {0x00, 0xC0, 0x4E, 0x07, 0x00, 0x01};
    config.identity.software = "Ravelink 3.07 05/12";
    ks::sim::SimDevice device(config);
    ks::sim::TcpMessageReader reader;
    ks::sim::TcpSession session;
    // Cut where the first byte says, so messages also arrive split.
    const size_t cut = size > 0 ? data[0] % (size + 1) : 0;
    for (const auto& part : {std::span(data, cut), std::span(data + cut, size - cut)}) {
        reader.Append(part);
        ks::sim::TcpMessage message;
        std::string error;
        while (reader.Next(&message, &error) == ks::sim::TcpMessageReader::Result::Message) {
            if (message.data.size() + ks::sim::kTcpHeaderSize != message.length)
                __builtin_trap();
            const auto outcome = device.HandleTcp(message, session, 0);
            if (outcome.reply && outcome.reply->size() != ks::sim::kTcpQueryReplySize)
                __builtin_trap();
        }
    }
    return 0;
}
