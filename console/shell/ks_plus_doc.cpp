/*
 * Builds the console core around the document's own observer, which is declared first so it exists
 * before console.
 */
#include "ks_plus_doc.h"

namespace ks::shell {

CKSPlusDoc::CKSPlusDoc(model::DeviceLink& deviceLink, model::SecureLink& secure, platform::Prompter& prompts,
                       model::MessageHub& hub, model::SessionFiles sessionFiles)
    : console(prompts, hub, observer, deviceLink, secure, std::move(sessionFiles)) {}

}  // namespace ks::shell
