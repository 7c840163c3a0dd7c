/*
 * Builds and runs the main window: actions from the command table, menus and toolbar sharing them,
 * and the notes, tree and list panes in nested splitters. Create builds the panes and status bar
 * and ends in StartUp. StartUp checks the library file and structure version, loads settings and
 * session, and arms the polling timer. Every menu, toolbar and shortcut path goes through Command,
 * which refreshes the enable rules first and ignores disabled commands. One poll worker thread
 * runs at a time, joined before each new cycle and on exit; observer and hub signals arrive here
 * on the GUI thread.
 */
#include "main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QMenuBar>
#include <QScreen>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>

#include "about_dlg.h"
#include "ansi_qt.h"
#include "console_windows.h"
#include "device_windows.h"
#include "driver_notice.h"
#include "edit_note_dlg.h"
#include "ks_plus_doc.h"
#include "left_view.h"
#include "log_settings_dlg.h"
#include "log_view_dlg.h"
#include "message_hub.h"
#include "model/log_settings.h"
#include "platform/folders.h"
#include "platform/prompts.h"
#include "right_view.h"
#include "splash_wnd.h"
#include "status_bar.h"
#include "svg_picture.h"
#include "top_view.h"
#include "view_text.h"

namespace ks::shell {

namespace {

// Set by StartUp and cleared by the destructor; Instance returns it, null before start-up and
// after destruction.
CMainFrame* gMainFrame = nullptr;

struct ToolButton {
    int id;
    const char* label;
    const char* icon;
};
// Toolbar order; an id of 0 is a separator.
constexpr ToolButton kToolButtons[] = {
    {kCmdScan, "Scan", "scan"},
    {kCmdRefreshAll, "Refresh", "refresh"},
    {0, nullptr, nullptr},
    {kCmdConfigure, "Config", "config"},
    {kCmdSaveConfig, "Save", "save"},
    {kCmdLoadConfig, "Load", "load"},
    {kCmdUpload, "Upload", "upload"},
    {kCmdReboot, "Reboot", "reboot"},
    {kCmdWebManager, "Web Mgr", "web"},
    {kCmdEditNotes, "Notes", "notes"},
    {0, nullptr, nullptr},
    {kCmdHelp, "Help", "help"},
    {kCmdAbout, "About", "about"},
    {kCmdExit, "Exit", "exit"},
};

}  // namespace

CMainFrame::CMainFrame(CKSPlusDoc& doc, platform::Prompter& prompter, QtMessageHub& hub, FrameOptions options)
    : doc_(doc),
      prompter_(prompter),
      hub_(hub),
      options_(std::move(options)),
      session_{doc_.console, noFiles_, noProgress_} {
    setObjectName("mainFrame");
    // Repeating timer: one tick per interval until it is restarted with another interval or
    // stopped.
    pollingTimer_.setSingleShot(false);
    connect(&pollingTimer_, &QTimer::timeout, this, &CMainFrame::OnTimerTick);
    connect(&hub_, &QtMessageHub::Message, this, &CMainFrame::OnHubMessage);
    connect(&doc_.observer, &QtConsoleObserver::PaneText, this,
            [this](int pane, const QString& text) { SetPaneText(pane, text, true); });
    connect(&doc_.observer, &QtConsoleObserver::Redraw, this, &CMainFrame::RefreshDevices);
    connect(&doc_.observer, &QtConsoleObserver::DriverNotice, this, &CMainFrame::ShowDriverNotice);
    // Finds the active pane by walking up from the newly focused widget; focus outside the three
    // panes leaves the active pane as it was.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        for (QWidget* w = now; w; w = w->parentWidget()) {
            if (w == tree_) {
                return SetActivePane(ActiveView::Tree);
            }
            if (w == list_) {
                return SetActivePane(ActiveView::List);
            }
            if (w == notes_) {
                return SetActivePane(ActiveView::Notes);
            }
        }
    });
}

