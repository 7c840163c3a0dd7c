/*
 * Builds one Console from the terminal prompter, the CLI observer (used as both observer and
 * message hub), a library device link and a secure link over the admin client. Open starts the
 * console and loads the session file if one exists. Only then does it attach the device link
 * library, as the Link mode asks. Save writes the session back and explains any failure on stderr.
 */
#include "console_context.h"

#include <cstdio>

#include "kslib_loader.h"

namespace ksctl {

using ks::model::KsLibFunctions;

void CliObserver::ShowDriverNotice() {
    std::fprintf(stderr, "ksctl: Protocol Driver is not responding!\n");
}

// Only device events reach stdout, flushed at once so that a reader on a pipe sees each one as it
// happens; application events and the logged flag are dropped.
void CliObserver::OnEvent(bool isDevice, const std::string& text, bool) {
    if (isDevice) {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }
}

std::unique_ptr<ConsoleContext> ConsoleContext::Open(const std::string& sessionFile, Link link) {
    std::unique_ptr<ConsoleContext> c(new ConsoleContext());
    c->link_ = std::make_unique<ks::model::LibraryDeviceLink>();
    c->secure_ = std::make_unique<ks::model::SecureLinkOver<ks::web::SecureAdminClient>>(c->secureClient_);
    c->console_ = std::make_unique<ks::model::Console>(c->prompter_, c->observer_, c->observer_, *c->link_,
                                                       *c->secure_, ks::model::SessionFiles(), sessionFile);
    ks::model::Console& console = *c->console_;
    c->commands_ =
        std::make_unique<ks::commands::Session>(ks::commands::Session{console, c->noFiles_, c->noProgress_});
    console.StartUp();
    std::error_code ec;
    // An error inside exists sets ec and gives false, so such a path starts an empty session
    // instead of being refused.
    if (std::filesystem::exists(console.SessionFile(), ec) && !console.LoadSession()) {
        std::fprintf(stderr, "ksctl: %s is not a session file (or is corrupted); it is left as it is\n",
                     console.SessionFile().c_str());
        return nullptr;
    }
    // Loading the library attaches it (frame service, sweeps): only once the session is known to be good.
    if (link != Link::None) {
        if (const KsLibFunctions* lib = LoadKsLib()) {
            c->link_->SetFunctions(*lib);
        } else if (link == Link::Library) {
            return nullptr;
        } else {
            std::fprintf(stderr, "ksctl: going on without the device link library\n");
        }
    }
    return c;
}

bool ConsoleContext::Save() {
    if (!console_->SaveSession()) {
        std::fprintf(stderr, "ksctl: cannot save the session to %s\n", SessionPath().c_str());
        return false;
    }
    return true;
}

}  // namespace ksctl
