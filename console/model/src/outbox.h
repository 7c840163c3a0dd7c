// What an operation reports, gathered while the model's lock is held and delivered in order once it is
// released: log writes and message boxes never run under the lock that the GUI thread waits for.
#pragma once

#include <string>
#include <vector>

#include "model/console_services.h"
#include "platform/prompts.h"

namespace ks::model {

struct UIEntry;

class Outbox {
  public:
    explicit Outbox(const ModelServices& services) : services_(services) {}
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;
    ~Outbox() { Deliver(); }

    // A device event, logged when the device log condition holds for this entry now.
    void DeviceEvent(const UIEntry& entry, std::string text);
    // An application event, logged when "Enable Logging" and "Log Application Events" are on.
    void AppEvent(std::string text);
    void Box(std::string text, std::string title, platform::PromptIcon icon);
    void Message(std::string_view message);

    // Writes, shows and posts what was gathered; call without the model's lock.
    void Deliver();

  private:
    enum class Kind { DeviceEvent, AppEvent, Box, Message };
    struct Item {
        Kind kind;
        std::string text;
        std::string title;
        platform::PromptIcon icon = platform::PromptIcon::None;
        bool wanted = false;
    };
    const ModelServices& services_;
    std::vector<Item> items_;
};

}  // namespace ks::model
