/*
 * Shows one port at a time out of an item list that holds the settings of every port. Each control
 * is built from a table, named by its two-character key code, tagged with its kind and kept in
 * controls_; an item's first two key characters select its control and PortOfKey gives its port.
 * ShowPort clears all controls and fills them from that port's items, and StorePort writes them
 * back into those items. A port switch, a record merge and a record build each store the shown
 * port first.
 */
#include "port_page.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "config/page_records.h"
#include "config/settings_keys.h"
#include "config/value_lists.h"
#include "help_contexts.h"
#include "platform/prompts.h"
#include "summary_dlg.h"
#include "widgets.h"

namespace ks::config::ui {
namespace {

// Kept as an int in each control's "kind" property, from which ShowPort and StorePort pick the
// widget class to cast to.
enum class Kind { List, Number, Hex, Check, Ip };

// How a control is cleared before a port is shown.
constexpr char kClearedNumber[] = "0";
constexpr char kClearedHex[] = "00";
constexpr char kClearedIp[] = "0.0.0.0";
constexpr int kHexWidth = 2;

// One control: its code is also its object name and its key in controls_; a check box shows its
// label as its own text.
struct PortControl {
    std::string_view code;
    Kind kind;
    const char* label;
};

// Table order is the display order, so 76-78 sit between DTR and EOL.
constexpr PortControl kSerial[] = {
    {"41", Kind::List, "Mode :"},
    {"42", Kind::List, "Baud Rate :"},
    {"43", Kind::List, "Parity :"},
    {"44", Kind::List, "Data Bits :"},
    {"45", Kind::List, "Stop Bits :"},
    {"46", Kind::List, "Flow Control :"},
    {"47", Kind::List, "DTR :"},
    {"76", Kind::List, "RTS :"},
    {"77", Kind::Number, "Pre RTS Hold Time (ms) :"},
    {"78", Kind::Number, "Post RTS Hold Time (ms) :"},
    {"48", Kind::List, "EOL :"},
    {"49", Kind::Hex, "(hex)"},
    {"4A", Kind::Hex, "(hex)"},
    {"4B", Kind::Number, "Input Timeout (ms) :"},
    {"74", Kind::Check, "Rx FIFO Disable :"},
    {"75", Kind::Check, "Tx Complete After Close :"},
};
constexpr PortControl kTcp[] = {
    {"4C", Kind::Check, "Enable :"},
    {"4D", Kind::Check, "Listen :"},
    {"4E", Kind::Number, "Port :"},
    {"4F", Kind::Ip, "Connect To :"},
    {"50", Kind::Number, "To Port :"},
    {"91", Kind::Number, "From Port :"},
    {"51", Kind::Check, "Always"},
    {"52", Kind::Check, "Data"},
    {"53", Kind::Check, "DSR"},
    {"54", Kind::Check, "CD"},
    {"55", Kind::Check, "Idle"},
    {"56", Kind::Check, "No DSR"},
    {"57", Kind::Check, "No CD"},
    {"58", Kind::Number, "Idle Timer :"},
    {"59", Kind::Check, "Telnet Com Port Control Option (RFC2217) "},
};
constexpr PortControl kUdpFlags[] = {
    {"5A", Kind::Check, "Enable Serial To Ethernet"},
    {"5B", Kind::Check, "Enable Ethernet To Serial"},
    {"5C", Kind::Check, "Enable Ethernet Receive From Any IP Address"},
};
// The eight UDP rows: target IP address, target port, source port.
constexpr std::string_view kUdpRows[][3] = {{"5D", "5E", "92"}, {"5F", "60", "93"}, {"61", "62", "94"},
                                            {"63", "64", "95"}, {"65", "66", "96"}, {"67", "68", "97"},
                                            {"69", "6A", "98"}, {"6B", "6C", "99"}};
constexpr PortControl kUdpListen{"6D", Kind::Number, "UDP Listen Port :"};
constexpr PortControl kClone{"40", Kind::Check, "Clone Port"};

// Each control registered by make carries this property.
Kind KindOf(const QWidget* control) {
    return static_cast<Kind>(control->property("kind").toInt());
}

}  // namespace

CPortSettingsPage::CPortSettingsPage(platform::Prompter* prompter, QWidget* parent)
    : CSettingsPage("Port Settings", "Port Settings Help", kHelpPortPage, kPortScrollHeight, parent),
      prompter_(prompter),
      portList_(new QComboBox(Body())),
      summaryButton_(new QPushButton("Summary", Body())),
      factory_(new QPushButton("Set Configuration for All Ports to Factory Default Settings", Body())) {
    // Creates the control for one table entry, names and tags it and registers it; emplace leaves
    // an existing entry in place if a code repeats.
    const auto make = [this](const PortControl& c) -> QWidget* {
        QWidget* w = nullptr;
        switch (c.kind) {
            case Kind::List:
                // The Mode list (41) gets its entries again from SetPortCount.
                w = DropList(Body(), ValueListOf(c.code));
                break;
            case Kind::Number:
                w = NumberEdit(Body());
                break;
            case Kind::Hex: {
                auto* edit = new QLineEdit(Body());
                edit->setMaxLength(kHexWidth);
                // Two required hex digits.
                edit->setInputMask("HH");
                w = edit;
                break;
            }
            case Kind::Check:
                w = new QCheckBox(c.kind == Kind::Check ? c.label : "", Body());
                break;
            case Kind::Ip:
                w = new CIpField(Body());
                break;
        }
        w->setObjectName(Q(c.code));
        w->setProperty("kind", static_cast<int>(c.kind));
        controls_.emplace(std::string(c.code), w);
        return w;
    };
    // Check boxes carry their own text and take a whole row; other controls get the label beside
    // them.
    const auto addRow = [&](QFormLayout* form, const PortControl& c) {
        QWidget* w = make(c);
        if (c.kind == Kind::Check) {
            form->addRow(w);
        } else {
            form->addRow(c.label, w);
        }
    };

    auto* layout = new QVBoxLayout(Body());
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Current Port    >>>>>", Body()));
    portList_->setObjectName("CurrentPort");
    top->addWidget(portList_);
    top->addWidget(summaryButton_);
    top->addStretch();
    layout->addLayout(top);

    layout->addWidget(new QLabel("<< Serial Configuration >>", Body()));
    auto* serial = new QFormLayout;
    for (const PortControl& c : kSerial) {
        addRow(serial, c);
    }
    layout->addLayout(serial);

    layout->addWidget(new QLabel("<< TCP Connection Configuration >>", Body()));
    auto* tcp = new QFormLayout;
    auto* connectOn = new QHBoxLayout;
    auto* disconnectOn = new QHBoxLayout;
    for (const PortControl& c : kTcp) {
        // Codes compare as strings: in the table's order, 51-54 go to the Connect On row and 55-57
        // to the Disconnect On row. Both rows are added when 57 is reached, so they sit after From
        // Port (91) and before Idle Timer (58).
        if (c.code >= "51" && c.code <= "54") {
            connectOn->addWidget(make(c));
        } else if (c.code >= "55" && c.code <= "57") {
            disconnectOn->addWidget(make(c));
            if (c.code == "57") {
                tcp->addRow("Connect On :", connectOn);
                tcp->addRow("Disconnect On :", disconnectOn);
            }
        } else {
            addRow(tcp, c);
        }
    }
    layout->addLayout(tcp);

    layout->addWidget(new QLabel("<< UDP Connection Configuration >>", Body()));
    auto* udp = new QFormLayout;
    for (const PortControl& c : kUdpFlags) {
        addRow(udp, c);
    }
    for (const auto& row : kUdpRows) {
        auto* line = new QHBoxLayout;
        // The UDP rows have no labels of their own; the row label names the three columns.
        line->addWidget(make({row[0], Kind::Ip, ""}));
        line->addWidget(make({row[1], Kind::Number, ""}));
        line->addWidget(make({row[2], Kind::Number, ""}));
        udp->addRow("Target IP / Port / Source Port :", line);
    }
    addRow(udp, kUdpListen);
    addRow(udp, kClone);
    layout->addLayout(udp);
    layout->addWidget(factory_);
    layout->addStretch();

    // Needs the Mode control (41) to exist, so it runs after all controls are made; the full count
    // stands until the model's count is set.
    SetPortCount(kMaxPorts);
    // The list index is zero-based, while ports start at 1.
    connect(portList_, &QComboBox::activated, this, [this](int index) { SetCurrentPort(index + 1); });
    summaryButton_->setObjectName("Summary");
    connect(summaryButton_, &QPushButton::clicked, this, &CPortSettingsPage::OpenSummary);
    connect(factory_, &QPushButton::clicked, this, [this] {
        // Without a prompter nothing is asked and no signal is sent.
        if (prompter_ &&
            prompter_->Ask(kFactoryDefaultQuestion, kFactoryDefaultTitle, platform::PromptIcon::Warning,
                           platform::PromptButtons::YesNo) == platform::PromptAnswer::Yes) {
            emit RestorePortDefaults();
        }
    });
}

// The transparent comparator lets a string_view look-up run without building a std::string; an
// unknown code gives nullptr.
QWidget* CPortSettingsPage::Control(std::string_view code) const {
    const auto it = controls_.find(code);
    return it == controls_.end() ? nullptr : it->second;
}

void CPortSettingsPage::SetPortCount(int count) {
    // For example, a count of 0 becomes 1. The Mode list's entries depend on the count and stay
    // unselected until a port is shown. A current port past the new count drops to the last one,
    // so port 5 with 4 ports gives 4.
    portCount_ = std::clamp(count, 1, kMaxPorts);
    portList_->clear();
    for (int n = 1; n <= portCount_; ++n) {
        portList_->addItem(QString("Port %1").arg(n));
    }
    auto* mode = static_cast<QComboBox*>(Control("41"));
    mode->clear();
    for (std::string_view entry : ModeListForPortCount(portCount_)) {
        mode->addItem(Q(entry));
    }
    mode->setCurrentIndex(-1);
    current_ = std::min(current_, portCount_);
    portList_->setCurrentIndex(current_ - 1);
}

void CPortSettingsPage::SetHasSecurityRecord(bool has) {
    hasSecurity_ = has;
    factory_->setVisible(has);
}

// Replaces the item list without storing the shown port, so its edits are dropped, and starts
// again at port 1.
void CPortSettingsPage::Reset(const std::string& record) {
    items_ = SplitRecord(record);
    current_ = 1;
    portList_->setCurrentIndex(0);
    ShowPort(current_);
}

// Reloads the items from the stored record but keeps the shown port.
void CPortSettingsPage::ShowStored() {
    const int port = current_;
    items_ = SplitRecord(StoredRecord());
    current_ = port;
    ShowPort(current_);
}

void CPortSettingsPage::ShowRecord(const std::string& record) {
    // The shown port's edits go into the items first, or ShowPort below would overwrite them.
    StorePort(current_);
    // A key already in the list takes the new value, a new key is appended, and keys missing from
    // the record keep their values: items A, B merged with B, C give A unchanged, B updated and C
    // added.
    for (RecordItem& incoming : SplitRecord(record)) {
        const auto it = std::find_if(items_.begin(), items_.end(),
                                     [&](const RecordItem& item) { return item.key == incoming.key; });
        if (it != items_.end()) {
            it->value = std::move(incoming.value);
        } else {
            items_.push_back(std::move(incoming));
        }
    }
    ShowPort(current_);
}

void CPortSettingsPage::UpdateEnabling() {
    CSettingsPage::UpdateEnabling();
    const std::string& record = StoredRecord();
    // RTS is editable only when the stored record holds a ',76_' item, and the hold times only
    // when it holds both ',77_' and ',78_'.
    Control("76")->setEnabled(record.find(",76_") != std::string::npos);
    const bool holdTimes =
        record.find(",77_") != std::string::npos && record.find(",78_") != std::string::npos;
    Control("77")->setEnabled(holdTimes);
    Control("78")->setEnabled(holdTimes);
}

void CPortSettingsPage::ShowPort(int port) {
    // Clearing every control first keeps a value of the previously shown port from staying where
    // this port has no item.
    for (const auto& [code, control] : controls_) {
        switch (KindOf(control)) {
            case Kind::List:
                static_cast<QComboBox*>(control)->setCurrentIndex(-1);
                break;
            case Kind::Number:
                static_cast<QLineEdit*>(control)->setText(kClearedNumber);
                break;
            case Kind::Hex:
                static_cast<QLineEdit*>(control)->setText(kClearedHex);
                break;
            case Kind::Check:
                static_cast<QCheckBox*>(control)->setChecked(false);
                break;
            case Kind::Ip:
                static_cast<QLineEdit*>(control)->setText(kClearedIp);
                break;
        }
    }
    for (const RecordItem& item : items_) {
        if (PortOfKey(item.key) != port) {
            continue;
        }
        // The first two key characters are the control code; keys with no control are skipped.
        QWidget* control = Control(std::string_view(item.key).substr(0, 2));
        if (!control) {
            continue;
        }
        switch (KindOf(control)) {
            case Kind::List:
                SelectValue(static_cast<QComboBox*>(control), item.value);
                break;
            case Kind::Check:
                SetFlag(static_cast<QCheckBox*>(control), item.value);
                break;
            // Number, Hex and Ip controls are all line edits.
            default:
                static_cast<QLineEdit*>(control)->setText(Q(item.value));
                break;
        }
    }
}

void CPortSettingsPage::StorePort(int port) {
    // Only the port's existing items are updated; a control with no item for this port adds
    // nothing, so its edits do not reach the record.
    for (RecordItem& item : items_) {
        if (PortOfKey(item.key) != port) {
            continue;
        }
        const QWidget* control = Control(std::string_view(item.key).substr(0, 2));
        if (!control) {
            continue;
        }
        switch (KindOf(control)) {
            case Kind::List:
                item.value = SelectedValue(static_cast<const QComboBox*>(control));
                break;
            case Kind::Check:
                item.value = Flag(static_cast<const QCheckBox*>(control));
                break;
            default:
                item.value = S(static_cast<const QLineEdit*>(control)->text());
                break;
        }
    }
}

void CPortSettingsPage::SetCurrentPort(int port) {
    // Clamped before storing, so an out-of-range request still stores the shown port and then
    // shows port 1 or the last one.
    port = std::clamp(port, 1, portCount_);
    StorePort(current_);
    current_ = port;
    portList_->setCurrentIndex(port - 1);
    ShowPort(port);
}

std::string CPortSettingsPage::BuildRecord() {
    StorePort(current_);
    // Clone Port is read from the shown port's check box; the cloning runs on a copy, so items_
    // keeps each port's own values.
    if (!static_cast<QCheckBox*>(Control(kClone.code))->isChecked()) {
        return BuildPortRecord(items_);
    }
    std::vector<RecordItem> cloned = items_;
    ClonePortValues(cloned, current_);
    return BuildPortRecord(cloned);
}

void CPortSettingsPage::OpenSummary() {
    // The dialog is given items_ as last stored, and each click opens another one; it is deleted
    // on close, which leaves summary_ null through the QPointer.
    auto* dialog = new CSummaryDlg(items_, portCount_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    summary_ = dialog;
    dialog->show();
}

}  // namespace ks::config::ui
