#include "console_context.h"

#include <cstdio>

#include "kslib_loader.h"
#include "text_out.h"

namespace ksctl {

using ks::model::KsLibFunctions;

void CliObserver::ShowDriverNotice() {
    std::fprintf(stderr, "ksctl: Protocol Driver is not responding!\n");
}

void CliObserver::OnEvent(bool isDevice, const std::string& text, bool) {
    if (isDevice) {
        std::printf("%s\n", Shown(text).c_str());
        std::fflush(stdout);
    }
}

ks::platform::PromptAnswer CliPrompter::Ask(const std::string& text, const std::string& title,
                                            ks::platform::PromptIcon icon,
                                            ks::platform::PromptButtons buttons) {
    using ks::platform::PromptButtons;
    if (answer && (buttons == PromptButtons::YesNo || buttons == PromptButtons::YesNoCancel)) {
        std::fprintf(stderr, "%s: %s [%s]\n", title.c_str(), text.c_str(),
                     *answer == ks::platform::PromptAnswer::Yes ? "Yes" : "No");
        return *answer;
    }
    return terminal_.Ask(text, title, icon, buttons);
}

std::unique_ptr<ConsoleContext> ConsoleContext::Open(const std::string& sessionFile, Link link, Use use,
                                                     bool answerYes, bool answerNo) {
    std::unique_ptr<ConsoleContext> c(new ConsoleContext());
    if (answerYes || answerNo) {
        c->prompter_.answer = answerYes ? ks::platform::PromptAnswer::Yes : ks::platform::PromptAnswer::No;
    }
    c->link_ = std::make_unique<ks::model::LibraryDeviceLink>();
    c->secure_ = std::make_unique<ks::model::SecureLinkOver<ks::web::SecureAdminClient>>(c->secureClient_);
    c->console_ = std::make_unique<ks::model::Console>(c->prompter_, c->observer_, c->observer_, *c->link_,
                                                       *c->secure_, ks::model::SessionFiles(), sessionFile);
    ks::model::Console& console = *c->console_;
    c->commands_ =
        std::make_unique<ks::commands::Session>(ks::commands::Session{console, c->noFiles_, c->noProgress_});
    // The owner lock comes before anything is read, so that the session loaded is the one this command saves.
    if (use == Use::Change) {
        const std::string refused =
            console.OwnDefaultSession("ksctl", ks::model::SessionOwner::Kind::Command);
        if (!refused.empty()) {
            std::fprintf(stderr, "ksctl: %s\n", refused.c_str());
            return nullptr;
        }
    }
    console.StartUp();
    std::error_code ec;
    std::string error;
    if (std::filesystem::exists(console.SessionFile(), ec) && !console.LoadSession(&error)) {
        std::fprintf(stderr, "ksctl: cannot load the session: %s; it is left as it is\n", error.c_str());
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
