// The poll worker's refresh on its way to the views, in a program of its own that runs under ThreadSanitizer.
// The main window is made and started as the program does but never shown: nothing is painted, so Qt Gui's
// own painting threads (Qt is not built for ThreadSanitizer) never run beside ours.
#include <QTest>
#include <QThread>
#include <QTreeWidgetItemIterator>
#include <memory>

#include "command_table.h"
#include "left_view.h"
#include "shell_fixture.h"
#include "status_bar.h"

namespace ks::shell {
namespace {

class PollRefreshTest : public testing::ShellTest {
  protected:
    void TearDown() override {
        unshown_.reset();
        ShellTest::TearDown();
    }
    bool StartUnshown() {
        app_ = std::make_unique<CKSPlusApp>(link_, fake_, libraryFile_, &prompter_, false);
        unshown_ =
            std::make_unique<CMainFrame>(app_->Doc(), prompter_, app_->Hub(),
                                         FrameOptions{.showSplash = false, .libraryFile = libraryFile_});
        frame_ = unshown_.get();
        return unshown_->Create();
    }
    QStringList TreeLabels() {
        QStringList out;
        for (QTreeWidgetItemIterator it(Frame().Tree()); *it; ++it) {
            out << (*it)->text(0);
        }
        return out;
    }

    std::unique_ptr<CMainFrame> unshown_;
};

// The worker changes the model and asks for a redraw; the views change on the GUI thread.
TEST_F(PollRefreshTest, RefreshAllReachesTheViewsThroughTheGuiThread) {
    ASSERT_TRUE(StartUnshown());
    ASSERT_FALSE(Frame().isVisible());
    const QStringList treeBefore = TreeLabels();
    fake_.sweep = {model::testing::Record("00:C0:4E:07:00:01", "198.18.0.11"),
                   model::testing::Record("00:C0:4E:07:00:02", "198.18.0.12"),
                   model::testing::Record("00:C0:4E:07:00:04", "198.18.0.21")};
    QThread* gui = QThread::currentThread();
    QThread* redrawThread = nullptr;
    QObject::connect(&Doc().observer, &QtConsoleObserver::Redraw, &Frame(),
                     [&] { redrawThread = QThread::currentThread(); });
    Frame().Command(kCmdRefreshAll);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Column(0).contains("Bravo") && Column(5).at(1) == "ON-LINE"; }, 10000));
    Frame().JoinPollWorker();
    QCoreApplication::processEvents();
    EXPECT_EQ(redrawThread, gui);
    EXPECT_EQ(Column(2).at(1), "198.18.0.21");
    EXPECT_NE(TreeLabels(), treeBefore);
    EXPECT_TRUE(TreeLabels().contains("Plant [2 of 2 online]")) << TreeLabels().join(" | ").toStdString();
    EXPECT_EQ(Frame().StatusBar()->PaneText(kPaneStatus), "Ready ");
    EXPECT_NE(LogText().find("User issued the \"Refresh All\" command"), std::string::npos);
    // While busy, Refresh All does nothing at all.
    Doc().busy.Set();
    Frame().SetPaneText(kPaneMessages, "");
    Frame().Command(kCmdRefreshAll);
    EXPECT_EQ(Frame().StatusBar()->PaneText(kPaneMessages), "");
    Doc().busy.Clear();
}

}  // namespace
}  // namespace ks::shell
