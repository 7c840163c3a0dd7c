// The field-selection tree: its shape in save and load mode, the check rules and the collected keys.
#include "config/field_selection.h"

#include <gtest/gtest.h>

#include <functional>

namespace ks::config {
namespace {

// Returns the first direct child whose display text matches exactly, or nullptr when there is
// none. Tests that expect a section to be absent compare the result against nullptr.
const FieldNode* Child(const FieldNode& node, std::string_view text) {
    for (const FieldNode& child : node.children) {
        if (child.text == text) {
            return &child;
        }
    }
    return nullptr;
}

// Unlike Child, this throws when the text is missing, so a wrong name stops the test instead of
// yielding an unusable reference. SetChecked needs a mutable node, which is why this variant
// exists.
FieldNode& MutableChild(FieldNode& node, std::string_view text) {
    for (FieldNode& child : node.children) {
        if (child.text == text) {
            return child;
        }
    }
    throw std::runtime_error("no child " + std::string(text));
}

// Keeps the children's order, so comparing with an expected vector checks both which sections
// exist and the order they are shown in.
std::vector<std::string> Texts(const FieldNode& node) {
    std::vector<std::string> texts;
    for (const FieldNode& child : node.children) {
        texts.push_back(child.text);
    }
    return texts;
}

// Counts as leaves whatever IsLeaf reports and sums over branches. A branch holding three leaves
// counts 3, and the branch itself adds nothing.
int CountLeaves(const FieldNode& node) {
    if (node.IsLeaf()) {
        return 1;
    }
    int count = 0;
    for (const FieldNode& child : node.children) {
        count += CountLeaves(child);
    }
    return count;
}

// Five records, one per group in order: network, email, RFC1006, port, security. Each record
// alternates a code with its quoted value. Port keys exist only for ports 01 and 02, RFC1006
// connections only for 01, and security stops at A3.
const SettingsRecordSet kDevice = {
    R"(10,"1.2.3.4",11,"255.0.0.0",12,"1.2.3.1",13,"60",14,"10",15,"5")",
    R"(20,"1.2.3.9",21,"h",22,"r",23,"s",24,"1")",
    R"(80,"102",81_01,"T",82_01,"1.1.1.1",83_01,"102",84_01,"U")",
    R"(41_01,"RS-232",42_01,"9600",4E_01,"4001",41_02,"RS-422",42_02,"19200",4E_02,"4002")",
    R"(A0,"1",A1,"0",A2,"0",A3,"1")",
};

// With port count 2, save mode offers every item of each group, not just those in the records. For
// example, the email record holds only 20–24, yet the 4 server and 15 message items all appear.
TEST(FieldTree, SaveModeOffersEverythingOfTheKind) {
    const FieldTree tree = BuildFieldTree(SelectionMode::Save, ConfigKind::WebSettings, 2, kDevice);
    EXPECT_EQ(tree.title, "Save Configuration ...");
    EXPECT_EQ(tree.prompt, "Please select the fields you want to save.");
    EXPECT_EQ(tree.root.text, "All");
    EXPECT_EQ(Texts(tree.root),
              (std::vector<std::string>{"Network Settings", "Email Settings", "RFC1006 Settings",
                                        "Port Settings", "Security Settings"}));
    EXPECT_EQ(
        Texts(*Child(tree.root, "Network Settings")),
        (std::vector<std::string>{"IP Address", "Subnet Mask", "Default Gateway", "TCP Keepalive Timeout",
                                  "Rx Polling Interval", "Bootloader Timeout"}));
    const FieldNode& email = *Child(tree.root, "Email Settings");
    // The 4 items are codes 20–23, and the 15 items are 24 through 32 in table order.
    EXPECT_EQ(Child(email, "Server Configuration")->children.size(), 4u);
    EXPECT_EQ(Child(email, "Message Configuration")->children.size(), 15u);
    const FieldNode& rfc = *Child(tree.root, "RFC1006 Settings");
    EXPECT_EQ(Texts(rfc), (std::vector<std::string>{"TCP Port Number", "Port 01", "Port 02"}));
    // The device record carries only connection 01, yet Port 02 is offered. Save mode therefore
    // sizes RFC1006 connections from the port count, and each connection's first item is its Local
    // TSAP key with the two-digit suffix.
    EXPECT_EQ(Child(rfc, "Port 02")->children[0].key, "81_02");
    const FieldNode& port2 = *Child(*Child(tree.root, "Port Settings"), "Port 02");
    EXPECT_EQ(Texts(port2),
              (std::vector<std::string>{"Clone Port", "Serial Configuration", "TCP Connection Configuration",
                                        "UDP Connection Configuration"}));
    // 16 is the table span from Mode (41) to Tx Complete After Close (75), including the RTS rows
    // 76–78 and 74.
    EXPECT_EQ(Child(port2, "Serial Configuration")->children.size(), 16u);
    EXPECT_EQ(Child(port2, "TCP Connection Configuration")->children.size(), 15u);
    // 28 covers 5A–5C plus eight address/target/source triples plus the listen port: 3 + 24 + 1.
    EXPECT_EQ(Child(port2, "UDP Connection Configuration")->children.size(), 28u);
    // The UDP list stops at 6D, the last writable port row, so the status rows 6E–73 are never
    // offered.
    EXPECT_EQ(Child(port2, "UDP Connection Configuration")->children.back().key, "6D_02");
    EXPECT_EQ(Texts(*Child(tree.root, "Security Settings")),
              (std::vector<std::string>{"Enable Telnet/ssh", "Enable SNMP", "Enable Secure Data Mode",
                                        "Enable Secure Config Mode"}));
}

TEST(FieldTree, SaveModeLeavesOutWhatTheDeviceLacks) {
    // Only the first four records are kept, so there is no security record, and the Security
    // Settings section must vanish entirely.
    SettingsRecordSet records(kDevice.begin(), kDevice.begin() + 4);
    records[0] = R"(10,"1.2.3.4",11,"255.0.0.0",12,"1.2.3.1",13,"60",14,"10")";
    const FieldTree tree = BuildFieldTree(SelectionMode::Save, ConfigKind::WebSettings, 1, records);
    // The rewritten network record drops code 15, so that one item is left out while the other
    // five stay.
    EXPECT_EQ(Child(tree.root, "Network Settings")->children.size(), 5u)
        << "no Bootloader Timeout without 15";
    EXPECT_EQ(Child(tree.root, "Security Settings"), nullptr);

    // NetworkOnly with no records still yields a fixed three-item network section.
    const FieldTree network = BuildFieldTree(SelectionMode::Save, ConfigKind::NetworkOnly, 8, {});
    EXPECT_EQ(Texts(network.root), std::vector<std::string>{"Network Settings"});
    EXPECT_EQ(Child(network.root, "Network Settings")->children.size(), 3u);

    // For the protocol kind, the second record holds bracketed group text. In save mode the
    // section itself carries the key made of "QN," and its display text.
    const FieldTree protocol = BuildFieldTree(SelectionMode::Save, ConfigKind::Protocol, 8, {"", "[A],x=1"});
    EXPECT_EQ(Texts(protocol.root), (std::vector<std::string>{"Network Settings", "Protocol Settings"}));
    EXPECT_EQ(Child(protocol.root, "Protocol Settings")->key, "QN,Protocol Settings");
}

// Each file record ends in a trailing comma, and the email record is empty, so Email Settings is
// not listed. Security shows A4 even though the device table in kDevice lacks it, because load
// mode follows the file's keys.
TEST(FieldTree, LoadModeListsOnlyWhatTheFileHolds) {
    const SettingsRecordSet file = {R"(10,"1.2.3.4",13,"60",)", R"()", R"(80,"102",81_02,"T",)",
                                    R"(41_02,"RS-232",42_02,"9600",)", R"(A0,"1",A4,"1",)"};
    const FieldTree tree = BuildFieldTree(SelectionMode::Load, ConfigKind::WebSettings, 4, file);
    EXPECT_EQ(tree.title, "Load Configuration ...");
    EXPECT_EQ(tree.prompt, "Please select the fields you want to Load.");
    EXPECT_EQ(Texts(tree.root), (std::vector<std::string>{"Network Settings", "RFC1006 Settings",
                                                          "Port Settings", "Security Settings"}));
    EXPECT_EQ(Texts(*Child(tree.root, "Network Settings")),
              (std::vector<std::string>{"IP Address", "TCP Keepalive Timeout"}));
    EXPECT_EQ(Texts(*Child(tree.root, "RFC1006 Settings")),
              (std::vector<std::string>{"TCP Port Number", "Port 02"}));
    const FieldNode& ports = *Child(tree.root, "Port Settings");
    // Only _02 keys occur in the port record, so Port 02 is the sole port, even with port count 4.
    EXPECT_EQ(Texts(ports), std::vector<std::string>{"Port 02"});
    EXPECT_EQ(Texts(ports.children[0]), (std::vector<std::string>{"Clone Port", "Serial Configuration"}));
    // The file has no 40_02 key, yet Clone Port is listed and flagged, so load mode adds it to
    // every listed port.
    EXPECT_TRUE(ports.children[0].children[0].clonePort);
    EXPECT_EQ(Texts(*Child(tree.root, "Security Settings")),
              (std::vector<std::string>{"Enable Telnet/ssh", "Enable Monitoring Secure Data via Telnet"}));

    const FieldTree protocol =
        BuildFieldTree(SelectionMode::Load, ConfigKind::Protocol, 4, {"", "[MODBUS],a=1,[GEN ERAL],b=2,"});
    const FieldNode& groups = *Child(protocol.root, "Protocol Settings");
    // Group names come from the bracketed text with inner spaces kept. The names keep their file
    // order, and each key is prefixed with "QN,".
    EXPECT_EQ(Texts(groups), (std::vector<std::string>{"MODBUS", "GEN ERAL"}));
    EXPECT_EQ(groups.children[1].key, "QN,GEN ERAL");
}

TEST(FieldTree, CheckingFollowsTheRules) {
    FieldTree tree = BuildFieldTree(SelectionMode::Save, ConfigKind::WebSettings, 4, kDevice);
    FieldNode& ports = MutableChild(tree.root, "Port Settings");

    // Checking a branch checks all below it except the Clone Port items.
    SetChecked(tree, tree.root, true);
    ChangeList all = CollectSelection(tree);
    // Port count 4 yields four Clone Port leaves, which checking the root skips. That is why the
    // collected keys number the leaf count minus 4.
    EXPECT_EQ(static_cast<int>(all.size()), CountLeaves(tree.root) - 4);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& k) { return k.starts_with("40"); }),
              0);

    // Unchecking unchecks everything below.
    SetChecked(tree, ports, false);
    for (const std::string& key : CollectSelection(tree)) {
        EXPECT_NE(key[0], '4') << key;
    }

    // One Clone Port at a time.
    SetChecked(tree, *FindLeaf(tree, "40_01"), true);
    SetChecked(tree, *FindLeaf(tree, "40_03"), true);
    EXPECT_FALSE(FindLeaf(tree, "40_01")->checked);
    EXPECT_TRUE(FindLeaf(tree, "40_03")->checked);
}

