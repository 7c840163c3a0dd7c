// The console's windows on a fixture session and a fake device link, offscreen.
#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>

#include "ansi_qt.h"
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
#include "model/session_lock.h"
#include "platform/settings_store.h"
#include "right_view.h"
#include "shell_fixture.h"
#include "splash_wnd.h"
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
    // The one prompt is the system's text for ENOENT; versionCalls at 0 shows the file check runs
    // before the link is asked its version, and no frame is made.
    ASSERT_EQ(prompter_.entries.size(), 1u);
    EXPECT_EQ(prompter_.entries[0].text, std::strerror(ENOENT));
    EXPECT_EQ(prompter_.entries[0].title, "Error ...");
    EXPECT_EQ(prompter_.entries[0].icon, platform::PromptIcon::Error);
    EXPECT_EQ(link_.versionCalls, 0);
    EXPECT_EQ(app_->Frame(), nullptr);
}

TEST_F(ShellTest, StartUpRefusesALibraryBelowVersion4BeforeLoadingAnything) {
    // The link reports version 3; the refusal comes before the log file is created or any session
    // entry is loaded.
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
    // The current folder starts at ROOT, so the list holds the three top-level devices and the
    // devices pane reads 3.
    EXPECT_EQ(Frame().CurrentFolder(), "ROOT");
    EXPECT_EQ(Column(0), QStringList({"Alpha", "Bravo", "Charlie"}));
    EXPECT_TRUE(Frame().PollingTimer().isActive());
    // 60000 ms: one poll a minute.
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
    // The frame width is read from the pane, so the expected width follows the style in use.
    const int frame = bar->Pane(kPaneMessages)->frameWidth();
    bar->SetPaneText(kPaneMessages, "Scanning ...", false);
    // "Scanning ..." has 12 characters: 6 × 12 = 72 pixels, plus both frame edges and the padding.
    EXPECT_EQ(bar->Pane(kPaneMessages)->width(), 6 * 12 + 2 * frame + kPanePadding);
    bar->SetPaneText(kPaneMessages, "", false);
    // Empty text still gets 1 pixel of content width.
    EXPECT_EQ(bar->Pane(kPaneMessages)->width(), 1 + 2 * frame + kPanePadding);
    // 30 characters fit whole; 31 are cut to 26 plus " ..." (30 again); ROOT shows as an empty
    // pane.
    EXPECT_EQ(CurrentFolderPaneText(std::string(30, 'f')), std::string(30, 'f'));
    EXPECT_EQ(CurrentFolderPaneText(std::string(31, 'f')), std::string(26, 'f') + " ...");
    EXPECT_EQ(CurrentFolderPaneText("ROOT"), "");
    EXPECT_EQ(bar->Pane(kPaneFolder)->toolTip(), "Current Folder");
}

