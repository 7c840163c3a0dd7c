// The application object: parses the command line, makes the document and the main window, and shows it.
#pragma once

#include <QStringList>
#include <filesystem>
#include <memory>

namespace ks::model {
class DeviceLink;
class SecureLink;
}  // namespace ks::model

namespace ks::platform {
class Prompter;
}

namespace ks::shell {

class CKSPlusDoc;
class CMainFrame;
class QtMessageHub;
class QtPrompter;

inline constexpr char kWindowTitle[] = "Kestrava Voro";

class CKSPlusApp {
  public:
    // `prompter` null: message boxes on the screen.
    CKSPlusApp(model::DeviceLink& link, model::SecureLink& secure, std::filesystem::path libraryFile,
               platform::Prompter* prompter = nullptr, bool useBus = true);
    ~CKSPlusApp();

    // Start of the process: false when the main window could not be created (the program ends).
    bool InitInstance(const QStringList& arguments);

    CMainFrame* Frame() const { return frame_.get(); }
    CKSPlusDoc& Doc() const { return *doc_; }
    QtMessageHub& Hub() const { return *hub_; }

  private:
    std::filesystem::path libraryFile_;
    std::unique_ptr<QtPrompter> ownPrompter_;
    platform::Prompter* prompter_;
    std::unique_ptr<QtMessageHub> hub_;
    std::unique_ptr<CKSPlusDoc> doc_;
    std::unique_ptr<CMainFrame> frame_;
};

}  // namespace ks::shell
