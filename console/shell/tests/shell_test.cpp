// The console's windows on a fixture session and a fake device link, offscreen.
#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>

#include "command_table.h"
#include "fake_link.h"
#include "ks_plus_app.h"
#include "ks_plus_doc.h"
#include "left_view.h"
#include "log_settings_dlg.h"
#include "log_view_dlg.h"
#include "main_frame.h"
#include "message_hub.h"
#include "model/log_viewer.h"
#include "platform/settings_store.h"
#include "right_view.h"
#include "shell_fixture.h"
#include "status_bar.h"
#include "top_view.h"
#include "view_text.h"

namespace ks::shell {
namespace {

using platform::PromptAnswer;
using testing::Device;
using testing::Folder;
using testing::ShellTest;

TEST_F(ShellTest, StartUpRefusesAMissingLibraryBeforeAskingItsVersion) {
    std::filesystem::remove(libraryFile_);
    EXPECT_FALSE(Start());
    ASSERT_EQ(prompter_.entries.size(), 1u);
    EXPECT_EQ(prompter_.entries[0].text, std::strerror(ENOENT));
    EXPECT_EQ(prompter_.entries[0].title, "Error ...");
    EXPECT_EQ(prompter_.entries[0].icon, platform::PromptIcon::Error);
    EXPECT_EQ(link_.versionCalls, 0);
    EXPECT_EQ(app_->Frame(), nullptr);
}

TEST_F(ShellTest, StartUpRefusesALibraryBelowVersion4BeforeLoadingAnything) {
    link_.version = 3;
    EXPECT_FALSE(Start());
    ASSERT_EQ(prompter_.entries.size(), 1u);
    EXPECT_EQ(prompter_.entries[0].text, kIncompatibleText);
    EXPECT_EQ(prompter_.entries[0].title, "Incompatibility Warning ...");
    EXPECT_FALSE(std::filesystem::exists(Data() / "KSPLog.ksl"));
    EXPECT_EQ(Doc().model.Count(), 0);
}

TEST_F(ShellTest, StartUpLoadsSettingsLogAndSessionThenArmsTheTimer) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(prompter_.entries.empty());
    EXPECT_EQ(Frame().windowTitle(), "Kestrava Voro");
    // The tree: "%s [%d of %d online]" from the folder counts.
    CLeftView* tree = Frame().Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Plant [1 of 2 online]");
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), "Line 2 [0 of 0 online]");
    EXPECT_EQ(Frame().CurrentFolder(), "ROOT");
    EXPECT_EQ(Column(0), QStringList({"Alpha", "Bravo", "Charlie"}));
    EXPECT_TRUE(Frame().PollingTimer().isActive());
    EXPECT_EQ(Frame().PollingTimer().interval(), 60000);
    const std::string log = LogText();
    EXPECT_NE(log.find("APP    \t  Application started"), std::string::npos) << log;
    EXPECT_EQ(Frame().StatusBar()->PaneText(kPaneDevices), "3");
    EXPECT_EQ(Frame().StatusBar()->PaneText(kPaneStatus), "Ready ");
    // The toolbar shows its labels: 56-pixel buttons.
    EXPECT_EQ(Frame().ToolBar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(Frame().ToolBar()->widgetForAction(Frame().Action(kCmdScan))->width(), 56);
}

TEST_F(ShellTest, StatusPaneWidthIsSixPixelsPerCharacterAndLongFoldersAreCut) {
    ASSERT_TRUE(Start());
    CKSStatusBar* bar = Frame().StatusBar();
    const int frame = bar->Pane(kPaneMessages)->frameWidth();
    bar->SetPaneText(kPaneMessages, "Scanning ...", false);
    EXPECT_EQ(bar->Pane(kPaneMessages)->width(), 6 * 12 + 2 * frame + kPanePadding);
    bar->SetPaneText(kPaneMessages, "", false);
    EXPECT_EQ(bar->Pane(kPaneMessages)->width(), 1 + 2 * frame + kPanePadding);
    EXPECT_EQ(CurrentFolderPaneText(std::string(30, 'f')), std::string(30, 'f'));
    EXPECT_EQ(CurrentFolderPaneText(std::string(31, 'f')), std::string(26, 'f') + " ...");
    EXPECT_EQ(CurrentFolderPaneText("ROOT"), "");
    EXPECT_EQ(bar->Pane(kPaneFolder)->toolTip(), "Current Folder");
}