TEST(FieldTree, ACheckedClonePortKeepsOnlyItsPortsKeys) {
    FieldTree tree = BuildFieldTree(SelectionMode::Save, ConfigKind::WebSettings, 4, kDevice);
    SetChecked(tree, tree.root, true);
    SetChecked(tree, *FindLeaf(tree, "40_03"), true);
    const ChangeList keys = CollectSelection(tree);
    int port3 = 0;
    for (const std::string& key : keys) {
        // The first characters 4, 5, 6, 7 and 9 cover the Port group codes. RFC1006 codes start
        // with 8 and security codes with A, so those pass through this filter.
        if (key[0] == '4' || key[0] == '5' || key[0] == '6' || key[0] == '7' || key[0] == '9') {
            EXPECT_TRUE(key.ends_with("_03")) << key;
            ++port3;
        }
    }
    // Port 03 keeps Clone Port, 16 serial, 15 TCP and 28 UDP keys, 60 in all. Every other port's
    // keys are dropped.
    EXPECT_EQ(port3, 1 + 16 + 15 + 28);
    // Clone Port comes first among its port's keys, so the write clones everything after it.
    const auto clone = std::find(keys.begin(), keys.end(), "40_03");
    const auto mode = std::find(keys.begin(), keys.end(), "41_03");
    EXPECT_LT(clone, mode);
    // RFC1006 connections are not port keys and stay.
    EXPECT_NE(std::find(keys.begin(), keys.end(), "81_02"), keys.end());
    EXPECT_NE(std::find(keys.begin(), keys.end(), "A3"), keys.end());
}

TEST(FieldTree, NothingCheckedCollectsNothing) {
    // With nothing checked the selection is empty regardless of the records. Port count 32
    // produces 32 port sections.
    const FieldTree tree = BuildFieldTree(SelectionMode::Save, ConfigKind::WebSettings, 32, kDevice);
    EXPECT_TRUE(CollectSelection(tree).empty());
    EXPECT_EQ(Child(tree.root, "Port Settings")->children.size(), 32u);
}

}  // namespace
}  // namespace ks::config
