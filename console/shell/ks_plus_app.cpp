/*
 * Builds the console's objects in dependency order: prompter, message hub, then the document that
 * takes both. InitInstance then builds the main window over all three. Without a caller's
 * prompter, the app makes and owns a Qt prompter and later gives it the main window as parent. A
 * failed window creation drops the frame and returns false.
 */
#include "ks_plus_app.h"

#include "ks_plus_doc.h"
#include "main_frame.h"
#include "message_hub.h"
#include "qt_prompter.h"
#include "svg_picture.h"

// The drawings live in this static library: their resource must be registered by hand.
static void InitResources() {
    Q_INIT_RESOURCE(resources);
}

namespace ks::shell {

CKSPlusApp::CKSPlusApp(model::DeviceLink& link, model::SecureLink& secure, std::filesystem::path libraryFile,
                       platform::Prompter* prompter, bool useBus)
    : libraryFile_(std::move(libraryFile)) {
    InitResources();
    // With a null prompter, an owned one is made here, so prompter_ is never null after
    // construction.
    if (!prompter) {
        ownPrompter_ = std::make_unique<QtPrompter>();
        prompter = ownPrompter_.get();
    }
    prompter_ = prompter;
    hub_ = std::make_unique<QtMessageHub>(useBus);
    doc_ = std::make_unique<CKSPlusDoc>(link, secure, *prompter_, *hub_);
}

CKSPlusApp::~CKSPlusApp() = default;

bool CKSPlusApp::InitInstance(const QStringList& arguments) {
    FrameOptions options;
    options.showSplash = !arguments.contains("--no-splash");
    options.libraryFile = libraryFile_;
    frame_ = std::make_unique<CMainFrame>(*doc_, *prompter_, *hub_, options);
    // Only the owned prompter is reparented to the frame; a caller's prompter is left as given.
    if (ownPrompter_) {
        ownPrompter_->SetParentWindow(frame_.get());
    }
    if (!frame_->Create()) {
        frame_.reset();
        return false;
    }
    frame_->setWindowTitle(QString(kWindowTitle) + QString::fromStdString(doc_->console.titleNote));
    frame_->setWindowIcon(ProgramIcon());
    frame_->show();
    return true;
}

}  // namespace ks::shell
