// The console's document: the console core (session model, event log, settings record, busy flag, polling
// and device operations) with the observer that brings its calls to the GUI thread. Shared by the main
// window, its views and dialogs.
#pragma once

#include <QObject>
#include <QString>
#include <string>

#include "model/console.h"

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
    void AppEvent(const std::string& text) { console.AppEvent(text); }

    QtConsoleObserver observer;
    model::Console console;
    // The core's parts under the names the windows use.
    model::CUIStruct& model = console.model;
    model::EventLog& log = console.log;
    model::ConsoleSettings& settings = console.settings;
    model::BusyFlag& busy = console.busy;
    model::SessionFiles& files = console.files;
    model::DeviceLink& link = console.link;
    platform::Prompter& prompter = console.prompter;
    model::ModelServices& services = console.services;
    model::Poller& poller = console.poller;
    model::DeviceOperations& ops = console.ops;
};

}  // namespace ks::shell
