#pragma once

// The state of a tree view, headless: the items with their expanded flags,
// their flattening into the rows of a uniform virtual list, the selection
// (one cursor row, several selected rows, an anchor for ranges), scrolling a
// row into view, and the keys that move through it in the "Tree" key
// context. The owner keeps the truth of what is listed; the tree reports
// what the user expands or collapses.

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gui/keys/keys.h"
#include "gui/list/uniform_list.h"

namespace kit {

struct TreeNode {
    std::string id;
    std::string label;
    std::vector<TreeNode> children = {};
    bool expanded = false;
    bool disabled = false;
};

struct TreeRow {
    const TreeNode* node = nullptr;
    std::size_t depth = 0;
    std::optional<std::size_t> parent;  // the parent's row
};

namespace tree {
QM_ACTION(tree, SelectNext, "Move to the next row of the tree.");
QM_ACTION(tree, SelectPrevious, "Move to the previous row of the tree.");
QM_ACTION(tree, ExtendNext, "Add the next row of the tree to the selection.");
QM_ACTION(tree, ExtendPrevious, "Add the previous row of the tree to the selection.");
QM_ACTION(tree, SelectFirst, "Move to the first row of the tree.");
QM_ACTION(tree, SelectLast, "Move to the last row of the tree.");
QM_ACTION(tree, ExpandOrEnter, "Open the folder, or move into it when it is open.");
QM_ACTION(tree, CollapseOrLeave, "Close the folder, or move to its parent when it is closed.");
}  // namespace tree

inline constexpr std::string_view tree_key_context = "Tree";
std::vector<gui::KeyBinding> tree_key_bindings();

enum class TreeSelect {
    Only,    // this row alone (a click)
    Toggle,  // add or remove this row (a click with the command key)
    Range,   // every row from the anchor to this one (a click with shift)
};

class TreeState {
public:
    using ExpansionHandler = std::function<void(const std::string& id, bool expanded)>;
    void on_expansion(ExpansionHandler handler) { m_on_expansion = std::move(handler); }

    // Replaces the items. The selection follows its ids: a selected id that
    // is gone is dropped; `reveal`, when given and found, becomes the only
    // selected row and is scrolled into view (the answer is then true).
    bool set_items(std::vector<TreeNode> items, const std::optional<std::string>& reveal = std::nullopt);
    const std::vector<TreeNode>& items() const { return m_items; }
    // The visible rows: an expanded item's children follow it.
    const std::vector<TreeRow>& rows() const { return m_rows; }
    std::optional<std::size_t> row_of(const std::string& id) const;

    void set_expanded(const std::string& id, bool expanded);
    void toggle_expanded(const std::string& id);

    std::optional<std::size_t> cursor() const;
    const std::set<std::string>& selected_ids() const { return m_selected; }
    // The selected rows' ids in row order.
    std::vector<std::string> selection_in_order() const;
    void select(std::size_t row, TreeSelect how = TreeSelect::Only);
    void clear_selection();

    // What the tree's key bindings do; false when there was nothing to do.
    bool select_next(bool extend = false);
    bool select_previous(bool extend = false);
    bool select_first();
    bool select_last();
    bool expand_or_enter();
    bool collapse_or_leave();

    void scroll_to_row(std::size_t row);
    // A handle of the rows' scroll state (copies share it).
    gui::UniformListState list() const { return m_list; }

private:
    void flatten();
    TreeNode* find(std::vector<TreeNode>& nodes, const std::string& id);
    bool move_cursor(std::size_t row, bool extend);

    std::vector<TreeNode> m_items;
    std::vector<TreeRow> m_rows;
    std::set<std::string> m_selected;
    std::optional<std::string> m_cursor;
    std::optional<std::string> m_anchor;
    gui::UniformListState m_list;
    ExpansionHandler m_on_expansion;
};

}  // namespace kit