// The enabling rules, one row per (view, selection) and the commands each disables.
TEST(CommandEnabling, FollowsTheTableForEachViewAndSelection) {
    model::ConsoleSettings settings;
    settings.apps[1].path = "/usr/bin/true";
    struct Row {
        ActiveView view;
        int selected;
        bool root;
        bool treeSelection;
        uint8_t security;
        std::vector<int> disabled;
    };
    const std::vector<int> deviceCommands = {1065,  32779, 32780, 32781, 32782, 32783, 32784,
                                             32785, 32802, 32803, 32806, 32817, 32818, 32819};
    auto with = [](std::vector<int> a, std::initializer_list<int> b) {
        a.insert(a.end(), b);
        return a;
    };
    const std::vector<Row> rows = {
        {ActiveView::List, 2, true, false, 0, {32775, 32776, 32777, 32778, 32779, 32783, 32817, 32819}},
        {ActiveView::List, 1, true, false, 0, {32775, 32776, 32777, 32778, 32818}},
        {ActiveView::List, 1, true, false, 0x08, {32775, 32776, 32777, 32778, 32818, 32784, 32785}},
        {ActiveView::List, 0, true, false, 0, with(deviceCommands, {32775, 32776, 32777, 32778})},
        {ActiveView::List, 0, false, false, 0, with(deviceCommands, {32775, 32776, 32777})},
        {ActiveView::Tree, 0, false, true, 0, with(deviceCommands, {32805})},
        {ActiveView::Tree, 0, true, false, 0, with(deviceCommands, {32805, 32776, 32777, 32778})},
        {ActiveView::Notes, 0, true, false, 0, with(deviceCommands, {32805, 32775, 32776, 32777, 32778})},
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        const EnableState state{row.view, row.selected, row.root, row.treeSelection, row.security};
        for (int id = 1012; id <= 32833; ++id) {
            if (id >= kCmdApp1 && id <= kCmdApp5) {
                continue;
            }
            const bool expected =
                std::find(row.disabled.begin(), row.disabled.end(), id) == row.disabled.end();
            EXPECT_EQ(RuleEnables(id, state, settings), expected) << "row " << r << " command " << id;
        }
        EXPECT_FALSE(RuleEnables(kCmdApp1, state, settings));
        EXPECT_TRUE(RuleEnables(kCmdApp1 + 1, state, settings));
    }
}

TEST_F(ShellTest, CommandsOfLaterWorkStayDisabledWhileTheRulesAllowThem) {
    ASSERT_TRUE(Start());
    Frame().SetActivePane(ActiveView::List);
    SelectRows({"Alpha"});
    Frame().UpdateCommandStates();
    EXPECT_TRUE(Frame().Action(kCmdEditNotes)->isEnabled());
    EXPECT_TRUE(Frame().Action(kCmdRenameDevice)->isEnabled());
    EXPECT_FALSE(Frame().Action(kCmdReboot)->isEnabled());  // allowed, not built yet
    SelectRows({"Alpha", "Bravo"});
    Frame().UpdateCommandStates();
    EXPECT_FALSE(Frame().Action(kCmdEditNotes)->isEnabled());
    EXPECT_EQ(Frame().StatusBar()->PaneText(kPaneSelected), "2");
    EXPECT_EQ(Frame().Notes()->PictureName(), "NONE");
    EXPECT_EQ(Frame().Notes()->NotesText().toStdString(), kNotesHint);
}

