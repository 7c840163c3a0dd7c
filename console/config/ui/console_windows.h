// The configuration windows wired to a running console: an HTTP session of their own that asks for
// credentials in a dialog, the console's device operations for the admin-protocol steps, the model
// pictures and the help.
#pragma once

#include <QWidget>
#include <memory>

#include "config/device_actions.h"
#include "device_windows.h"
#include "web/credentials.h"
#include "web/http_session.h"

namespace ks::model {
class Console;
}

namespace ks::config::ui {

// The user name and password a device's web server asks for, in a dialog on the GUI thread (also when the
// question comes from a worker, which then waits for the answer).
class CQtCredentials final : public web::CredentialsProvider {
  public:
    explicit CQtCredentials(QWidget* parent = nullptr) : parent_(parent) {}
    std::optional<web::HttpCredentials> AskCredentials(const std::string& host) override;

  private:
    std::optional<web::HttpCredentials> AskHere(const std::string& host);
    QWidget* parent_;
};

class CConsoleConfigWindows final {
  public:
    // The windows of `console`: its model, log, settings, prompter and device operations, broadcasting on its
    // message hub. `picture` draws a model's picture, `openHelp` opens the help (none: Help does nothing).
    CConsoleConfigWindows(model::Console& console, std::function<QPixmap(std::string_view model)> picture,
                          std::function<void(int context)> openHelp, QWidget* dialogParent = nullptr);
    CDeviceWindows& Windows() { return *windows_; }

  private:
    CQtCredentials credentials_;
    web::CKSHttpSession http_;
    ModelDeviceActions actions_;
    std::unique_ptr<CDeviceWindows> windows_;
};

}  // namespace ks::config::ui
