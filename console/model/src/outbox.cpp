/*
 * Queues device events, application events, message boxes and hub messages as items and hands them
 * out in queued order on Deliver, which the destructor also runs. Whether an event gets logged is
 * fixed from the settings when it is queued, but the log write, observer call, box or post happens
 * only at delivery.
 */
#include "outbox.h"

#include "model/console_settings.h"
#include "model/event_log.h"
#include "model/ui_entry.h"

namespace ks::model {

void Outbox::DeviceEvent(const UIEntry& entry, std::string text) {
    // The logging choice is evaluated now against this entry's watch setting, so a later settings
    // change does not alter what this event does at delivery.
    const bool wanted = services_.settings.WantsDeviceEvent(entry.watch);
    items_.push_back({Kind::DeviceEvent, std::move(text), {}, platform::PromptIcon::None, wanted});
}

void Outbox::AppEvent(std::string text) {
    const bool wanted = services_.settings.WantsAppEvents();
    items_.push_back({Kind::AppEvent, std::move(text), {}, platform::PromptIcon::None, wanted});
}

void Outbox::Box(std::string text, std::string title, platform::PromptIcon icon) {
    items_.push_back({Kind::Box, std::move(text), std::move(title), icon, true});
}

void Outbox::Message(std::string_view message) {
    items_.push_back({Kind::Message, std::string(message), {}, platform::PromptIcon::None, true});
}

void Outbox::Deliver() {
    std::vector<Item> items;
    // Swapping first empties items_ before any delivery runs, so items queued during delivery are
    // kept for a later Deliver or the destructor. The destructor's own Deliver after an explicit
    // one finds nothing.
    items.swap(items_);
    for (const Item& item : items) {
        switch (item.kind) {
            case Kind::DeviceEvent:
            case Kind::AppEvent: {
                const bool isDevice = item.kind == Kind::DeviceEvent;
                // LogEvent is called only for wanted events; the observer sees every event, told
                // whether it was logged.
                const bool logged = item.wanted && services_.log.LogEvent(isDevice, item.text);
                services_.observer.OnEvent(isDevice, item.text, logged);
                break;
            }
            case Kind::Box:
                services_.prompter.Show(item.text, item.title, item.icon);
                break;
            case Kind::Message:
                services_.hub.Post(item.text);
                break;
        }
    }
}

}  // namespace ks::model