CMainFrame::~CMainFrame() {
    // A running poll cycle is joined before the members it uses are destroyed.
    JoinPollWorker();
    if (gMainFrame == this) {
        gMainFrame = nullptr;
    }
}

bool CMainFrame::RenameEntry(const std::string& oldName, const QString& text, std::string* newName) {
    // Text that cannot be converted to the ANSI code page is refused with an error before any
    // rename.
    const std::optional<std::string> typed = ToAnsi(text);
    if (!typed) {
        prompter_.Show(std::string(model::kNameCodePageText), std::string(model::kInvalidNameTitle),
                       platform::PromptIcon::Error);
        return false;
    }
    return commands::Rename(session_, oldName, *typed, newName) == commands::Outcome::Done;
}

CMainFrame* CMainFrame::Instance() {
    return gMainFrame;
}

QAction* CMainFrame::Action(int id) const {
    const auto it = actions_.find(id);
    // Unknown ids give null, which Command checks for.
    return it == actions_.end() ? nullptr : it->second;
}

bool CMainFrame::Create() {
    setWindowIcon(ProgramIcon());
    // Actions come first because menus and toolbar look them up by id.
    BuildActions();
    BuildMenus();
    BuildToolbar();
    status_ = new CKSStatusBar(this);
    setStatusBar(status_);
    auto* outer = new CViewExSplitWnd(Qt::Vertical, this);
    notes_ = new CTopView(outer);
    auto* inner = new CViewExSplitWnd(Qt::Horizontal, outer);
    tree_ = new CLeftView(*this, inner);
    list_ = new CRightView(*this, inner);
    outer->addWidget(notes_);
    outer->addWidget(inner);
    // Initial sizes in pixels: notes 160 over 500 for the lower part, tree 200 beside list 500.
    outer->setSizes({160, 500});
    inner->setSizes({200, 500});
    setCentralWidget(outer);
    resize(860, 640);
    tree_->setFocus();
    // Focus goes to the tree, and it is marked active without going through SetActivePane.
    activeView_ = ActiveView::Tree;
    return StartUp();
}

bool CMainFrame::StartUp() {
    // From here on Instance returns this frame, even if start-up then fails.
    gMainFrame = this;
    // The library this process loaded must be readable where it was found.
    {
        std::ifstream library(options_.libraryFile, std::ios::binary);
        if (!library) {
            // errno is read at once, before another call can change it; 0 falls back to ENOENT so
            // the message always has an error text.
            const int error = errno;
            prompter_.Show(std::strerror(error != 0 ? error : ENOENT), "Error ...",
                           platform::PromptIcon::Error);
            return false;
        }
    }
    if (options_.showSplash) {
        ShowSplash();
    }
    // Library structure versions below 4 are refused and Create returns false.
    if (doc_.link.GetCurrentAllInfoStructureVersion() < 4) {
        prompter_.Show(kIncompatibleText, kIncompatibleTitle, platform::PromptIcon::Error);
        return false;
    }
    // Start-up state: no deferred exit, list sorted by column 0 ascending, root folder current.
    exitDeferred_ = false;
    sortColumn_ = 0;
    sortAscending_ = true;
    currentFolder_ = std::string(model::kRootFolder);
    doc_.console.StartUp();
    // The stored value is applied by flipping it once and running the command once.
    doc_.settings.labelToolbarButtons = doc_.settings.labelToolbarButtons ? 0 : 1;
    // Stored 1 is flipped to 0 above, and Command, when the action is enabled, flips it back to 1
    // and shows the labels.
    Command(kCmdLabelToolbar);
    // Refused, the default session stays read-only here and the title bar says by whom it is owned.
    doc_.console.OwnDefaultSession("ksplus", model::SessionOwner::Kind::Console);
    // Only a loaded session rebuilds the tree from the root folder.
    if (doc_.console.LoadSession()) {
        SetCurrentFolder(model::kRootFolder);
        tree_->Rebuild();
    }
    list_->InitialSetUp();
    // A null rect from StoredGeometry means the window was saved minimized.
    if (const auto placed = StoredGeometry(); placed && placed->isNull()) {
        setWindowState(Qt::WindowMinimized);
    } else if (placed) {
        setGeometry(*placed);
    }
    if (doc_.settings.firstRun) {
        // Default applications are installed on the first run only.
        model::InstallDefaultApps(doc_.settings, platform::ProgramFolder());
    }
    // A pending scan first ticks after kPendingScanMs; a polling interval of 0 means no polling.
    if (doc_.settings.pendingScan) {
        pollingTimer_.start(kPendingScanMs);
    } else if (doc_.settings.pollingInterval != 0) {
        pollingTimer_.start(doc_.settings.pollingInterval);
    }
    doc_.AppEvent("Application started");
    UpdateCommandStates();
    return true;
}

