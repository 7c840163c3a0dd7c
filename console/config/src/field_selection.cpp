/*
 * Builds the checkbox tree a user picks settings from when saving or loading a configuration, and
 * turns the checked leaves back into a flat key list. BuildFieldTree lays fixed key-table rows out
 * into sections. In load mode it consults the per-group records, so only keys present in the data,
 * and only non-empty branches, appear. SetChecked cascades a check down a subtree while keeping at
 * most one clone-port leaf checked. CollectSelection then reads the checked leaf keys, dropping
 * other ports' port keys when a clone port is chosen.
 */
#include "config/field_selection.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "config/page_records.h"
#include "config/protocol_record.h"
#include "config/settings_keys.h"

namespace ks::config {
namespace {

// Pads to two digits, so port 3 gives "Port 03", matching the "_03" suffix that PortKey puts on
// the same port's keys.
std::string PortNodeText(int port) {
    char text[16];
    std::snprintf(text, sizeof text, "Port %02d", port);
    return text;
}

// Looks the record up by the enum's index and falls back to a shared empty string when the set is
// shorter, so callers can search the result without a bounds check.
const std::string& RecordOf(const SettingsRecordSet& records, SettingsGroup group) {
    static const std::string kEmpty;
    const auto index = static_cast<std::size_t>(group);
    return index < records.size() ? records[index] : kEmpty;
}

// Uses the same empty-string fallback for the protocol record slot.
const std::string& ProtocolRecordOf(const SettingsRecordSet& records) {
    static const std::string kEmpty;
    return kProtocolRecordIndex < records.size() ? records[kProtocolRecordIndex] : kEmpty;
}

FieldNode Branch(std::string text) {
    FieldNode node;
    node.text = std::move(text);
    return node;
}

// Builds branches whose leaves come from key rows, listing a row in load mode only when its record holds it.
class TreeBuilder {
  public:
    TreeBuilder(SelectionMode mode, const SettingsRecordSet& records) : mode_(mode), records_(records) {}

    // Row indexes the key table, and a port above zero turns code "41" into "41_03" for port 3. In
    // load mode the row is dropped unless its full key starts an item in the record of its own
    // group.
    void AddRow(FieldNode& parent, int row, int port = 0) const {
        const SettingsKey& key = SettingsKeyTable()[static_cast<std::size_t>(row)];
        const std::string full = port > 0 ? PortKey(key.code, port) : std::string(key.code);
        const auto group = GroupOfKey(full);
        if (mode_ == SelectionMode::Load &&
            FindKeyItem(RecordOf(records_, *group), full) == std::string_view::npos) {
            return;
        }
        FieldNode leaf;
        leaf.text = key.name;
        leaf.key = full;
        parent.children.push_back(std::move(leaf));
    }

    // Adds rows first through last inclusive, all on the same port.
    void AddRows(FieldNode& parent, int first, int last, int port = 0) const {
        for (int row = first; row <= last; ++row) {
            AddRow(parent, row, port);
        }
    }

    // Load mode leaves out branches that ended up without items.
    void Attach(FieldNode& parent, FieldNode child) const {
        if (!child.children.empty() || mode_ == SelectionMode::Save) {
            parent.children.push_back(std::move(child));
        }
    }

