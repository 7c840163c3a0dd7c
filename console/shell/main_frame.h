// The console's one top-level window: panes, menus, toolbar, status bar, the polling timer, the dispatch of
// every command, the start-up and exit procedures and the registered messages.
#pragma once

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "command_table.h"
#include "commands/interfaces.h"

namespace ks::platform {
class Prompter;
}

namespace ks::config::ui {
class CConsoleConfigWindows;
}

namespace ks::shell {

class CKSPlusDoc;
class CKSStatusBar;
class CLeftView;
class CLogViewDlg;
class CRightView;
class CTopView;
class QtMessageHub;

inline constexpr char kExitQuestion[] =
    "Closing this application forces all related windows to be closed !\t\n\nAre you sure you want to exit?";
inline constexpr char kExitTitle[] = "Exit to Windows?";
inline constexpr char kIncompatibleText[] =
    "This version of the DLL is not compatible with this application!\t\n\nPlease update your software "
    "before "
    "proceeding.\n";
inline constexpr char kIncompatibleTitle[] = "Incompatibility Warning ...";
inline constexpr int kSplashMs = 3000;
inline constexpr int kDeferredExitMs = 1000;
inline constexpr int kPendingScanMs = 100;

// The splitters of the main window.
class CViewExSplitWnd final : public QSplitter {
    Q_OBJECT
  public:
    using QSplitter::QSplitter;
};

struct FrameOptions {
    bool showSplash = true;
    // The device link library file this process loaded; start-up refuses to go on when it cannot be read.
    std::filesystem::path libraryFile;
};

class CMainFrame final : public QMainWindow {
    Q_OBJECT
  public:
    CMainFrame(CKSPlusDoc& doc, platform::Prompter& prompter, QtMessageHub& hub, FrameOptions options);
    ~CMainFrame() override;

    // Window creation and the start-up procedure; false when the program must end.
    bool Create();
    // The process-wide main window (the last one created).
    static CMainFrame* Instance();

    CKSPlusDoc& Doc() { return doc_; }
    // What the console's commands run on from this window.
    commands::Session& Session() { return session_; }
    platform::Prompter& Prompter() { return prompter_; }
    // A label edited in a view: the typed text in the code page (or the box saying why not), then the rename
    // command. True when renamed; `newName` gets the name given.
    bool RenameEntry(const std::string& oldName, const QString& text, std::string* newName);
    CLeftView* Tree() const { return tree_; }
    CRightView* List() const { return list_; }
    CTopView* Notes() const { return notes_; }
    CKSStatusBar* StatusBar() const { return status_; }
    QToolBar* ToolBar() const { return toolbar_; }
    QTimer& PollingTimer() { return pollingTimer_; }
    QAction* Action(int id) const;
    QMenu* DeviceMenu() const { return deviceMenu_; }
    QMenu* FolderMenu() const { return folderMenu_; }

    // Current folder, sort order and active view.
    const std::string& CurrentFolder() const { return currentFolder_; }
    void SetCurrentFolder(std::string_view name);
    int SortColumn() const { return sortColumn_; }
    bool SortAscending() const { return sortAscending_; }
    void SortBy(int column);
    ActiveView ActivePane() const { return activeView_; }
    void SetActivePane(ActiveView view);

    void SetPaneText(int pane, const QString& text, bool redraw = false);
    // Runs a command as its menu item would; a disabled command does nothing.
    void Command(int id);
    void UpdateCommandStates();
    EnableState CurrentEnableState() const;
    // The notes pane and the count panes after the list's selection changed.
    void UpdateSelectionDisplay();
    // Folder labels and the device list, after anything changed in the model.
    void RefreshDevices();

    bool ExitDeferred() const { return exitDeferred_; }
    void RunExitProcedure();
    // Waits for the running poll worker to end (tests, exit).
    void JoinPollWorker();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    bool StartUp();
    void BuildActions();
    void BuildMenus();
    void BuildToolbar();
    void ApplyToolbarLabels();
    void ShowSplash();
    // The rectangle the stored placement gives the window (null: minimised); nullopt when nothing is stored.
    std::optional<QRect> StoredGeometry() const;
    void OnTimerTick();
    void StartPollCycle();
    void RefreshAll();
    void OnHubMessage(const QString& name, qintptr parameter);
    void CyclePane(int step);
    void SelectAll();
    void EditNotes();
    void ShowLogViewer();
    void ShowLogSettings();
    void ShowDriverNotice();
    void ArmPollingTimer();

    CKSPlusDoc& doc_;
    platform::Prompter& prompter_;
    QtMessageHub& hub_;
    FrameOptions options_;
    commands::NoFiles noFiles_;
    commands::NoProgress noProgress_;
    commands::Session session_;

    std::map<int, QAction*> actions_;
    QMenu* deviceMenu_ = nullptr;
    QMenu* folderMenu_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    CKSStatusBar* status_ = nullptr;
    CLeftView* tree_ = nullptr;
    CRightView* list_ = nullptr;
    CTopView* notes_ = nullptr;
    QPointer<CLogViewDlg> logViewer_;

    QTimer pollingTimer_;
    std::thread pollWorker_;
    bool exitDeferred_ = false;
    bool closing_ = false;
    std::string currentFolder_ = "ROOT";
    int sortColumn_ = 0;
    bool sortAscending_ = true;
    ActiveView activeView_ = ActiveView::Tree;
    // The configuration windows, made at the first Configure Device.
    std::unique_ptr<config::ui::CConsoleConfigWindows> configWindows_;
};

}  // namespace ks::shell