std::optional<QRect> CMainFrame::StoredGeometry() const {
    const model::Placement placement = model::LoadPlacement();
    // All four edges zero means no stored placement, so the window keeps its place.
    if (!placement.top && !placement.left && !placement.bottom && !placement.right) {
        return std::nullopt;
    }
    const QRect now = geometry();
    const model::WindowRect rect =
        placement.Apply(model::WindowRect{now.top(), now.left(), now.bottom() + 1, now.right() + 1});
    if (model::IsMinimizedRect(rect)) {
        // A minimized placement is reported as a null QRect, unlike nullopt for no placement.
        return QRect();
    }
    // Width and height come from exclusive edges: left 10 and right 810 give a width of 800.
    return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

void CMainFrame::ShowSplash() {
    // The splash goes where the main window will appear: its stored place, else the middle of the screen,
    // where a window without a place of its own is put for it.
    if (!testAttribute(Qt::WA_Moved)) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            move(screen->availableGeometry().center() - rect().center());
        }
    }
    const std::optional<QRect> placed = StoredGeometry();
    (new CSplashWnd)->ShowOver(placed && !placed->isNull() ? *placed : geometry(), kSplashMs);
    // Start-up goes on after the splash's time; the event loop keeps painting meanwhile.
    QEventLoop wait;
    // The local loop runs events for kSplashMs and then start-up resumes; the timer belongs to the
    // loop.
    QTimer::singleShot(kSplashMs, &wait, &QEventLoop::quit);
    wait.exec();
}

void CMainFrame::BuildActions() {
    for (const CommandInfo& info : Commands()) {
        // One QAction per command table entry; menus, toolbar and context menus all reuse these.
        auto* action = new QAction(
            QString::fromUtf8(info.menuText.data(), static_cast<qsizetype>(info.menuText.size())), this);
        action->setStatusTip(QString::fromStdString(StatusHelpOf(info.help)));
        action->setToolTip(QString::fromStdString(ToolTipOf(info.help)));
        action->setData(info.id);
        const int id = info.id;
        // Each action captures its id and runs through Command, so menu, toolbar and shortcut
        // share one path.
        connect(action, &QAction::triggered, this, [this, id] { Command(id); });
        actions_[id] = action;
        // Also added to the window, so shortcuts work while menus are closed or the toolbar
        // hidden.
        addAction(action);
    }
    Action(kCmdExit)->setShortcut(QKeySequence("Alt+X"));
    Action(kCmdSelectAll)->setShortcut(QKeySequence("Ctrl+A"));
    Action(kCmdHelpContents)->setShortcut(QKeySequence("F1"));
    Action(kCmdNextPane)->setShortcuts({QKeySequence("F6"), QKeySequence(Qt::Key_Tab)});
    Action(kCmdPrevPane)->setShortcuts({QKeySequence("Shift+F6"), QKeySequence(Qt::SHIFT | Qt::Key_Backtab)});
    for (int id : {kCmdLabelToolbar, kCmdViewToolbar, kCmdViewStatusBar}) {
        Action(id)->setCheckable(true);
    }
    // Toolbar and status bar start visible, so their actions start checked.
    Action(kCmdViewToolbar)->setChecked(true);
    Action(kCmdViewStatusBar)->setChecked(true);
}

