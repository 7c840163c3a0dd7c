// ksplus: the Kestrava Voro console.
#include <dlfcn.h>

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "ks_plus_app.h"
#include "ksdrv/socket_access.h"
#include "platform/frame_service.h"
#include "model/console_settings.h"
#include "model/linked_kslib.h"
#include "web/secure_admin_client.h"

namespace {

// The file of the device link library this process loaded.
std::filesystem::path LoadedLibraryFile() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&KSMacGetCurrentAllInfoStructureVersion), &info) == 0 ||
        !info.dli_fname) {
        return {};
    }
    return info.dli_fname;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kestrava Voro");
    // No installer writes the version About shows.
    ks::model::RecordProductVersion(KS_VERSION);
    // Without the group the console still works over TCP and with files; the user learns what is missing.
    if (const auto advice = ks::drv::AccessAdvice(ks::platform::FrameServiceSocketPath(), "ksplus")) {
        std::fprintf(stderr, "%s\n", advice->c_str());
        QMessageBox::warning(nullptr, "Warning ...", QString::fromStdString(*advice));
    }
    ks::model::LibraryDeviceLink link(ks::model::LinkedKsLibFunctions());
    ks::web::SecureAdminClient client;
    ks::model::SecureLinkOver<ks::web::SecureAdminClient> secure(client);
    ks::shell::CKSPlusApp console(link, secure, LoadedLibraryFile());
    if (!console.InitInstance(QApplication::arguments())) {
        return 1;
    }
    return QApplication::exec();
}
