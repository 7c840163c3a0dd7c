// The console's document: the one session model, event log, settings record and busy flag, with the polling
// and device operations wired to them. Shared by the main window, its views and dialogs.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>

#include "model/busy_flag.h"
#include "model/console_services.h"
#include "model/console_settings.h"
#include "model/device_link.h"
#include "model/device_ops.h"
#include "model/event_log.h"
#include "model/polling.h"
#include "model/session_file.h"
#include "model/session_lock.h"
#include "model/ui_struct.h"

namespace ks::shell {

// What polling and the device operations show: each call becomes a signal that the main window receives on
// the GUI thread, whichever thread made it.
class QtConsoleObserver final : public QObject, public model::ConsoleObserver {
    Q_OBJECT
  public:
    void ShowDriverNotice() override { emit DriverNotice(); }
    void SetPaneText(int pane, const std::string& text) override {
        emit PaneText(pane, QString::fromStdString(text));
    }
    void RedrawDevices() override { emit Redraw(); }

  signals:
    void DriverNotice();
    void PaneText(int pane, const QString& text);
    void Redraw();
};

class CKSPlusDoc {
  public:
    CKSPlusDoc(model::DeviceLink& link, model::SecureLink& secure, platform::Prompter& prompter,
               model::MessageHub& hub, model::SessionFiles files = model::SessionFiles());
    CKSPlusDoc(const CKSPlusDoc&) = delete;
    CKSPlusDoc& operator=(const CKSPlusDoc&) = delete;

    // An application event, when logging and application events are on.
    void LogApp(const std::string& text);

    model::CUIStruct model;
    model::EventLog log;
    model::ConsoleSettings settings;
    model::BusyFlag busy;
    model::SessionFiles files;
    QtConsoleObserver observer;
    model::DeviceLink& link;
    platform::Prompter& prompter;
    model::ModelServices services;
    model::Poller poller;
    model::DeviceOperations ops;
    // Held for the console's lifetime; null when another program owns the default session, which this
    // console then keeps read-only and names in `titleNote`.
    std::unique_ptr<model::SessionLock> sessionLock;
    std::string titleNote;
};

}  // namespace ks::shell
