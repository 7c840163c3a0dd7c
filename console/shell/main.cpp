// ksplus: the Kestrava Voro console.
#include <dlfcn.h>

#include <QApplication>

#include "ks_plus_app.h"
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
    ks::model::LibraryDeviceLink link(ks::model::LinkedKsLibFunctions());
    ks::web::SecureAdminClient client;
    ks::model::SecureLinkOver<ks::web::SecureAdminClient> secure(client);
    ks::shell::CKSPlusApp console(link, secure, LoadedLibraryFile());
    if (!console.InitInstance(QApplication::arguments())) {
        return 1;
    }
    return QApplication::exec();
}
