// The summary report and the field selection dialog offscreen, on fixture data.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>

#include "config/field_selection.h"
#include "config/settings_keys.h"
#include "config/window_rules.h"
#include "connector_areas.h"
#include "device_dlg.h"
#include "device_windows.h"
#include "model/device_status.h"
#include "model/ui_struct.h"
#include "web/http_session.h"
#include "help_contexts.h"
#include "model/model_table.h"
#include "qt_environment.h"
#include "sl_config_dlg.h"
#include "summary_dlg.h"

namespace ks::config::ui {
namespace {

// A cell the dialog never filled has no item, so it reads as an empty string instead of
// dereferencing null.
std::string CellText(QTableWidget* report, int row, int column) {
    const QTableWidgetItem* item = report->item(row, column);
    return item ? item->text().toStdString() : std::string();
}

TEST(SummaryDlg, OneColumnPerPortFilledByTheWorker) {
    // Each key ends in its port, _01 or _02. The two ports get different values so each column
    // shows its own, and only port 2 has a 41 key.
    const std::vector<RecordItem> items{
        {"51_01", "0"}, {"52_01", "0"}, {"53_01", "0"}, {"54_01", "0"}, {"48_01", "1-byte"}, {"49_01", "0D"},
        {"51_02", "1"}, {"52_02", "1"}, {"53_02", "0"}, {"54_02", "0"}, {"41_02", "RS-485"}};
    // Two ports give three columns: the parameter names, then one column per port.
    CSummaryDlg dialog(items, 2);
    dialog.show();
    // A worker fills the report after show(), so the test waits up to 10 seconds for IsFilled
    // before reading any cell.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.IsFilled(); }, 10000));
    QTableWidget* report = dialog.Report();
    ASSERT_EQ(report->columnCount(), 3);
    EXPECT_EQ(report->horizontalHeaderItem(0)->text(), "Parameter's name");
    EXPECT_EQ(report->horizontalHeaderItem(2)->text(), "Port 2");
    ASSERT_EQ(report->rowCount(), kSummaryRowCount);
    EXPECT_EQ(CellText(report, 23, 0), "Connect On");
    // Port 1 has 51 to 54 all at "0" and reads "Never". Port 2, with 51_02 and 52_02 at "1",
    // expects a list that keeps its trailing ", ".
    EXPECT_EQ(CellText(report, 23, 1), "Never");
    EXPECT_EQ(CellText(report, 23, 2), "Always, Data, ");
    EXPECT_EQ(CellText(report, 16, 1), "Disabled");
    EXPECT_EQ(CellText(report, 7, 2), "RS-485");
    EXPECT_EQ(CellText(report, 7, 1), "");  // no item, empty cell
}

TEST(SLConfigDlg, TheViewFollowsTheSelectionRules) {
    const SettingsRecordSet records{"10,\"1.2.3.4\",11,\"255.0.0.0\"", "20,\"0.0.0.0\"", "80,\"102\"",
                                    "41_01,\"RS-232\",42_01,\"9600\",41_02,\"RS-422\",42_02,\"19200\"", ""};
    // The tree exists before the dialog; the dialog shows it and writes checks back into its
    // nodes, which CollectSelection reads later.
    FieldTree tree = BuildFieldTree(SelectionMode::Load, ConfigKind::WebSettings, 2, records);
    CSLConfigDlg dialog(tree);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle().toStdString(), kLoadSelectionTitle);

    FieldNode* clone1 = FindLeaf(tree, "40_01");
    FieldNode* clone2 = FindLeaf(tree, "40_02");
    ASSERT_TRUE(clone1 && clone2);
    // The checks go to the tree items as a click would, so the clone rule is applied by the dialog
    // reacting to the change, not by the test.
    dialog.ItemOf(*clone1)->setCheckState(0, Qt::Checked);
    dialog.ItemOf(*clone2)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(dialog.ItemOf(*clone1)->checkState(0), Qt::Unchecked);  // one cloned port at a time
    EXPECT_EQ(dialog.ItemOf(*clone2)->checkState(0), Qt::Checked);