TEST_F(ShellTest, ListCellsShowNotAvailableSharedMarkerAndStatusColours) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(Column(2), QStringList({"198.18.0.20 *", "198.18.0.20 *", "Not available"}));
    EXPECT_EQ(Column(5), QStringList({"ON-LINE (TCP)", "OFF-LINE", "ON-LINE"}));
    CRightView* list = Frame().List();
    for (int c = 0; c < kListColumns; ++c) {
        EXPECT_EQ(list->headerItem()->text(c), kColumnSpecs[c].title);
        EXPECT_EQ(list->columnWidth(c), kColumnSpecs[c].width);
    }
    // 0x00BBGGRR to RGB.
    EXPECT_EQ(CellColour("OFF-LINE", false), QColor(0x93, 0, 0));
    EXPECT_EQ(CellColour("Failed to reboot", false), QColor(0x93, 0, 0));
    EXPECT_EQ(CellColour("OFF-LINE", true), QColor(0xFF, 0xD7, 0));
    EXPECT_EQ(CellColour("Not available", false), QColor(0x8B, 0x8B, 0));
    EXPECT_EQ(CellColour("ON-LINE", false), QColor(0, 0x80, 0));
    EXPECT_EQ(CellColour("ON-LINE (TCP)", false), QColor(0, 0, 0xAA));
    EXPECT_EQ(CellColour("ON-LINE", true), std::nullopt);
    EXPECT_EQ(CellColour("198.18.0.20 *", false), QColor(0x93, 0, 0));
    EXPECT_EQ(CellColour("Ravelink 3.07", false), std::nullopt);
    EXPECT_EQ(Frame().Tree()->palette().color(QPalette::Base), QColor(0xEF, 0xEF, 0xEF));
    EXPECT_EQ(list->ToolTipAt(list->visualItemRect(list->topLevelItem(1)).center() * 0 +
                              QPoint(5, list->visualItemRect(list->topLevelItem(1)).center().y())),
              "#2");
    EXPECT_EQ(list->ToolTipAt(QPoint(40, list->visualItemRect(list->topLevelItem(1)).center().y())), "");
}