void CMainFrame::BuildMenus() {
    const auto fill = [this](QMenu* menu, std::initializer_list<int> ids) {
        for (int id : ids) {
            // A 0 in an id list becomes a separator.
            if (id == 0) {
                menu->addSeparator();
            } else {
                menu->addAction(Action(id));
            }
        }
        // Enable states are refreshed each time a menu opens.
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
        // A menu closed over one of its items leaves that item's help behind.
        connect(menu, &QMenu::aboutToHide, this, [this] {
            if (status_) {
                status_->clearMessage();
            }
        });
    };
    QMenuBar* bar = menuBar();
    fill(bar->addMenu("&File"), {kCmdNewSession, kCmdOpenSession, kCmdSaveSessionAs, 0, kCmdExit});
    fill(bar->addMenu("F&older"), {kCmdAddFolder, kCmdRenameFolder, kCmdDeleteFolder});
    const std::initializer_list<int> deviceIds = {kCmdAddDevice,
                                                  kCmdRenameDevice,
                                                  kCmdMoveDevice,
                                                  kCmdDeleteDevice,
                                                  0,
                                                  kCmdWebManager,
                                                  kCmdConfigure,
                                                  kCmdTelnet,
                                                  kCmdEditNotes,
                                                  0,
                                                  kCmdLoadConfig,
                                                  kCmdSaveConfig,
                                                  0,
                                                  kCmdRefreshDevice,
                                                  kCmdUpload,
                                                  kCmdReboot,
                                                  0,
                                                  kCmdChangeDetection,
                                                  kCmdAssignIp};
    QMenu* device = bar->addMenu("&Device");
    fill(device, deviceIds);
    device->addSeparator();
    device->addAction(Action(kCmdSelectAll));
    fill(bar->addMenu("&View"),
         {kCmdViewToolbar, kCmdLabelToolbar, kCmdViewStatusBar, 0, kCmdNextPane, kCmdPrevPane});
    QMenu* tools = bar->addMenu("&Tools");
    fill(tools, {kCmdRefreshAll, kCmdScan, kCmdCheckUpdates, 0});
    fill(tools->addMenu("&Log File"), {kCmdLogView, kCmdLogSettings});
    fill(tools->addMenu("&Applications"),
         {kCmdApp1, kCmdApp1 + 1, kCmdApp1 + 2, kCmdApp1 + 3, kCmdApp5, 0, kCmdCustomize});
    tools->addSeparator();
    tools->addAction(Action(kCmdOptions));
    fill(bar->addMenu("&Help"), {kCmdHelpContents, kCmdIndex, kCmdSearch, 0, kCmdUserGuides, 0, kCmdAbout});

    // Context menus reuse the menu bar's actions, so enable states and texts apply to both.
    deviceMenu_ = new QMenu(this);
    fill(deviceMenu_, deviceIds);
    deviceMenu_->addSeparator();
    deviceMenu_->addAction(Action(kCmdDeviceHelp));
    folderMenu_ = new QMenu(this);
    fill(folderMenu_,
         {kCmdAddDevice, 0, kCmdAddFolder, kCmdRenameFolder, kCmdDeleteFolder, 0, kCmdFolderHelp});
}

void CMainFrame::BuildToolbar() {
    toolbar_ = new QToolBar("Toolbar", this);
    toolbar_->setObjectName("toolbar");
    toolbar_->setMovable(true);
    toolbar_->setIconSize(QSize(32, 32));
    for (const ToolButton& b : kToolButtons) {
        if (b.id == 0) {
            toolbar_->addSeparator();
            continue;
        }
        QAction* action = Action(b.id);
        // Sets the shared action's icon, so menus showing that action get it too.
        action->setIcon(ToolbarIcon(b.icon));
        action->setIconText(b.label);
        toolbar_->addAction(action);
    }
    addToolBar(Qt::TopToolBarArea, toolbar_);
    connect(toolbar_, &QToolBar::visibilityChanged, this,
            [this](bool visible) { Action(kCmdViewToolbar)->setChecked(visible); });
}

