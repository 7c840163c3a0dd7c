// The compatibility dialog of kscompat, offscreen: its texts, and that only a click on OK goes on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "compat_answer.h"
#include "compat_dialog.h"
#include "compat_texts.h"

// Sanitizer builds: fontconfig keeps its configuration until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    // The pattern tells LeakSanitizer to ignore allocations that fontconfig still holds at exit.
    return "leak:libfontconfig\n";
}

namespace {

using kscompat::CompatDialog;
namespace lib = ks::lib;

class CompatDialogTest : public ::testing::Test {
  protected:
    // The variable is set before the QApplication exists so the offscreen platform is chosen, and
    // overwrite 0 keeps a value the caller already set. argc and argv are static because
    // QApplication needs them to stay valid for its whole lifetime.
    static void SetUpTestSuite() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "kscompat_dialog_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }

    void SetUp() override {
        dialog_ = std::make_unique<CompatDialog>();
        // open() shows the dialog without blocking; waiting until the window is exposed lets later
        // key and mouse events reach it.
        dialog_->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    }

    static inline QApplication* app_ = nullptr;
    std::unique_ptr<CompatDialog> dialog_;
};

TEST_F(CompatDialogTest, ShowsTheWarningTexts) {
    EXPECT_EQ(dialog_->windowTitle(), "Ravelink Compatibility Warning");
    QStringList texts;
    // Texts are gathered from every QLabel child, so the test does not depend on the labels'
    // layout order.
    for (const QLabel* label : dialog_->findChildren<QLabel*>()) {
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains("WARNING"));
    for (const char* paragraph : kscompat::kParagraphs) {
        EXPECT_TRUE(texts.contains(paragraph)) << paragraph;
    }
    EXPECT_EQ(dialog_->neverShowBox()->text(), "Never show this message again");
    EXPECT_FALSE(dialog_->neverShowBox()->isChecked());
    EXPECT_EQ(dialog_->okButton()->text(), "OK");
    EXPECT_EQ(dialog_->cancelButton()->text(), "Cancel");
}

TEST_F(CompatDialogTest, EnterAndEscapeAreCancelWhereverTheFocusIs) {
    struct Case {
        const char* name;
        QWidget* focus;
        Qt::Key key;
    };
    // The box is checked first to show that even a checked box does not turn Enter or Escape into
    // OK.
    dialog_->neverShowBox()->setChecked(true);
    for (const Case& c : {Case{"Enter on OK", dialog_->okButton(), Qt::Key_Return},
                          Case{"keypad Enter on the box", dialog_->neverShowBox(), Qt::Key_Enter},
                          Case{"Escape on OK", dialog_->okButton(), Qt::Key_Escape}}) {
        SCOPED_TRACE(c.name);
        // Each key closes the dialog, so it is reopened for every case.
        dialog_->open();
        c.focus->setFocus();
        QTest::keyClick(c.focus, c.key);
        EXPECT_FALSE(dialog_->isVisible());
        EXPECT_EQ(dialog_->Answer(), lib::kCompatAnswerCancel);
    }
}

TEST_F(CompatDialogTest, OkAnswersWithTheBoxState) {
    QTest::mouseClick(dialog_->okButton(), Qt::LeftButton);
    EXPECT_EQ(dialog_->Answer(), lib::kCompatAnswerOk);

    dialog_->open();
    dialog_->neverShowBox()->setFocus();
    // Space on the focused box toggles it as a user would before OK is clicked.
    QTest::keyClick(dialog_->neverShowBox(), Qt::Key_Space);
    ASSERT_TRUE(dialog_->neverShowBox()->isChecked());
    QTest::mouseClick(dialog_->okButton(), Qt::LeftButton);
    EXPECT_EQ(dialog_->Answer(), lib::kCompatAnswerOkNeverAgain);

    // The box counts only with OK.
    dialog_->open();
    QTest::mouseClick(dialog_->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(dialog_->Answer(), lib::kCompatAnswerCancel);
}

}  // namespace
