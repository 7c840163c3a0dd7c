// The registered window messages: delivered by name to the windows of this console through a Qt signal and,
// for the messages that cross processes, to every other console on the D-Bus session bus.
#pragma once

#include <QObject>
#include <QString>
#include <string_view>

#include "model/console_services.h"

namespace ks::shell {

inline constexpr std::string_view kRestartDriverMessage = "Restart Kestrava Protocol Driver";
inline constexpr std::string_view kResetStatusMessage = "Reset Status bar messages";
inline constexpr std::string_view kLockMessage = "Lock everything from the user access";
inline constexpr std::string_view kUnlockMessage = "Unlock everything which is locked";
inline constexpr std::string_view kUpdateUiMessage = "Update the User Interface";

inline constexpr char kBusPath[] = "/org/kestrava/Console";
inline constexpr char kBusInterface[] = "org.kestrava.Console";
inline constexpr char kBusSignal[] = "Message";

class QtMessageHub final : public QObject, public model::MessageHub {
    Q_OBJECT
  public:
    // With `useBus`, joins the session bus when there is one; without a bus the hub works in-process only.
    explicit QtMessageHub(bool useBus, QObject* parent = nullptr);

    // From any thread. Delivered in this process (on the GUI thread) and, for the broadcast messages, to
    // the other consoles.
    void Post(std::string_view message, intptr_t parameter = 0) override;
    bool OnBus() const { return onBus_; }

    // Whether a message goes to the other consoles too.
    static bool CrossesProcesses(std::string_view message);

  signals:
    void Message(const QString& name, qintptr parameter);

  private slots:
    void OnBusSignal(const QString& name, qlonglong parameter, const QString& sender);

  private:
    bool onBus_ = false;
    QString self_;
};

}  // namespace ks::shell