void CMainFrame::ApplyToolbarLabels() {
    const bool labels = doc_.settings.labelToolbarButtons != 0;
    toolbar_->setToolButtonStyle(labels ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    // Square buttons: 56 pixels with text under the icon, 40 with the icon only.
    const int side = labels ? 56 : 40;
    for (QAction* action : toolbar_->actions()) {
        if (QWidget* button = toolbar_->widgetForAction(action); button && !action->isSeparator()) {
            button->setFixedSize(side, side);
        }
    }
    Action(kCmdLabelToolbar)->setChecked(labels);
}

void CMainFrame::SetCurrentFolder(std::string_view name) {
    const model::CUIStruct& m = doc_.model;
    // Empty and root names both select the root; an unknown folder falls back to its parent, then
    // to the root.
    if (name.empty() || name == model::kRootFolder) {
        currentFolder_ = std::string(model::kRootFolder);
    } else if (m.FolderExists(name)) {
        currentFolder_ = std::string(name);
    } else {
        currentFolder_ = m.ParentOf(name);
        if (currentFolder_.empty()) {
            currentFolder_ = std::string(model::kRootFolder);
        }
    }
    // The status bar's folder pane shows the resolved folder, not the requested name.
    SetPaneText(kPaneFolder, FromAnsi(CurrentFolderPaneText(currentFolder_)));
}

void CMainFrame::SortBy(int column) {
    // Choosing the same column again toggles the direction; a new column starts ascending.
    if (column == sortColumn_) {
        sortAscending_ = !sortAscending_;
    } else {
        sortColumn_ = column;
        sortAscending_ = true;
    }
    list_->Refresh();
}

void CMainFrame::SetActivePane(ActiveView view) {
    activeView_ = view;
    UpdateCommandStates();
}

void CMainFrame::SetPaneText(int pane, const QString& text, bool redraw) {
    if (status_) {
        status_->SetPaneText(pane, text, redraw);
    }
}

EnableState CMainFrame::CurrentEnableState() const {
    EnableState s;
    s.view = activeView_;
    s.currentIsRoot = currentFolder_ == model::kRootFolder;
    // Null panes before Create count as no selection.
    s.treeHasSelection = tree_ && !tree_->selectedItems().isEmpty();
    if (list_) {
        const std::vector<std::string> names = list_->SelectedNames();
        s.selected = static_cast<int>(names.size());
        // Security is looked up only for a single selection; otherwise it keeps EnableState's
        // default.
        if (names.size() == 1) {
            const auto lock = doc_.model.Hold();
            const int index = doc_.model.IndexOfName(names.front());
            if (index >= 0) {
                s.selectedSecurity = doc_.model.Entry(index).security;
            }
        }
    }
    return s;
}

void CMainFrame::UpdateCommandStates() {
    const EnableState state = CurrentEnableState();
    for (const auto& [id, action] : actions_) {
        // An action is enabled only when its rule allows it and the command is implemented.
        action->setEnabled(RuleEnables(id, state, doc_.settings) && IsImplemented(id));
        if (id >= kCmdApp1 && id <= kCmdApp5) {
            // Ids kCmdApp1 to kCmdApp5 map to apps from index 0: kCmdApp1 + 2 reads apps[2]. An
            // empty title leaves the current text.
            const std::string& title = doc_.settings.apps[static_cast<std::size_t>(id - kCmdApp1)].title;
            if (!title.empty()) {
                action->setText(FromAnsi(title));
            }
        }
    }
}

void CMainFrame::UpdateSelectionDisplay() {
    const std::vector<std::string> names = list_->SelectedNames();
    if (names.size() == 1) {
        std::string modelName;
        std::string mac;
        {
            // The lock covers only the lookup and the copies; the notes file is read after it is
            // released.
            const auto lock = doc_.model.Hold();
            const int index = doc_.model.IndexOfName(names.front());
            if (index >= 0) {
                modelName = doc_.model.Entry(index).model.str();
                mac = doc_.model.Entry(index).macAddress.str();
            }
        }
        notes_->ShowPicture(modelName);
        notes_->ShowNotes(doc_.files.ReadNotes(mac));
    } else {
        notes_->ShowPicture("NONE");
        notes_->ShowNotes("");
    }
    // The device count is every row the list shows.
    SetPaneText(kPaneDevices, QString::asprintf("%d", list_->topLevelItemCount()));
    SetPaneText(kPaneSelected, QString::asprintf("%d", static_cast<int>(names.size())));
    UpdateCommandStates();
}

void CMainFrame::RefreshDevices() {
    tree_->RefreshLabels();
    list_->Refresh();
}

void CMainFrame::Command(int id) {
    QAction* action = Action(id);
    // States are refreshed first, so a command whose rule no longer holds is dropped even if its
    // action looked enabled.
    UpdateCommandStates();
    if (!action || !action->isEnabled()) {
        return;
    }
    switch (id) {
        case kCmdExit:
            return RunExitProcedure();
        case kCmdRefreshAll:
            return RefreshAll();
        case kCmdRenameFolder:
            if (QTreeWidgetItem* item = tree_->currentItem()) {
                tree_->editItem(item, 0);
            }
            return;
        case kCmdRenameDevice:
            // Only the first selected row is edited.
            for (int i = 0; i < list_->topLevelItemCount(); ++i) {
                if (list_->topLevelItem(i)->isSelected()) {
                    list_->editItem(list_->topLevelItem(i), 0);
                    return;
                }
            }
            return;
        case kCmdSelectAll:
            return SelectAll();
        case kCmdConfigure: {
            const std::vector<std::string> names = list_->SelectedNames();
            if (names.empty()) {
                return;
            }
            // Device config windows are made on first use and kept; from then on hub messages are
            // forwarded to them too.
            if (!configWindows_) {
                configWindows_ = std::make_unique<config::ui::CConsoleConfigWindows>(
                    doc_.console, [](std::string_view name) { return ModelPicture(name); }, nullptr, this);
                connect(&hub_, &QtMessageHub::Message, &configWindows_->Windows(),
                        &config::ui::CDeviceWindows::Deliver);
            }
            // Only the first selected device is opened.
            configWindows_->Windows().Open(names.front());
            return;
        }
        case kCmdNextPane:
            return CyclePane(1);
        case kCmdPrevPane:
            return CyclePane(-1);
        case kCmdEditNotes:
            return EditNotes();
        case kCmdLogView:
            return ShowLogViewer();
        case kCmdLogSettings:
            return ShowLogSettings();
        case kCmdLabelToolbar:
            // Toggles the stored setting, then restyles the toolbar from it.
            doc_.settings.labelToolbarButtons = doc_.settings.labelToolbarButtons ? 0 : 1;
            return ApplyToolbarLabels();
        case kCmdAbout: {
            CAboutDlg about(this);
            about.exec();
            return;
        }
        case kCmdViewToolbar:
            toolbar_->setVisible(!toolbar_->isVisible());
            Action(kCmdViewToolbar)->setChecked(toolbar_->isVisible());
            return;
        case kCmdViewStatusBar:
            status_->setVisible(!status_->isVisible());
            Action(kCmdViewStatusBar)->setChecked(status_->isVisible());
            return;
        default:
            return;
    }
}

void CMainFrame::ArmPollingTimer() {
    if (doc_.settings.pollingInterval != 0) {
        pollingTimer_.start(doc_.settings.pollingInterval);
    }
}

void CMainFrame::OnTimerTick() {
    // A deferred exit is retried on each tick until the busy flag clears.
    if (exitDeferred_) {
        RunExitProcedure();
        return;
    }
    // After the pending-scan tick, the timer switches to the normal interval, or stops when
    // polling is off.
    if (doc_.settings.pendingScan) {
        if (doc_.settings.pollingInterval != 0) {
            pollingTimer_.start(doc_.settings.pollingInterval);
        } else {
            pollingTimer_.stop();
        }
        // Scan Network belongs to the device commands, not in this build: the flag is used up.
        doc_.settings.pendingScan = false;
        return;
    }
    StartPollCycle();
}

void CMainFrame::StartPollCycle() {
    // When TryStartTick refuses, no thread is made.
    if (!doc_.poller.TryStartTick()) {
        return;
    }
    // The previous worker is joined before the std::thread is reassigned, since assigning over a
    // joinable thread terminates the program.
    JoinPollWorker();
    // The worker captures this; the destructor and exit join it before the frame goes away.
    pollWorker_ = std::thread([this] { doc_.poller.PollCycle(); });
}

void CMainFrame::JoinPollWorker() {
    if (pollWorker_.joinable()) {
        pollWorker_.join();
    }
}

void CMainFrame::RefreshAll() {
    // While busy, the command is ignored.
    if (doc_.busy.IsSet()) {
        return;
    }
    // Stopped so a tick cannot start a second cycle, then rearmed for a full interval.
    pollingTimer_.stop();
    SetPaneText(kPaneMessages, "Refreshing All...");
    SetPaneText(kPaneStatus, "Busy");
    doc_.AppEvent("User issued the \"Refresh All\" command");
    StartPollCycle();
    ArmPollingTimer();
}

void CMainFrame::ShowDriverNotice() {
    (new CPleaseWaitWnd(kDriverNoticeText, this))->ShowOver(this, kDriverNoticeMs);
}

void CMainFrame::OnHubMessage(const QString& name, qintptr parameter) {
    // Once exit has begun, hub messages are ignored, including the restart the exit itself posts.
    if (closing_) {
        return;
    }
    const std::string message = name.toStdString();
    if (message == kRestartDriverMessage) {
        SetPaneText(kPaneStatus, "Busy", true);
        SetPaneText(kPaneMessages, "Reinitializing ...", true);
        // The driver restart waits one second while the panes show Busy and a reinitializing
        // message.
        QTimer::singleShot(1000, this, [this] {
            doc_.link.StartProtocolDriver();
            SetPaneText(kPaneMessages, "", true);
            SetPaneText(kPaneStatus, "Ready ", true);
        });
    } else if (message == kResetStatusMessage) {
        // The parameter picks which pane to reset; other values do nothing.
        if (parameter == kPaneStatus) {
            SetPaneText(kPaneStatus, "Ready ", true);
        } else if (parameter == kPaneMessages) {
            SetPaneText(kPaneMessages, "", true);
        }
    } else if (message == kLockMessage) {
        // Locking disables the whole window until an unlock message arrives.
        setEnabled(false);
    } else if (message == kUnlockMessage) {
        setEnabled(true);
    } else if (message == kUpdateUiMessage) {
        list_->Refresh();
    }
}

void CMainFrame::CyclePane(int step) {
    QWidget* order[] = {tree_, list_, notes_};
    const int now = activeView_ == ActiveView::Tree ? 0 : activeView_ == ActiveView::List ? 1 : 2;
    // Adding 3 keeps the index non-negative: from the tree (0), a step of -1 gives (0 - 1 + 3) % 3
    // = 2, the notes pane.
    const int next = (now + step + 3) % 3;
    order[next]->setFocus();
    SetActivePane(next == 0 ? ActiveView::Tree : next == 1 ? ActiveView::List : ActiveView::Notes);
}

void CMainFrame::SelectAll() {
    list_->setFocus();
    SetActivePane(ActiveView::List);
    list_->selectAll();
    // The selected count is updated here directly.
    SetPaneText(kPaneSelected, QString::asprintf("%d", static_cast<int>(list_->SelectedNames().size())));
}

void CMainFrame::EditNotes() {
    const std::vector<std::string> names = list_->SelectedNames();
    // Only a single selected device can have its notes edited.
    if (names.size() != 1) {
        return;
    }
    const std::string& name = names.front();
    std::string mac;
    {
        const auto lock = doc_.model.Hold();
        const int index = doc_.model.IndexOfName(name);
        if (index < 0) {
            return;
        }
        mac = doc_.model.Entry(index).macAddress.str();
    }
    doc_.AppEvent("User issued the \"Edit Device Notes\" command for device \"" + name + "\"");
    // Stored notes are converted for the dialog; the reverse conversions run before saving.
    const QString before = FromAnsi(NotesFromStored(doc_.files.ReadNotes(mac)));
    CEditNoteDlg dialog(name, before, prompter_, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // Accepted without changes: nothing is written or logged.
    if (!dialog.Changed()) {
        return;
    }
    std::optional<std::string> typed = ToAnsi(dialog.Text());
    if (!typed) {
        // Notes that cannot be converted to the ANSI code page are not saved.
        prompter_.Show(std::string(kNotesCodePageText), "Error ...", platform::PromptIcon::Error);
        return;
    }
    std::string text = std::move(*typed);
    // Empty notes are saved without a timestamp.
    if (!text.empty() && doc_.settings.timestampDeviceNotes) {
        text = AppendNotesTimestamp(text, std::time(nullptr));
    }
    doc_.AppEvent("User changed the notes associated with device \"" + name + "\"");
    // A failed write is reported, and the message depends on whether the default session is
    // read-only.
    if (!doc_.files.WriteNotes(mac, NotesToStored(text))) {
        prompter_.Show(doc_.files.DefaultSessionReadOnly()
                           ? "The notes were not saved: another program owns the default session."
                           : "The notes were not saved: the notes file cannot be written.",
                       "Warning ...", platform::PromptIcon::Warning);
    }
    UpdateSelectionDisplay();
}

void CMainFrame::ShowLogViewer() {
    doc_.AppEvent("Launching Log File Viewer");
    // The open viewer is reused; WA_DeleteOnClose frees it when it closes.
    if (!logViewer_) {
        logViewer_ = new CLogViewDlg(doc_, this);
        logViewer_->setAttribute(Qt::WA_DeleteOnClose);
    }
    logViewer_->show();
    logViewer_->raise();
}

void CMainFrame::ShowLogSettings() {
    CLogSettingsDlg dialog(doc_, this);
    // Modal; the dialog's own accept writes the settings on OK.
    dialog.exec();
}

void CMainFrame::RunExitProcedure() {
    // The question is asked only on the first attempt; deferred retries skip it.
    if (doc_.settings.askOnExit1 && !exitDeferred_ &&
        prompter_.Ask(kExitQuestion, kExitTitle, platform::PromptIcon::Question,
                      platform::PromptButtons::YesNo) == platform::PromptAnswer::No) {
        return;
    }
    // While busy, the exit is retried by the timer every kDeferredExitMs through OnTimerTick.
    if (doc_.busy.IsSet()) {
        pollingTimer_.stop();
        exitDeferred_ = true;
        pollingTimer_.start(kDeferredExitMs);
        return;
    }
    pollingTimer_.stop();
    // The worker is joined before settings and window state are saved.
    JoinPollWorker();
    doc_.AppEvent("Exit to Windows");
    model::WindowState window;
    const QRect g = isMinimized() ? QRect() : geometry();
    // Minimized is saved as all -1 edges; otherwise Qt's inclusive bottom and right edges become
    // exclusive with +1.
    window.rect = isMinimized() ? model::WindowRect{-1, -1, -1, -1}
                                : model::WindowRect{g.top(), g.left(), g.bottom() + 1, g.right() + 1};
    for (int i = 0; i < kListColumns; ++i) {
        window.columns[static_cast<std::size_t>(i)] = list_->columnWidth(i);
    }
    doc_.console.SaveOnExit(window);
    // closing_ lets close() pass through closeEvent without running this procedure again.
    closing_ = true;
    close();
    // Posted after closing_ is set, so this frame's own handler ignores it.
    hub_.Post(kRestartDriverMessage, 0);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->accept();
        return;
    }
    // A window close is held back and sent through the exit procedure, which may ask, defer or
    // close.
    event->ignore();
    RunExitProcedure();
}

}  // namespace ks::shell