    // Checking the root checks everything but the other "Clone Port" items.
    dialog.Tree()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    // The root's check reaches leaves such as 42_01, yet clone1 stays clear because clone2 is
    // still the chosen clone.
    EXPECT_EQ(dialog.ItemOf(*FindLeaf(tree, "42_01"))->checkState(0), Qt::Checked);
    EXPECT_EQ(dialog.ItemOf(*clone1)->checkState(0), Qt::Unchecked);
    // The selection is read from the nodes, not the widgets. 41_02 appears exactly once and 41_01
    // is left out.
    const ChangeList keys = CollectSelection(tree);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "41_01"), 0);  // port 2 is cloned
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "41_02"), 1);

    // The button is found by its object name; clicking it must accept the dialog.
    QTest::mouseClick(dialog.findChild<QPushButton*>("Done"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(ConnectorAreas, RightClickOffersHelpOnlyOnAConnector) {
    const model::ModelInfo* rack = model::FindModel("VRX-32P");
    ASSERT_NE(rack, nullptr);
    CKSStatic picture;
    picture.SetPicture(rack->largePicture);
    const ConnectorArea first = ConnectorAreasOf(rack->largePicture).front();
    // Both corners of the first area hit, so its bounds are inclusive on every side. Point (2,2)
    // lies outside every area.
    EXPECT_EQ(picture.ConnectorAt(QPoint(first.left, first.top)), kHelpSerialConnector);
    EXPECT_EQ(picture.ConnectorAt(QPoint(first.right, first.bottom)), kHelpSerialConnector);  // inclusive
    EXPECT_EQ(picture.ConnectorAt(QPoint(2, 2)), std::nullopt);
    EXPECT_EQ(ConnectorAreasOf(rack->largePicture).size(), 33u);  // 32 serial ports and the status light
    picture.SetPicture(0);                                        // the default picture has no areas
    EXPECT_EQ(picture.ConnectorAt(QPoint(first.left, first.top)), std::nullopt);
    // Every picture of the model table has its table.
    for (const model::ModelInfo& info : model::ModelTable()) {
        // Models without ports are skipped. Every other picture needs one area per port plus one;
        // for example, 32 ports give 33, as checked above.
        if (info.ports > 0) {
            EXPECT_EQ(ConnectorAreasOf(info.largePicture).size(), static_cast<std::size_t>(info.ports) + 1)
                << info.shortName;
        }
    }
}

// Answers every credential prompt with nullopt, so the session never gets credentials from this
// test.
class NoCredentials : public web::CredentialsProvider {
  public:
    std::optional<web::HttpCredentials> AskCredentials(const std::string&) override { return std::nullopt; }
};

TEST(CDeviceWindows, OneWindowPerDeviceAndClosingClearsTheMark) {
    model::CUIStruct model;
    model::UIEntry entry;
    entry.name = "boot";
    entry.model = "VRX-1P (5V)";
    entry.software = "BootLoader 1.04";  // no web settings: nothing is read
    entry.macAddress = "00:C0:4E:15:00:09";
    entry.ipAddress = "198.18.9.9";
    entry.parent = "ROOT";
    entry.status = model::kStatusOnLine;
    // The device must be in the model before a window can be opened by its name.
    ASSERT_TRUE(model.AddDevice(entry));
    NoCredentials credentials;
    web::CKSHttpSession http(credentials);
    // Only the model and HTTP session are given. The other fields are empty or null, so by the
    // context's rules nothing is broadcast, no picture is shown, Help does nothing and the default
    // selector and file dialogs apply.
    CDeviceWindows windows(DeviceWindowContext{.services = {.model = model, .http = http},
                                               .hub = nullptr,
                                               .picture = {},
                                               .openHelp = {},
                                               .runExchange = {},
                                               .selector = nullptr,
                                               .chooseFile = {}});
    // A name the model does not hold opens no window.
    EXPECT_EQ(windows.Open("nobody"), nullptr);
    CDeviceDlg* window = windows.Open("boot");
    ASSERT_NE(window, nullptr);
    // The new window is busy at first, so the test waits for it to settle before querying it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->IsBusy(); }, 10000));
    // A second Open for the same device returns the window already open, not a new one.
    EXPECT_EQ(windows.Open("boot"), window);
    EXPECT_EQ(window->Kind(), ConfigKind::NetworkOnly);
    window->close();
    // Removal after close is not immediate, so the test waits until the window list no longer
    // finds the device.
    ASSERT_TRUE(QTest::qWaitFor([&] { return windows.Find("boot") == nullptr; }, 10000));
    // The entry is read under the model's lock. A windowOpen of 0 shows that closing cleared the
    // device's mark.
    auto lock = model.Hold();
    EXPECT_EQ(model.Entry(model.IndexOfName("boot")).windowOpen, 0);
}

}  // namespace
}  // namespace ks::config::ui
