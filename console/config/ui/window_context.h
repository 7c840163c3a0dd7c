// What a configuration window needs from the console around it: the configuration services, the message
// hub it broadcasts on, the model pictures, the help, and where its device exchanges run.
#pragma once

#include <QPixmap>
#include <functional>
#include <string_view>

#include "config/config_services.h"
#include "config/field_selection.h"

namespace ks::model {
class MessageHub;
}

namespace ks::config::ui {

// Registered messages of the main window that the configuration windows answer to or send.
inline constexpr char kLockMessage[] = "Lock everything from the user access";
inline constexpr char kUnlockMessage[] = "Unlock everything which is locked";
inline constexpr char kUpdateUiMessage[] = "Update the User Interface";

struct DeviceWindowContext {
    // Model, HTTP session, prompter, log, settings and the admin-protocol device actions. Its please-wait box
    // is replaced by each window's own.
    ConfigServices services;
    // "Update the User Interface" goes out here; none: not broadcast.
    model::MessageHub* hub = nullptr;
    // The picture of a model by short name (a default picture for an unknown one); none: no picture.
    std::function<QPixmap(std::string_view model)> picture;
    // Opens the help at a context number; none: Help does nothing.
    std::function<void(int context)> openHelp;
    // Runs one device exchange on the calling worker thread; none: runs it as it is. The lab tests run it
    // inside their network.
    std::function<void(const std::function<void()>& exchange)> runExchange;
    // Asks which fields to save or load; none: the "Field Selection" dialog.
    FieldSelector* selector = nullptr;
    // Asks for a configuration file to save to (`save`) or to load; an empty path cancels. None: the file
    // dialogs.
    std::function<std::string(bool save)> chooseFile;
};

}  // namespace ks::config::ui
