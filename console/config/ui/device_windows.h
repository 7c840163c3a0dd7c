// The configuration windows of the console: at most one per device (the model's window-open mark), several
// side by side. The shell opens them through here and passes its registered messages on.
#pragma once

#include <QObject>
#include <QPointer>
#include <string>
#include <vector>

#include "window_context.h"

namespace ks::config::ui {

class CDeviceDlg;

class CDeviceWindows final : public QObject {
    Q_OBJECT
  public:
    explicit CDeviceWindows(DeviceWindowContext context, QObject* parent = nullptr);
    ~CDeviceWindows() override;

    // "Configure Device": the device's window, opened and reading the device; when one is open already it
    // comes to the front with its title flashed. Nullptr when the device is unknown or marked open by a
    // window this console does not hold.
    CDeviceDlg* Open(const std::string& deviceName);
    CDeviceDlg* Find(const std::string& deviceName) const;
    std::vector<CDeviceDlg*> Windows() const;

  public slots:
    // A registered message, delivered to every open window.
    void Deliver(const QString& name, qintptr parameter);

  private:
    DeviceWindowContext context_;
    std::vector<QPointer<CDeviceDlg>> windows_;
};

}  // namespace ks::config::ui