  private:
    SelectionMode mode_;
    const SettingsRecordSet& records_;
};

// Walks the whole subtree, so checking one clone-port leaf clears every other one and leaves at
// most one checked.
void UncheckClonePortsExcept(FieldNode& node, const FieldNode* keep) {
    if (node.clonePort && &node != keep) {
        node.checked = false;
    }
    for (FieldNode& child : node.children) {
        UncheckClonePortsExcept(child, keep);
    }
}

// Checking skips clone-port children, so a cascade from "All" or a port node never selects a clone
// port by accident; unchecking clears them like any other node.
void CheckBelow(FieldNode& node, bool checked) {
    for (FieldNode& child : node.children) {
        if (checked && child.clonePort) {
            continue;
        }
        child.checked = checked;
        CheckBelow(child, checked);
    }
}

// Works depth-first, so keys come out in tree order. A branch's own check state is ignored and
// keyless leaves add nothing, while clone keeps the first checked clone-port leaf met.
void CollectLeaves(const FieldNode& node, ChangeList& keys, const FieldNode** clone) {
    if (node.IsLeaf()) {
        if (node.checked && !node.key.empty()) {
            keys.push_back(node.key);
            if (node.clonePort && !*clone) {
                *clone = &node;
            }
        }
        return;
    }
    for (const FieldNode& child : node.children) {
        CollectLeaves(child, keys, clone);
    }
}

// Returns the first leaf in depth-first order whose key matches, or null when none does.
FieldNode* FindLeafIn(FieldNode& node, std::string_view key) {
    if (node.IsLeaf()) {
        return node.key == key ? &node : nullptr;
    }
    for (FieldNode& child : node.children) {
        if (FieldNode* found = FindLeafIn(child, key)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

FieldTree BuildFieldTree(SelectionMode mode, ConfigKind kind, int portCount,
                         const SettingsRecordSet& records) {
    const TreeBuilder builder(mode, records);
    // Negative counts become zero and large ones kMaxPorts, which bounds the per-port loops below.
    portCount = std::clamp(portCount, 0, kMaxPorts);
    FieldTree tree;
    tree.title = mode == SelectionMode::Save ? kSaveSelectionTitle : kLoadSelectionTitle;
    tree.prompt = mode == SelectionMode::Save ? kSaveSelectionPrompt : kLoadSelectionPrompt;
    tree.root = Branch("All");

    FieldNode network = Branch(std::string(GroupSectionName(SettingsGroup::Network)));
    builder.AddRows(network, 0, 2);
    if (kind == ConfigKind::WebSettings) {
        builder.AddRows(network, 3, 4);
        // Row 5 (code "15") is offered only if the network record holds that item, in save mode as
        // well, since this test ignores the mode.
        if (RecordOf(records, SettingsGroup::Network).find(",15,") != std::string::npos) {
            builder.AddRow(network, 5);
        }
    }
    builder.Attach(tree.root, std::move(network));

    if (kind == ConfigKind::WebSettings) {
        FieldNode email = Branch(std::string(GroupSectionName(SettingsGroup::Email)));
        FieldNode server = Branch("Server Configuration");
        builder.AddRows(server, 6, 9);
        builder.Attach(email, std::move(server));
        FieldNode messages = Branch("Message Configuration");
        builder.AddRows(messages, 10, 24);
        builder.Attach(email, std::move(messages));
        builder.Attach(tree.root, std::move(email));

        FieldNode rfc1006 = Branch(std::string(GroupSectionName(SettingsGroup::Rfc1006)));
        // The first RFC1006 row carries no port suffix; the remaining rows repeat for each
        // connection with "_NN" keys.
        builder.AddRow(rfc1006, kRfc1006RowFirst);
        for (int port = 1; port <= portCount; ++port) {
            FieldNode connection = Branch(PortNodeText(port));
            builder.AddRows(connection, kRfc1006RowFirst + 1, kRfc1006RowLast, port);
            builder.Attach(rfc1006, std::move(connection));
        }
        builder.Attach(tree.root, std::move(rfc1006));

        FieldNode ports = Branch("Port Settings");
        for (int port = 1; port <= portCount; ++port) {
            FieldNode portNode = Branch(PortNodeText(port));
            FieldNode serial = Branch("Serial Configuration");
            builder.AddRows(serial, 31, 46, port);
            builder.Attach(portNode, std::move(serial));
            FieldNode tcp = Branch("TCP Connection Configuration");
            builder.AddRows(tcp, 47, 61, port);
            builder.Attach(portNode, std::move(tcp));
            FieldNode udp = Branch("UDP Connection Configuration");
            builder.AddRows(udp, 62, 89, port);
            builder.Attach(portNode, std::move(udp));
            // Only a load-mode port can end up empty, since save mode attaches every branch; such
            // a port is skipped entirely rather than shown with just a clone leaf.
            if (portNode.children.empty()) {
                continue;
            }
            // The clone leaf goes first under its port and is added without checking the record,
            // so it appears whenever the port has any other item.
            FieldNode clone;
            clone.text = SettingsKeyTable()[kClonePortRow].name;
            clone.key = PortKey(kClonePortCode, port);
            clone.clonePort = true;
            portNode.children.insert(portNode.children.begin(), std::move(clone));
            // Port nodes go straight onto the branch without Attach, because the emptiness test
            // above has already decided.
            ports.children.push_back(std::move(portNode));
        }
        builder.Attach(tree.root, std::move(ports));

        const std::string& security = RecordOf(records, SettingsGroup::Security);
        // An empty security record hides the section in both modes. The ",A2," and ",A4," probes
        // below add the optional rows only when the record carries those items.
        if (!security.empty()) {
            FieldNode node = Branch(std::string(GroupSectionName(SettingsGroup::Security)));
            builder.AddRows(node, kSecurityRowFirst, kSecurityRowFirst + 1);
            if (security.find(",A2,") != std::string::npos) {
                builder.AddRows(node, kSecurityRowFirst + 2, kSecurityRowFirst + 3);
            }
            if (security.find(",A4,") != std::string::npos) {
                builder.AddRow(node, kSecurityRowLast);
            }
            builder.Attach(tree.root, std::move(node));
        }
    } else if (kind == ConfigKind::Protocol) {
        // Save offers one leaf for the whole protocol section, while load lists one leaf per
        // bracketed group name found in the protocol record.
        if (mode == SelectionMode::Save) {
            FieldNode leaf;
            leaf.text = kProtocolSettingsItem;
            leaf.key = ProtocolGroupKey(kProtocolSettingsItem);
            tree.root.children.push_back(std::move(leaf));
        } else {
            FieldNode protocol = Branch(std::string(kProtocolSettingsItem));
            for (const std::string& group : ProtocolGroupNames(ProtocolRecordOf(records))) {
                FieldNode leaf;
                leaf.text = group;
                leaf.key = ProtocolGroupKey(group);
                protocol.children.push_back(std::move(leaf));
            }
            builder.Attach(tree.root, std::move(protocol));
        }
    }
    return tree;
}

void SetChecked(FieldTree& tree, FieldNode& node, bool checked) {
    node.checked = checked;
    // Only checking a clone port clears the others; unchecking one leaves the rest alone.
    if (checked && node.clonePort) {
        UncheckClonePortsExcept(tree.root, &node);
    }
    CheckBelow(node, checked);
}

FieldNode* FindLeaf(FieldTree& tree, std::string_view key) {
    return FindLeafIn(tree.root, key);
}

ChangeList CollectSelection(const FieldTree& tree) {
    ChangeList keys;
    const FieldNode* clone = nullptr;
    CollectLeaves(tree.root, keys, &clone);
    // With clone port 02 checked, "41_02" stays and "41_03" is dropped. RFC1006 keys such as
    // "81_03" belong to a different group and stay.
    if (clone) {
        const int port = PortOfKey(clone->key);
        std::erase_if(keys, [port](const std::string& key) {
            return GroupOfKey(key) == SettingsGroup::Port && PortOfKey(key) != port;
        });
    }
    return keys;
}

}  // namespace ks::config
