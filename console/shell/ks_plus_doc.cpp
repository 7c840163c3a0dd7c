#include "ks_plus_doc.h"

namespace ks::shell {

CKSPlusDoc::CKSPlusDoc(model::DeviceLink& deviceLink, model::SecureLink& secure, platform::Prompter& prompts,
                       model::MessageHub& hub, model::SessionFiles sessionFiles)
    : files(std::move(sessionFiles)),
      link(deviceLink),
      prompter(prompts),
      services{model,
               log,
               settings,
               deviceLink,
               secure,
               prompts,
               hub,
               observer,
               busy,
               files,
               files.DefaultSession()},
      poller(services),
      ops(services) {
    model.SetServices(&prompter, &log, &settings);
    log.SetPrompter(&prompter);
}

void CKSPlusDoc::LogApp(const std::string& text) {
    if (settings.WantsAppEvents()) {
        log.LogEvent(false, text);
    }
}

}  // namespace ks::shell
