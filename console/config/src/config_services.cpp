/*
 * Finds device entries in the model while holding its lock, and passes application and device
 * events to the log only when the console settings ask for them.
 */
#include "config/config_services.h"

#include "device_lookup.h"
#include "model/console_settings.h"
#include "model/event_log.h"

namespace ks::config {

namespace detail {

// Returns a copy of the entry, so the caller can use it after the lock is released. A missing name
// or an entry that is not a device gives nullopt.
std::optional<model::UIEntry> FindDevice(const model::CUIStruct& model, std::string_view name) {
    auto lock = model.Hold();
    const int index = model.IndexOfName(name);
    if (index < 0 || !model.Entry(index).IsDevice()) {
        return std::nullopt;
    }
    return model.Entry(index);
}

}  // namespace detail

// Silently does nothing when either the log or the settings is absent.
void LogAppEvent(const ConfigServices& services, const std::string& text) {
    if (services.log && services.settings && services.settings->WantsAppEvents()) {
        services.log->LogEvent(false, text);
    }
}

void LogDeviceEvent(const ConfigServices& services, std::string_view deviceName, const std::string& text) {
    if (!services.log || !services.settings) {
        return;
    }
    const auto device = detail::FindDevice(services.model, deviceName);
    // An unknown device is checked with watch value 0.
    if (services.settings->WantsDeviceEvent(device ? device->watch : 0)) {
        services.log->LogEvent(true, text);
    }
}

}  // namespace ks::config