TEST_F(ShellTest, ColumnsFitTheFontTheLastStretchesAndTheUsersWidthsComeBack) {
    WriteSetting("Ask For Confirmation On Exit 1", "0");
    ASSERT_TRUE(Start());
    Frame().resize(900, 600);
    QCoreApplication::processEvents();
    CRightView* list = Frame().List();
    QHeaderView* header = list->header();
    // No title and no cell of the fixture is cut (MAC addresses, models, software names).
    for (int c = 0; c < kListColumns - 1; ++c) {
        // sectionSizeHint covers the title, sizeHintForColumn the widest cell.
        EXPECT_GE(list->columnWidth(c), header->sectionSizeHint(c)) << kColumnSpecs[c].title;
        EXPECT_GE(list->columnWidth(c), static_cast<QAbstractItemView*>(list)->sizeHintForColumn(c))
            << kColumnSpecs[c].title;
    }
    // Room gained goes to the last column only.
    std::vector<int> before;
    for (int c = 0; c < kListColumns; ++c) {
        before.push_back(list->columnWidth(c));
    }
    Frame().resize(1300, 600);
    QCoreApplication::processEvents();
    for (int c = 0; c < kListColumns - 1; ++c) {
        EXPECT_EQ(list->columnWidth(c), before[static_cast<std::size_t>(c)]);
    }
    EXPECT_GT(list->columnWidth(kListColumns - 1), before.back());
    // The header fills the viewport exactly, so no horizontal scrolling is possible.
    EXPECT_EQ(header->length(), list->viewport()->width());
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    // The user's widths are saved at exit and win over the font's at the next start.
    const std::vector<int> own = {61, 72, 83, 94, 105};
    for (int c = 0; c < kListColumns - 1; ++c) {
        list->setColumnWidth(c, own[static_cast<std::size_t>(c)]);
    }
    Frame().RunExitProcedure();
    ASSERT_FALSE(Frame().isVisible());
    auto key = platform::SettingsKey::OpenOrCreate(model::kSettingsKeyPath);
    ASSERT_TRUE(key);
    // "Column 1" holds the second column's width, 72: the setting names count from 0.
    EXPECT_EQ(key->Read("Column 1").value_or(""), "72");
    ASSERT_TRUE(Start());
    for (int c = 0; c < kListColumns - 1; ++c) {
        EXPECT_EQ(Frame().List()->columnWidth(c), own[static_cast<std::size_t>(c)]);
    }
    // The last column saved at the wide window's width does not hold the list wider than a smaller one.
    Frame().resize(900, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(Frame().List()->horizontalScrollBar()->maximum(), 0);
}

TEST_F(ShellTest, HelpLineComesBackAfterAToolbarOrMenuHover) {
    ASSERT_TRUE(Start());
    CKSStatusBar* bar = Frame().StatusBar();
    EXPECT_EQ(bar->HelpText(), kHelpLine);
    const QString scanHelp = Frame().Action(kCmdScan)->statusTip();
    QWidget* button = Frame().ToolBar()->widgetForAction(Frame().Action(kCmdScan));
    ASSERT_NE(button, nullptr);
    // Enter and leave events sent straight to the button drive the hover without moving the
    // pointer.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(bar->HelpText(), scanHelp);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(bar->HelpText(), kHelpLine);

    QMenu* menu = Frame().DeviceMenu();
    menu->popup(Frame().geometry().center());
    // What the menu does while the pointer is on an item.
    Frame().Action(kCmdRefreshDevice)->showStatusText();
    EXPECT_EQ(bar->HelpText(), Frame().Action(kCmdRefreshDevice)->statusTip());
    // Closing the menu brings the general help line back.
    menu->hide();
    EXPECT_EQ(bar->HelpText(), kHelpLine);
}

TEST_F(ShellTest, LogViewerOpensFilledAndWrapsLongEntries) {
    ASSERT_TRUE(Start());
    // An entry as long as the viewer reads one (254 characters).
    Doc().log.LogEvent(false, "Long " + std::string(200, 'x'));
    Frame().Command(kCmdLogView);
    auto* viewer = Frame().findChild<CLogViewDlg*>();
    ASSERT_NE(viewer, nullptr);
    // The viewer is filled by the time its window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    const std::string text = viewer->Text().toStdString();
    EXPECT_NE(text.find("Application started"), std::string::npos) << text;
    EXPECT_NE(text.find("Launching Log File Viewer"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(200, 'x')), std::string::npos);
    auto* area = viewer->findChild<QPlainTextEdit*>("logText");
    ASSERT_NE(area, nullptr);
    // A maximum of 0 means the 205-character entry wraps instead of widening the text.
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
}

TEST(SplashWnd, TextsFitWithLargeFontsAndTheSplashSitsOverTheGivenWindow) {
    // At each pixel size, every text wrapped to its box's width (1000 pixels of height to spare)
    // must fit the box both ways.
    for (int pixels : {9, 13, 20}) {
        CSplashWnd splash;
        QFont font = splash.font();
        font.setPixelSize(pixels);
        splash.setFont(font);
        for (const CSplashWnd::TextPlace& place : splash.TextPlaces()) {
            const QRect needed = QFontMetrics(place.font)
                                     .boundingRect(QRect(0, 0, place.box.width(), 1000),
                                                   Qt::AlignLeft | Qt::TextWordWrap, place.text);
            EXPECT_LE(needed.width(), place.box.width()) << place.text.toStdString() << " at " << pixels;
            EXPECT_LE(needed.height(), place.box.height()) << place.text.toStdString() << " at " << pixels;
        }
    }
    auto* splash = new CSplashWnd;
    const QRect window(300, 200, 860, 640);
    splash->ShowOver(window, 50);
    // Centred on the given window, within 1 pixel for rounding.
    EXPECT_LE((splash->geometry().center() - window.center()).manhattanLength(), 1);
    QPointer<CSplashWnd> gone(splash);
    // The QPointer turns null once the splash object is deleted, which happens on its own within 5
    // s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 5000));
}

// The enabling rules, one row per (view, selection) and the commands each disables.
TEST(CommandEnabling, FollowsTheTableForEachViewAndSelection) {
    model::ConsoleSettings settings;
    // Only application slot 1 has a path, so in every row kCmdApp1 is expected disabled and
    // kCmdApp1 + 1 enabled.
    settings.apps[1].path = "/usr/bin/true";
    struct Row {
        ActiveView view;
        int selected;
        bool root;
        bool treeSelection;
        uint8_t security;
        std::vector<int> disabled;
    };
    // The ids every row with no device selected disables in addition to its own.
    const std::vector<int> deviceCommands = {1065,  32779, 32780, 32781, 32782, 32783, 32784,
                                             32785, 32802, 32803, 32806, 32817, 32818, 32819};
    // Appends a row's own ids to a copy of the shared list.
    auto with = [](std::vector<int> a, std::initializer_list<int> b) {
        a.insert(a.end(), b);
        return a;
    };
    // Each row: view, number of selected devices, whether the current folder is the top, whether
    // the tree has a selection, the security bits, and the ids expected disabled; the 0x08 row
    // differs from the one above it by 32784 and 32785 only.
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
        // Every id from 1012 to 32833 is checked: enabled exactly when it is not in the row's
        // list; the application ids are skipped here and checked after.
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
    // Enabling follows the active pane and selection only when UpdateCommandStates runs, so it is
    // called after each change.
    Frame().UpdateCommandStates();
    EXPECT_TRUE(Frame().Action(kCmdEditNotes)->isEnabled());
    EXPECT_TRUE(Frame().Action(kCmdRenameDevice)->isEnabled());
    EXPECT_FALSE(Frame().Action(kCmdReboot)->isEnabled());  // allowed, not built yet
    SelectRows({"Alpha", "Bravo"});
    Frame().UpdateCommandStates();
    EXPECT_FALSE(Frame().Action(kCmdEditNotes)->isEnabled());
    // With two selected, the notes pane shows no single device: the "NONE" picture and the hint
    // text.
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
    }
    // 0x00BBGGRR to RGB.
    EXPECT_EQ(CellColour("OFF-LINE", false), QColor(0x93, 0, 0));
    EXPECT_EQ(CellColour("Failed to reboot", false), QColor(0x93, 0, 0));
    // The second argument changes OFF-LINE's colour and removes ON-LINE's.
    EXPECT_EQ(CellColour("OFF-LINE", true), QColor(0xFF, 0xD7, 0));
    EXPECT_EQ(CellColour("Not available", false), QColor(0x8B, 0x8B, 0));
    EXPECT_EQ(CellColour("ON-LINE", false), QColor(0, 0x80, 0));
    EXPECT_EQ(CellColour("ON-LINE (TCP)", false), QColor(0, 0, 0xAA));
    EXPECT_EQ(CellColour("ON-LINE", true), std::nullopt);
    // A shared-address cell takes the OFF-LINE colour; software text takes none.
    EXPECT_EQ(CellColour("198.18.0.20 *", false), QColor(0x93, 0, 0));
    EXPECT_EQ(CellColour("Ravelink 3.07", false), std::nullopt);
    EXPECT_EQ(Frame().Tree()->palette().color(QPalette::Base), QColor(0xEF, 0xEF, 0xEF));
    // The point is (5, y) in the second row: at the left edge the tooltip is the row's number
    // counted from 1; at x 40 there is none.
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
    // The same column again reverses the order.
    Frame().SortBy(5);
    EXPECT_EQ(Column(0), QStringList({"Alpha", "Charlie", "Bravo"}));
    EXPECT_EQ(Frame().List()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    // Another column starts ascending.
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
    // Renaming Alpha to Bravo is refused and Alpha keeps its name.
    list->EndLabelEdit(list->topLevelItem(0), "Bravo");
    ASSERT_EQ(prompter_.entries.size(), 1u);
    EXPECT_EQ(prompter_.entries[0].text, kDuplicateNameText);
    EXPECT_EQ(prompter_.entries[0].title, "Duplicate Name");
    EXPECT_GE(Doc().model.IndexOfName("Alpha"), 0);

    // 120 characters are kept as typed without a prompt; 121 are cut to 120 plus " ..." with a
    // prompt.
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

TEST_F(ShellTest, LabelEditsCheckTheNameAsItWillBeStored) {
    ASSERT_TRUE(Start());
    CRightView* list = Frame().List();
    const std::string cut = std::string(120, 'y') + " ...";
    // Row 0 takes the cut name first, so the 130-character case below is cut to the same name and
    // meets it as a duplicate.
    list->EndLabelEdit(list->topLevelItem(0), QString(121, 'y'));
    ASSERT_GE(Doc().model.IndexOfName(cut), 0);
    struct Case {
        QString typed;
        std::string_view text;
    };
    const Case cases[] = {
        {QString(130, 'y'), kDuplicateNameText},  // cut, it is the name just given
        {"two\nlines", model::kNameControlCharText},
        {"tab\there", model::kNameControlCharText},
        {QString::fromUtf8("\xCE\xA9mega"), model::kNameCodePageText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        prompter_.entries.clear();
        // Each case renames row 1; each is refused, so row 1 keeps its name for the next.
        list->EndLabelEdit(list->topLevelItem(1), c.typed);
        ASSERT_EQ(prompter_.entries.size(), 1u);
        EXPECT_EQ(prompter_.entries[0].text, c.text);
    }
    // A name with a code-page byte shows as its character and is found again from the list.
    prompter_.entries.clear();
    // AnsiOf turns the shown text back into the stored bytes, so the model finds the row's entry.
    const int index = Doc().model.IndexOfName(AnsiOf(list->topLevelItem(1)->text(0)));
    ASSERT_GE(index, 0);
    // Typed as UTF-8 "Café", stored as the single byte 0xE9, accepted without a prompt.
    list->EndLabelEdit(list->topLevelItem(1), QString::fromUtf8("Caf\xC3\xA9"));
    EXPECT_TRUE(prompter_.entries.empty());
    EXPECT_EQ(Doc().model.Entry(index).name, "Caf\xE9");
    // After a refresh the row is found by its shown UTF-8 text, and a rename through it reaches
    // the same entry.
    list->Refresh();
    QList<QTreeWidgetItem*> shown = list->findItems(QString::fromUtf8("Caf\xC3\xA9"), Qt::MatchExactly);
    ASSERT_EQ(shown.size(), 1);
    list->EndLabelEdit(shown.front(), "Plain");
    EXPECT_EQ(Doc().model.Entry(index).name, "Plain");
}

TEST_F(ShellTest, FolderLabelEditRenamesAndRebuildsTheTree) {
    ASSERT_TRUE(Start());
    CLeftView* tree = Frame().Tree();
    // Plant cannot take the name of its own sub-folder.
    tree->EndLabelEdit(tree->topLevelItem(0), "Line 2");
    ASSERT_EQ(prompter_.entries.size(), 1u);
    EXPECT_EQ(prompter_.entries[0].title, "Duplicate Name");
    // 121 characters: a prompt, and the folder still takes the cut name.
    tree->EndLabelEdit(tree->topLevelItem(0), QString(121, 'F'));
    ASSERT_EQ(prompter_.entries.size(), 2u);
    EXPECT_EQ(prompter_.entries[1].title, "Folder Name Error ...");
    // The tree is rebuilt from the event loop, so the checks wait for it.
    QCoreApplication::processEvents();
    const std::string name = std::string(120, 'F') + " ...";
    EXPECT_EQ(Frame().CurrentFolder(), name);
    EXPECT_EQ(tree->topLevelItem(0)->text(0).toStdString(), name + " [1 of 2 online]");
    // The current folder follows the rename, so the list still shows Plant's two devices.
    EXPECT_EQ(Column(0), QStringList({"Mixer", "Press"}));
    // Only the trailing count is stripped; brackets inside the name stay.
    EXPECT_EQ(FolderNameOfLabel("My [x] folder [1 of 2 online]"), "My [x] folder");
}

TEST_F(ShellTest, DroppingTwoDevicesOnEmptyTreeSpaceMovesThemToTheTop) {
    ASSERT_TRUE(Start());
    CLeftView* tree = Frame().Tree();
    // Selecting Plant makes it current, so the list shows its two devices.
    tree->setCurrentItem(tree->topLevelItem(0));
    ASSERT_EQ(Column(0), QStringList({"Mixer", "Press"}));
    Frame().resize(900, 700);
    // Shown at a fixed size so the viewport has real height; 5 pixels above its bottom there is no
    // item.
    Frame().show();
    QMimeData mime;
    // The payload is the device names, one a line.
    mime.setData(kDevicesMime, QByteArray("Mixer\nPress"));
    const QPoint empty(10, tree->viewport()->height() - 5);
    ASSERT_EQ(tree->itemAt(empty), nullptr);
    // Enter, move and drop in order, as a real drag sends them; the drop counts only after the
    // enter is accepted.
    QDragEnterEvent enter(empty, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent move(empty, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &move);
    QDropEvent drop(QPointF(empty), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &drop);
    EXPECT_EQ(Doc().model.ParentOf("Mixer"), "ROOT");
    EXPECT_EQ(Doc().model.ParentOf("Press"), "ROOT");
    // Plant is left with no devices.
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Plant [0 of 0 online]");

    // A folder dropped into its own sub-folder stays.
    tree->DropFolder("Plant", tree->topLevelItem(0)->child(0));
    EXPECT_EQ(Doc().model.ParentOf("Plant"), "ROOT");
    // A folder dropped on no item goes to the top: now two top-level items.
    tree->DropFolder("Line 2", nullptr);
    EXPECT_EQ(tree->topLevelItemCount(), 2);
}

TEST(NotesText, LineBreaksAndTimeStamp) {
    // No notes give the hint; "Folder" gives an empty pane; "$<" is the stored line break.
    EXPECT_EQ(NotesPaneText(""), kNotesHint);
    EXPECT_EQ(NotesPaneText("Folder"), "");
    EXPECT_EQ(NotesPaneText("one$<two"), "one\ntwo");
    // CR LF and LF alike are stored as "$<".
    EXPECT_EQ(NotesToStored("one\r\ntwo\n"), "one$<two$<");
    const std::string stamped = AppendNotesTimestamp("check fan", 0);
    EXPECT_TRUE(std::regex_match(stamped, std::regex(R"(check fan\n\[\d\d/\d\d/\d\d, \d\d:\d\d:\d\d\]\n)")))
        << stamped;
    // No blank line is added when the text already ends with a newline.
    EXPECT_EQ(AppendNotesTimestamp("a\n", 0).find("\n\n"), std::string::npos);
}

TEST_F(ShellTest, LogViewerShowsEachFilter) {
    ASSERT_TRUE(Start());
    // One device event and one application event beside the start-up entries.
    Doc().log.LogEvent(true, "Device \"Press\" is OFF-LINE");
    Doc().log.LogEvent(false, "Polling ...");
    CLogViewDlg viewer(Doc());
    struct Case {
        bool device, app, skip;
        std::vector<std::string> present, absent;
    };
    // Each case: device box, application box, skip-polling box, then strings that must and must
    // not appear; with both kinds off only the filename line is left.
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
    // Logging off at start, so turning it on in the dialog writes the first expected line.
    WriteSetting("Enable Logging", "0");
    ASSERT_TRUE(Start());
    CLogSettingsDlg dialog(Doc());
    dialog.FillTree();
    ASSERT_EQ(dialog.Tree()->topLevelItemCount(), 4);  // Plant and the three devices at the top
    EXPECT_EQ(dialog.Tree()->topLevelItem(0)->text(0), "Plant [Folder]");
    // Checking a folder sets watch on its devices, Press among them.
    dialog.Tree()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(Doc().model.Entry(Doc().model.IndexOfName("Press")).watch, 1);
    dialog.enable->setChecked(true);
    // The events go to the new file, other.ksl, which is read below.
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
        // Each search starts at the last hit, so the lines must come in this order.
        const size_t at = text.find(line, previous);
        ASSERT_NE(at, std::string::npos) << line << " after the lines before it in\n" << text;
        previous = at;
    }
}

TEST_F(ShellTest, ExitWaitsForTheBusyFlagWithoutAskingTwice) {
    ASSERT_TRUE(Start());
    Frame().show();
    // While busy, exit is put off and the timer drops to 1000 ms to try again.
    Doc().busy.Set();
    prompter_.answers = {PromptAnswer::Yes};
    Frame().RunExitProcedure();
    EXPECT_TRUE(Frame().ExitDeferred());
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_EQ(Frame().PollingTimer().interval(), 1000);
    // Once clear, the exit finishes on its own without a second question.
    Doc().busy.Clear();
    QSignalSpy hub(&app_->Hub(), &QtMessageHub::Message);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Frame().isVisible(); }, 5000));
    EXPECT_EQ(prompter_.entries.size(), 1u);
    EXPECT_EQ(prompter_.entries[0].title, kExitTitle);
    // The session is saved, the exit logged and a restart-driver message posted for other
    // consoles.
    EXPECT_TRUE(std::filesystem::exists(Data() / "KSPDefSes.kss"));
    EXPECT_NE(LogText().find("Exit to Windows"), std::string::npos);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.count() > 0; }, 2000));
    EXPECT_EQ(hub.at(0).at(0).toString().toStdString(), kRestartDriverMessage);
}

