// The field selection offered before saving or loading a configuration file, as data: a tree of check
// items whose checked leaves become the change list. The GUI shows the tree in its dialog; the CLI checks
// items from its options; both hand the tree back through FieldSelector.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/config_kind.h"
#include "config/settings_record.h"

namespace ks::config {

enum class SelectionMode { Save, Load };

struct FieldNode {
    std::string text;
    std::string key;         // a leaf's full key ("41_03") or "QN," and its group; empty for a branch
    bool clonePort = false;  // a port's "Clone Port" item
    bool checked = false;
    std::vector<FieldNode> children;

    bool IsLeaf() const { return children.empty(); }
};

struct FieldTree {
    std::string title;   // "Save Configuration ..." or "Load Configuration ..."
    std::string prompt;  // "Please select the fields you want to save." / "... to Load."
    FieldNode root;      // "All"
};

inline constexpr std::string_view kSaveSelectionTitle = "Save Configuration ...";
inline constexpr std::string_view kLoadSelectionTitle = "Load Configuration ...";
inline constexpr std::string_view kSaveSelectionPrompt = "Please select the fields you want to save.";
inline constexpr std::string_view kLoadSelectionPrompt = "Please select the fields you want to Load.";
inline constexpr std::string_view kProtocolSettingsItem = "Protocol Settings";

// Save mode lists what the kind offers (network keys 13-15, the security keys A2-A4 as the records show
// them); load mode lists only the keys the file's records hold, one item per protocol group, and a
// "Clone Port" first in each port. Ports run from 1 to `portCount` (at most 32).
FieldTree BuildFieldTree(SelectionMode mode, ConfigKind kind, int portCount,
                         const SettingsRecordSet& records);

// Checking an item checks everything below it but "Clone Port" items; unchecking unchecks everything below
// it; checking a "Clone Port" item unchecks every other one.
void SetChecked(FieldTree& tree, FieldNode& node, bool checked);

// The leaf with that key, or nullptr.
FieldNode* FindLeaf(FieldTree& tree, std::string_view key);

// The checked leaves' keys in tree order. With a "Clone Port" checked, the port keys of every other port are
// dropped, so the cloned port's keys and its "40_NN" remain.
ChangeList CollectSelection(const FieldTree& tree);

// Asks for the selection: checks the wanted items of the tree (and may leave all unchecked).
class FieldSelector {
  public:
    virtual ~FieldSelector() = default;
    virtual void Choose(FieldTree& tree) = 0;
};

}  // namespace ks::config
