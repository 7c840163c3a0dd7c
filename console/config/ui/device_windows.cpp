/*
 * Keeps at most one configuration window per device: opening a device that already has a window
 * flashes that window instead. Windows are held by guarded pointers, so a window that deleted
 * itself on close reads as null and is skipped or pruned.
 */
#include "device_windows.h"

#include "device_dlg.h"
#include "model/ui_struct.h"

namespace ks::config::ui {

CDeviceWindows::CDeviceWindows(DeviceWindowContext context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {}

CDeviceWindows::~CDeviceWindows() {
    // Windows already deleted on close are null here, and deleting null does nothing.
    for (const QPointer<CDeviceDlg>& window : windows_) {
        delete window.data();
    }
}

CDeviceDlg* CDeviceWindows::Find(const std::string& deviceName) const {
    for (const QPointer<CDeviceDlg>& window : windows_) {
        if (window && window->DeviceName() == deviceName) {
            return window.data();
        }
    }
    return nullptr;
}

std::vector<CDeviceDlg*> CDeviceWindows::Windows() const {
    std::vector<CDeviceDlg*> open;
    for (const QPointer<CDeviceDlg>& window : windows_) {
        if (window) {
            open.push_back(window.data());
        }
    }
    return open;
}

CDeviceDlg* CDeviceWindows::Open(const std::string& deviceName) {
    if (CDeviceDlg* window = Find(deviceName)) {
        window->Flash();
        return window;
    }
    {
        model::CUIStruct& model = context_.services.model;
        auto lock = model.Hold();
        const int index = model.IndexOfName(deviceName);
        // Checked under the model's hold, which ends before the window is built: unknown names,
        // non-device entries and entries already marked windowOpen get no window.
        if (index < 0 || !model.Entry(index).IsDevice() || model.Entry(index).windowOpen != 0) {
            return nullptr;
        }
    }
    std::erase_if(windows_, [](const QPointer<CDeviceDlg>& window) { return window.isNull(); });
    auto* window = new CDeviceDlg(context_, deviceName);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // A window whose Open fails is deleted at once and never listed.
    if (!window->Open()) {
        delete window;
        return nullptr;
    }
    windows_.emplace_back(window);
    return window;
}

void CDeviceWindows::Deliver(const QString& name, qintptr parameter) {
    // Goes through a snapshot of the live windows, skipping deleted ones.
    for (CDeviceDlg* window : Windows()) {
        window->OnMessage(name, parameter);
    }
}

}  // namespace ks::config::ui
