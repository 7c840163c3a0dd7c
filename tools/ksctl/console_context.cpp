#include "console_context.h"

#include <cstdio>

#include "kslib_loader.h"
#include "model/log_settings.h"

namespace ksctl {

namespace {

using ks::model::KsLibFunctions;

// The exports the console uses, from the loaded libkslib.so. ksctl neither checks the structure version at
// start-up nor restarts the frame service, so those two stay empty.
bool LoadConsoleFunctions(KsLibFunctions& functions) {
    const KsLib* lib = LoadKsLib();
    if (!lib) {
        return false;
    }
    functions.getAllInfoForAllDevices = lib->getAllInfoForAllDevices;
    functions.macGetDeviceInfo = lib->getDeviceInfo;
    functions.macGetDeviceIpInfo = lib->getDeviceIpInfo;
    functions.macSetDeviceIpInfo = lib->setDeviceIpInfo;
    functions.macResetDevice = lib->resetDevice;
    functions.macLoadFirmwareFileToDevice = lib->loadFirmwareFileToDevice;
    functions.ipGetDeviceInfo = lib->ipGetDeviceInfo;
    functions.ipResetDevice = lib->ipResetDevice;
    functions.ipLoadFirmwareFileToDevice = lib->ipLoadFirmwareFileToDevice;
    return true;
}

}  // namespace

void CliObserver::ShowDriverNotice() {
    std::fprintf(stderr, "ksctl: Protocol Driver is not responding!\n");
}

void CliObserver::OnEvent(bool isDevice, const std::string& text, bool) {
    if (isDevice) {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }
}

std::unique_ptr<ConsoleContext> ConsoleContext::Open(const std::string& sessionFile, Link link, Use use) {
    std::unique_ptr<ConsoleContext> c(new ConsoleContext());
    if (use == Use::Change && sessionFile.empty()) {
        auto owned = ks::model::SessionLock::Acquire(
            c->files_.DefaultSession(),
            ks::model::ThisProgram("ksctl", ks::model::SessionOwner::Kind::Command));
        if (!owned.lock) {
            std::fprintf(stderr, "ksctl: %s\n",
                         owned.error.empty() ? ks::model::SessionInUseLine(owned.holder).c_str()
                                             : owned.error.c_str());
            return nullptr;
        }
        c->sessionLock_ = std::move(owned.lock);
    }
    // The console's start-up: its settings, then its log when logging is on (and off when the log cannot be
    // opened).
    ks::model::LoadSettings(c->settings_);
    c->log_.SetPrompter(&c->prompter_);
    if (c->settings_.enableLogging) {
        c->log_.SetFileName(c->settings_.logFilename);
        c->log_.SetLimits(ks::model::LimitsOf(c->settings_));
        if (!c->log_.CheckLogFile(false)) {
            c->settings_.enableLogging = 0;
        }
    }
    c->model_.SetServices(&c->prompter_, &c->log_, &c->settings_);

    c->sessionPath_ = sessionFile.empty() ? c->files_.DefaultSession() : std::filesystem::path(sessionFile);
    std::error_code ec;
    if (std::filesystem::exists(c->sessionPath_, ec) && !c->files_.LoadSession(c->model_, c->sessionPath_)) {
        std::fprintf(stderr, "ksctl: %s is not a session file (or is corrupted); it is left as it is\n",
                     c->sessionPath_.c_str());
        return nullptr;
    }

    KsLibFunctions functions;
    if (link != Link::None && !LoadConsoleFunctions(functions)) {
        if (link == Link::Library) {
            return nullptr;
        }
        std::fprintf(stderr, "ksctl: going on without the device link library\n");
    }
    c->link_ = std::make_unique<ks::model::LibraryDeviceLink>(functions);
    c->secure_ = std::make_unique<ks::model::SecureLinkOver<ks::web::SecureAdminClient>>(c->secureClient_);
    c->services_ = std::make_unique<ks::model::ModelServices>(
        ks::model::ModelServices{c->model_, c->log_, c->settings_, *c->link_, *c->secure_, c->prompter_,
                                 c->observer_, c->observer_, c->busy_, c->files_, c->sessionPath_});
    return c;
}

void ConsoleContext::AppEvent(const std::string& text) {
    if (settings_.WantsAppEvents()) {
        log_.LogEvent(false, text);
    }
}

bool ConsoleContext::Save() {
    if (!files_.SaveSession(model_, sessionPath_, settings_.saveBackupCopy != 0)) {
        std::fprintf(stderr, "ksctl: cannot save the session to %s\n", sessionPath_.c_str());
        return false;
    }
    return true;
}

}  // namespace ksctl
