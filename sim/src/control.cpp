#include "control.h"

#include <nlohmann/json.hpp>

#include "fleet.h"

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
    if (op == "clear_received" && !request.contains("mac")) {
        for (SimDevice& device : simulator.devices())
            device.ClearReceived();
        return Ok();
    }

    SimDevice* device = Target(simulator, request, &failure);
    if (!device)
        return failure;
    if (op == "get")
        return {{"ok", true}, {"device", DeviceToJson(device->config())}};
    if (op == "received")
        return {{"ok", true}, {"received", ReceivedToJson(device->received())}};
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
        const bool restartDrops =
            object->contains("faults") && (*object)["faults"].contains("drop_first_replies");
        if (!simulator.Reconfigure(*device, std::move(config), restartDrops, &error))
            return Error(error);
        return Ok();
    }
    return Error("unknown op \"" + op + "\"");
}

}  // namespace

std::string HandleControlRequest(Simulator& simulator, std::string_view line) {
    if (line.size() > kMaxControlLine)
        return Error("request longer than 1 MiB").dump();
    const json request = json::parse(line.begin(), line.end(), nullptr, false);
    if (request.is_discarded() || !request.is_object())
        return Error("a request is one JSON object").dump();
    // Text from fleets may hold any bytes; replacing invalid UTF-8 keeps the reply a valid line.
    return Handle(simulator, request).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace ks::sim
