/*
 * Turns one control line into one JSON reply against a Simulator. HandleControlRequest limits the
 * size and parses the line; Handle then dispatches on "op". Ops that concern no single device
 * (ping, list, add, lab_addresses, and clear_received without "mac") are answered first. The
 * remaining ops find their device through Target and otherwise return its error. Every reply
 * carries "ok", and failures also carry "error" text.
 */
#include "control.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "fleet.h"
#include "platform/clock.h"

namespace ks::sim {

using nlohmann::json;

namespace {

json Error(const std::string& text) {
    return {{"ok", false}, {"error", text}};
}

json Ok() {
    return {{"ok", true}};
}

// The device named by the request's "mac", or an error reply in `failure`.
SimDevice* Target(Simulator& simulator, const json& request, json* failure) {
    // Sets failure in three cases, each with its own text: "mac" missing or not a string, not
    // parseable, or not found. It returns null exactly when it has set one.
    const auto field = request.find("mac");
    if (field == request.end() || !field->is_string()) {
        *failure = Error("the request needs a \"mac\"");
        return nullptr;
    }
    const auto mac = ParseMac(field->get_ref<const std::string&>());
    if (!mac) {
        *failure = Error("\"mac\" is not a MAC address");
        return nullptr;
    }
    SimDevice* device = simulator.Find(*mac);
    if (!device)
        *failure = Error("no device " + FormatMac(*mac) + " on this segment");
    return device;
}

// Hex doubles the size, so the largest inline region gives 8 MiB of text, under... the line limit
// applies only to requests.
constexpr size_t kMaxHexBytes = 4 * 1024 * 1024;

// True when object[group] is an object that has field. The "set" op uses this to restart only the
// fault countdowns the request names.
bool Names(const json& object, const char* group, const char* field) {
    return object.contains(group) && object[group].is_object() && object[group].contains(field);
}

// One image of a device: every region's digest, and one region's bytes as hex or in a file when asked.
json Image(SimDevice& device, const json& request) {
    const auto source = request.find("source");
    if (source == request.end() || !source->is_string() || (*source != "boot" && *source != "tcp"))
        return Error("\"source\" is \"boot\" or \"tcp\"");
    const SparseImage& image = *source == "boot" ? device.received().boot.image : device.received().tcp.image;
    const auto& regions = image.regions();
    json reply = {{"ok", true}, {"regions", ImageToJson(image)}};

    // A static empty vector keeps bytes valid for an image with no regions. That reply has address
    // 0, size 0 and the digest of no bytes.
    static const std::vector<uint8_t> kNothing;
    // Without "address", the first region in regions() order is described.
    const std::vector<uint8_t>* bytes = regions.empty() ? &kNothing : &regions.begin()->second;
    uint32_t address = regions.empty() ? 0 : regions.begin()->first;
    // The address must be where a region starts: an address inside a region is refused.
    if (const auto wanted = request.find("address"); wanted != request.end()) {
        // is_number_unsigned rejects negative numbers and fractions. The range is checked before
        // narrowing to uint32_t.
        if (!wanted->is_number_unsigned() || wanted->get<uint64_t>() > UINT32_MAX)
            return Error("\"address\" is a number from 0 to 4294967295");
        address = wanted->get<uint32_t>();
        const auto region = regions.find(address);
        if (region == regions.end())
            return Error("no region starts at " + std::to_string(address));
        bytes = &region->second;
    }
    reply["address"] = address;
    reply["size"] = bytes->size();
    reply["sha256"] = Sha256Hex(*bytes);
    if (request.value("hex", false)) {
        if (bytes->size() > kMaxHexBytes)
            return Error("region larger than 4 MiB: ask for a \"file\"");
        reply["hex"] = HexOf(*bytes);
    }
    if (const auto file = request.find("file"); file != request.end()) {
        if (!file->is_string())
            return Error("\"file\" is a path");
        // trunc replaces any existing file. Open and write failures surface through the flush
        // check below.
        std::ofstream out(file->get<std::string>(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        if (!out.flush())
            return Error("cannot write " + file->get<std::string>());
        reply["file"] = *file;
    }
    return reply;
}

json Handle(Simulator& simulator, const json& request) {
    const auto opField = request.find("op");
    if (opField == request.end() || !opField->is_string())
        return Error("the request needs an \"op\"");
    const std::string& op = opField->get_ref<const std::string&>();
    json failure;
    std::string error;

    if (op == "ping")
        return Ok();
    if (op == "list") {
        json macs = json::array();
        for (const SimDevice& device : simulator.devices())
            macs.push_back(FormatMac(device.config().mac));
        return {{"ok", true}, {"devices", std::move(macs)}};
    }
    if (op == "add") {
        const auto object = request.find("device");
        if (object == request.end())
            return Error("the request needs a \"device\"");
        DeviceConfig device;
        if (!ParseDevice(*object, "device", &device, &error))
            return Error(error);
        if (!simulator.Add(std::move(device), &error))
            return Error(error);
        return Ok();
    }
    if (op == "lab_addresses") {
        json addresses = json::array();
        for (const SimDevice& device : simulator.devices()) {
            const DeviceConfig& config = device.config();
            if (config.labAddress) {
                addresses.push_back({{"address", FormatIpv4(*config.labAddress)},
                                     {"answers", config.faults.tcp != TcpFault::NoAnswer}});
            }
        }
        return {{"ok", true}, {"addresses", std::move(addresses)}};
    }
    // With "mac" present, this op falls through to the single-device branch further down.
    if (op == "clear_received" && !request.contains("mac")) {
        for (SimDevice& device : simulator.devices())
            device.ClearReceived();
        return Ok();
    }

    // Every op from here on needs a device.
    SimDevice* device = Target(simulator, request, &failure);
    if (!device)
        return failure;
    if (op == "get")
        return {{"ok", true}, {"device", DeviceToJson(device->config())}};
    if (op == "received") {
        // BootLoaderRunning can change state: a loader whose wait has run out switches to the
        // application during this call.
        const bool loader = device->BootLoaderRunning(platform::TickMs());
        return {{"ok", true},
                {"received", ReceivedToJson(device->received())},
                {"running", loader ? "boot_loader" : "application"}};
    }
    if (op == "image")
        return Image(*device, request);
    if (op == "clear_received") {
        device->ClearReceived();
        return Ok();
    }
    if (op == "remove") {
        simulator.Remove(device->config().mac);
        return Ok();
    }
    if (op == "set") {
        const auto object = request.find("device");
        if (object == request.end())
            return Error("the request needs a \"device\"");
        DeviceConfig config = device->config();
        if (!UpdateDevice(*object, "device", &config, &error))
            return Error(error);
        // Restarts follow what the request names, not what changed. Setting a count to its current
        // value still restarts it, and unnamed counts keep counting down.
        const SimDevice::Restarts restarts{Names(*object, "faults", "drop_first_replies"),
                                           Names(*object, "faults", "drop_boot_acks"),
                                           Names(*object, "faults", "corrupt_boot_acks")};
        if (!simulator.Reconfigure(*device, std::move(config), restarts, &error))
            return Error(error);
        return Ok();
    }
    return Error("unknown op \"" + op + "\"");
}

}  // namespace

std::string HandleControlRequest(Simulator& simulator, std::string_view line) {
    // Checked before parsing, so an oversized line is never parsed.
    if (line.size() > kMaxControlLine)
        return Error("request longer than 1 MiB").dump();
    // With exceptions off, invalid JSON yields a discarded value instead of throwing.
    const json request = json::parse(line.begin(), line.end(), nullptr, false);
    if (request.is_discarded() || !request.is_object())
        return Error("a request is one JSON object").dump();
    // Text from fleets may hold any bytes; replacing invalid UTF-8 keeps the reply a valid line.
    return Handle(simulator, request).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace ks::sim