// Another console owns the default session: this one shows it, says so in its title bar and never saves it,
// while Save Session As still writes elsewhere.
TEST_F(ShellTest, SecondConsoleKeepsTheDefaultSessionReadOnly) {
    const std::filesystem::path session = Data() / "KSPDefSes.kss";
    // Another console, pid 4321, holds the default session's lock before this one starts.
    auto other = model::SessionLock::Acquire(
        session, model::SessionOwner{"ksplus", 4321, model::SessionOwner::Kind::Console});
    ASSERT_TRUE(other.lock);
    // The session's bytes before start, compared with the file after exit.
    std::ifstream in(session, std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(Start());
    EXPECT_EQ(Frame().windowTitle(),
              "Kestrava Voro - default session read-only (in use by ksplus (pid 4321))");
    EXPECT_EQ(Column(0), QStringList({"Alpha", "Bravo", "Charlie"}));
    // Emptying the model would change the session file if exit saved it.
    Doc().model.Clear();
    EXPECT_TRUE(Doc().files.SaveSession(Doc().model, Data() / "Copy.kss", false));
    prompter_.answers = {PromptAnswer::Yes};
    Frame().RunExitProcedure();
    std::ifstream after(session, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), before);
    EXPECT_TRUE(std::filesystem::exists(Data() / "Copy.kss"));
}

TEST_F(ShellTest, ExitAnsweredNoKeepsTheConsoleRunning) {
    ASSERT_TRUE(Start());
    Frame().show();
    // With the answer No the window stays up and no exit is pending.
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
    // Two reset-status messages; once events are processed, the selected pane still shows the text
    // set after them.
    app_->Hub().Post(kResetStatusMessage, 191);
    app_->Hub().Post(kResetStatusMessage, 193);
    Frame().SetPaneText(kPaneSelected, "7");
    Frame().SetPaneText(kPaneMessages, "x");
    QCoreApplication::processEvents();
    EXPECT_EQ(Frame().StatusBar()->PaneText(kPaneSelected), "7");
}

}  // namespace
}  // namespace ks::shell