TEST_F(ShellTest, SortingTheSameColumnTwiceReversesAndAnotherStartsAscending) {
    ASSERT_TRUE(Start());
    Frame().SortBy(5);
    EXPECT_EQ(Column(0), QStringList({"Bravo", "Charlie", "Alpha"}));  // codes 0, 1, 8
    EXPECT_EQ(Frame().List()->header()->sortIndicatorSection(), 5);
    EXPECT_EQ(Frame().List()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    Frame().SortBy(5);
    EXPECT_EQ(Column(0), QStringList({"Alpha", "Charlie", "Bravo"}));
    EXPECT_EQ(Frame().List()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    Frame().SortBy(4);
    EXPECT_EQ(Column(4), QStringList({"Ravelink 3.07", "Ravelink 3.09", "Ravelink 3.10"}));
    // Text order, byte by byte: "10.0.0.10" before "10.0.0.9".
    const std::vector<model::UIEntry> live = {Device("a", "ROOT", "", "10.0.0.9", 1),
                                              Device("b", "ROOT", "", "10.0.0.10", 1)};
    EXPECT_EQ(SortedDevices(live, "ROOT", 2, true).front().name, "b");
}

TEST_F(ShellTest, DeviceLabelEditsRefuseTakenNamesAndCutLongOnes) {
    ASSERT_TRUE(Start());
    CRightView* list = Frame().List();
    list->EndLabelEdit(list->topLevelItem(0), "Bravo");
    ASSERT_EQ(prompter_.entries.size(), 1u);
    EXPECT_EQ(prompter_.entries[0].text, kDuplicateNameText);
    EXPECT_EQ(prompter_.entries[0].title, "Duplicate Name");
    EXPECT_GE(Doc().model.IndexOfName("Alpha"), 0);

    const std::string exact(120, 'x');
    list->EndLabelEdit(list->topLevelItem(0), QString::fromStdString(exact));
    EXPECT_EQ(prompter_.entries.size(), 1u);
    EXPECT_GE(Doc().model.IndexOfName(exact), 0);

    list->EndLabelEdit(list->topLevelItem(0), QString::fromStdString(std::string(121, 'y')));
    ASSERT_EQ(prompter_.entries.size(), 2u);
    EXPECT_EQ(prompter_.entries[1].text, kNameTooLongText);
    EXPECT_EQ(prompter_.entries[1].title, "Device Name Error");
    EXPECT_GE(Doc().model.IndexOfName(std::string(120, 'y') + " ..."), 0);
    // The viewer reads 254 characters of an entry: the new name's start is enough.
    EXPECT_NE(LogText().find("Device \"" + exact + "\" renamed to \"yyyyyyyyyy"), std::string::npos);

    // No letter or digit: dropped without a word.
    list->EndLabelEdit(list->topLevelItem(1), "  -- ");
    EXPECT_EQ(prompter_.entries.size(), 2u);
}

TEST_F(ShellTest, FolderLabelEditRenamesAndRebuildsTheTree) {
    ASSERT_TRUE(Start());
    CLeftView* tree = Frame().Tree();
    tree->EndLabelEdit(tree->topLevelItem(0), "Line 2");
    ASSERT_EQ(prompter_.entries.size(), 1u);
    EXPECT_EQ(prompter_.entries[0].title, "Duplicate Name");
    tree->EndLabelEdit(tree->topLevelItem(0), QString(121, 'F'));
    ASSERT_EQ(prompter_.entries.size(), 2u);
    EXPECT_EQ(prompter_.entries[1].title, "Folder Name Error ...");
    QCoreApplication::processEvents();
    const std::string name = std::string(120, 'F') + " ...";
    EXPECT_EQ(Frame().CurrentFolder(), name);
    EXPECT_EQ(tree->topLevelItem(0)->text(0).toStdString(), name + " [1 of 2 online]");
    EXPECT_EQ(Column(0), QStringList({"Mixer", "Press"}));
    EXPECT_EQ(FolderNameOfLabel("My [x] folder [1 of 2 online]"), "My [x] folder");
}

TEST_F(ShellTest, DroppingTwoDevicesOnEmptyTreeSpaceMovesThemToTheTop) {
    ASSERT_TRUE(Start());
    CLeftView* tree = Frame().Tree();
    tree->setCurrentItem(tree->topLevelItem(0));
    ASSERT_EQ(Column(0), QStringList({"Mixer", "Press"}));
    Frame().resize(900, 700);
    Frame().show();
    QMimeData mime;
    mime.setData(kDevicesMime, QByteArray("Mixer\nPress"));
    const QPoint empty(10, tree->viewport()->height() - 5);
    ASSERT_EQ(tree->itemAt(empty), nullptr);
    QDragEnterEvent enter(empty, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent move(empty, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &move);
    QDropEvent drop(QPointF(empty), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &drop);
    EXPECT_EQ(Doc().model.ParentOf("Mixer"), "ROOT");
    EXPECT_EQ(Doc().model.ParentOf("Press"), "ROOT");
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Plant [0 of 0 online]");

    // A folder dropped into its own sub-folder stays.
    tree->DropFolder("Plant", tree->topLevelItem(0)->child(0));
    EXPECT_EQ(Doc().model.ParentOf("Plant"), "ROOT");
    tree->DropFolder("Line 2", nullptr);
    EXPECT_EQ(tree->topLevelItemCount(), 2);
}

TEST(NotesText, LineBreaksAndTimeStamp) {
    EXPECT_EQ(NotesPaneText(""), kNotesHint);
    EXPECT_EQ(NotesPaneText("Folder"), "");
    EXPECT_EQ(NotesPaneText("one$<two"), "one\ntwo");
    EXPECT_EQ(NotesToStored("one\r\ntwo\n"), "one$<two$<");
    const std::string stamped = AppendNotesTimestamp("check fan", 0);
    EXPECT_TRUE(std::regex_match(stamped, std::regex(R"(check fan\n\[\d\d/\d\d/\d\d, \d\d:\d\d:\d\d\]\n)")))
        << stamped;
    EXPECT_EQ(AppendNotesTimestamp("a\n", 0).find("\n\n"), std::string::npos);
}

TEST_F(ShellTest, LogViewerShowsEachFilter) {
    ASSERT_TRUE(Start());
    Doc().log.LogEvent(true, "Device \"Press\" is OFF-LINE");
    Doc().log.LogEvent(false, "Polling ...");
    CLogViewDlg viewer(Doc());
    struct Case {
        bool device, app, skip;
        std::vector<std::string> present, absent;
    };
    const std::vector<Case> cases = {
        {true, true, false, {"[Application & Device Events as of", "Application started", "OFF-LINE"}, {}},
        {false, true, false, {"[Application Events as of", "1\t", "Polling ..."}, {"OFF-LINE"}},
        {true, false, false, {"[Device Events as of", "1\t", "OFF-LINE"}, {"Application started"}},
        {true, true, true, {"Application started", "OFF-LINE"}, {"Polling ..."}},
        {false, false, false, {"[Log Filename: "}, {"as of", "APP", "DEVICE"}},
    };
    for (const Case& c : cases) {
        viewer.DeviceBox()->setChecked(c.device);
        viewer.AppBox()->setChecked(c.app);
        viewer.SkipPollingBox()->setChecked(c.skip);
        viewer.ViewLog();
        const std::string text = viewer.Text().toStdString();
        for (const std::string& p : c.present) {
            EXPECT_NE(text.find(p), std::string::npos) << p << " in\n" << text;
        }
        for (const std::string& a : c.absent) {
            EXPECT_EQ(text.find(a), std::string::npos) << a << " in\n" << text;
        }
    }
}

TEST_F(ShellTest, LogSettingsOkWritesItsEventsInOrder) {
    WriteSetting("Enable Logging", "0");
    ASSERT_TRUE(Start());
    CLogSettingsDlg dialog(Doc());
    dialog.FillTree();
    ASSERT_EQ(dialog.Tree()->topLevelItemCount(), 4);  // Plant and the three devices at the top
    EXPECT_EQ(dialog.Tree()->topLevelItem(0)->text(0), "Plant [Folder]");
    dialog.Tree()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(Doc().model.Entry(Doc().model.IndexOfName("Press")).watch, 1);
    dialog.enable->setChecked(true);
    dialog.file->setText(QString::fromStdString((Data() / "other.ksl").string()));
    dialog.app->setChecked(false);
    dialog.limit->setChecked(true);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Doc().settings.enableLogging, 1);
    const std::string text = model::BuildViewerText(Data() / "other.ksl", model::ViewerFilter{}, 0);
    size_t previous = 0;
    for (const char* line :
         {"User enabled event logging", "User selected not to log application-level events",
          "User changed the log filename", "User enabled size limitation on log file"}) {
        const size_t at = text.find(line, previous);
        ASSERT_NE(at, std::string::npos) << line << " after the lines before it in\n" << text;
        previous = at;
    }
}

TEST_F(ShellTest, ExitWaitsForTheBusyFlagWithoutAskingTwice) {
    ASSERT_TRUE(Start());
    Frame().show();
    Doc().busy.Set();
    prompter_.answers = {PromptAnswer::Yes};
    Frame().RunExitProcedure();
    EXPECT_TRUE(Frame().ExitDeferred());
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_EQ(Frame().PollingTimer().interval(), 1000);
    Doc().busy.Clear();
    QSignalSpy hub(&app_->Hub(), &QtMessageHub::Message);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Frame().isVisible(); }, 5000));
    EXPECT_EQ(prompter_.entries.size(), 1u);
    EXPECT_EQ(prompter_.entries[0].title, kExitTitle);
    EXPECT_TRUE(std::filesystem::exists(Data() / "KSPDefSes.kss"));
    EXPECT_NE(LogText().find("Exit to Windows"), std::string::npos);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.count() > 0; }, 2000));
    EXPECT_EQ(hub.at(0).at(0).toString().toStdString(), kRestartDriverMessage);
}

TEST_F(ShellTest, ExitAnsweredNoKeepsTheConsoleRunning) {
    ASSERT_TRUE(Start());
    Frame().show();
    prompter_.answers = {PromptAnswer::No};
    Frame().close();
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_FALSE(Frame().ExitDeferred());
}

TEST_F(ShellTest, LockAndUnlockMessagesDisableTheMainWindow) {
    ASSERT_TRUE(Start());
    app_->Hub().Post(kLockMessage);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Frame().isEnabled(); }, 2000));
    app_->Hub().Post(kUnlockMessage);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frame().isEnabled(); }, 2000));
    app_->Hub().Post(kResetStatusMessage, 191);
    app_->Hub().Post(kResetStatusMessage, 193);
    Frame().SetPaneText(kPaneSelected, "7");
    Frame().SetPaneText(kPaneMessages, "x");
    QCoreApplication::processEvents();
    EXPECT_EQ(Frame().StatusBar()->PaneText(kPaneSelected), "7");
}

}  // namespace
}  // namespace ks::shell
