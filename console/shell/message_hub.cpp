/*
 * QtMessageHub delivers named messages with an integer parameter to this process's listeners
 * through its Message signal, always queued. The restart-driver, lock and unlock messages are also
 * broadcast as a session-bus signal, and the same messages from other processes re-enter as
 * Message. Without a bus, or when asked not to use it, only local delivery happens.
 */
#include "message_hub.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMetaObject>

namespace ks::shell {

QtMessageHub::QtMessageHub(bool useBus, QObject* parent) : QObject(parent) {
    if (!useBus) {
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // The unique bus name goes out with each broadcast, so OnBusSignal can drop this process's own
    // echo.
    self_ = bus.baseService();
    // onBus_ records whether subscribing succeeded; when false, Post never sends over the bus.
    onBus_ = bus.connect(QString(), kBusPath, kBusInterface, kBusSignal, this,
                         SLOT(OnBusSignal(QString, qlonglong, QString)));
}

bool QtMessageHub::CrossesProcesses(std::string_view message) {
    return message == kRestartDriverMessage || message == kLockMessage || message == kUnlockMessage;
}

void QtMessageHub::Post(std::string_view message, intptr_t parameter) {
    const QString name = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
    // Queued even on the GUI thread: a posted message arrives after the sender's current work, as posted
    // window messages did.
    QMetaObject::invokeMethod(
        this, [this, name, parameter] { emit Message(name, parameter); }, Qt::QueuedConnection);
    if (onBus_ && CrossesProcesses(message)) {
        QDBusMessage signal = QDBusMessage::createSignal(kBusPath, kBusInterface, kBusSignal);
        signal << name << static_cast<qlonglong>(parameter) << self_;
        QDBusConnection::sessionBus().send(signal);
    }
}

void QtMessageHub::OnBusSignal(const QString& name, qlonglong parameter, const QString& sender) {
    // Skipping the echo keeps local listeners from receiving a posted message twice.
    if (sender == self_ || !CrossesProcesses(name.toStdString())) {
        return;
    }
    emit Message(name, static_cast<qintptr>(parameter));
}

}  // namespace ks::shell
