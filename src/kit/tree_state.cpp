/*
 * Keeps a tree's items, the flat list of its visible rows, and the selection over them. Rows point
 * into the items, so a change of the items or of an expanded flag is followed by a new flattening
 * before rows are used again. Selection, cursor and anchor are stored as ids, which survive that
 * rebuilding, and are turned into row numbers by a search. The keyboard methods find an enabled
 * row and pass through `move_cursor`, which selects and scrolls. Nothing here notifies observers;
 * that is left to the caller.
 */
#include "kit/tree_state.h"

#include <algorithm>

#include "base/assert.h"

namespace kit {

namespace {

gui::KeyBinding bind(std::string_view keys, gui::AnyAction action) {
    auto binding = gui::KeyBinding::make(keys, std::move(action), tree_key_context);
    QM_ASSERT(binding.has_value());
    return binding ? std::move(*binding) : gui::KeyBinding{};
}

// Writes parents before their children, skipping the children of collapsed nodes. An expanded A
// with children B and C, followed by D, gives A at 0, B at 1 and C at 2 with parent 0, and D at 3.
// The rows keep the addresses of the nodes, so `nodes` must neither move nor go away while they
// are in use.
void add_rows(const std::vector<TreeNode>& nodes, std::size_t depth, std::optional<std::size_t> parent,
              std::vector<TreeRow>& rows) {
    for (const auto& node : nodes) {
        auto row = rows.size();
        rows.push_back({.node = &node, .depth = depth, .parent = parent});
        if (node.expanded) add_rows(node.children, depth + 1, row, rows);
    }
}

}  // namespace

std::vector<gui::KeyBinding> tree_key_bindings() {
    return {
        bind("down", gui::AnyAction(tree::SelectNext{})),
        bind("up", gui::AnyAction(tree::SelectPrevious{})),
        bind("shift-down", gui::AnyAction(tree::ExtendNext{})),
        bind("shift-up", gui::AnyAction(tree::ExtendPrevious{})),
        bind("home", gui::AnyAction(tree::SelectFirst{})),
        bind("end", gui::AnyAction(tree::SelectLast{})),
        bind("right", gui::AnyAction(tree::ExpandOrEnter{})),
        bind("left", gui::AnyAction(tree::CollapseOrLeave{})),
    };
}

void TreeState::flatten() {
    m_rows.clear();
    add_rows(m_items, 0, std::nullopt, m_rows);
}

// Searches collapsed branches too, unlike `row_of`, so a hidden node can still be expanded. With
// duplicate ids the first in depth-first order wins.
TreeNode* TreeState::find(std::vector<TreeNode>& nodes, const std::string& id) {
    for (auto& node : nodes) {
        if (node.id == id) return &node;
        if (auto* found = find(node.children, id)) return found;
    }
    return nullptr;
}

bool TreeState::set_items(std::vector<TreeNode> items, const std::optional<std::string>& reveal) {
    m_items = std::move(items);
    flatten();
    if (reveal) {
        // Only visible rows are searched: an id under a collapsed folder is not found, and the
        // call goes on to the pruning below.
        if (auto row = row_of(*reveal)) {
            select(*row);
            scroll_to_row(*row);
            return true;
        }
    }
    std::erase_if(m_selected, [&](const std::string& id) { return !row_of(id); });
    if (m_cursor && !row_of(*m_cursor)) m_cursor.reset();
    // Runs after the cursor's check, so the anchor falls back to a cursor that is visible or to
    // none.
    if (m_anchor && !row_of(*m_anchor)) m_anchor = m_cursor;
    return false;
}

std::optional<std::size_t> TreeState::row_of(const std::string& id) const {
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].node->id == id) return i;
    return std::nullopt;
}

void TreeState::set_expanded(const std::string& id, bool expanded) {
    auto* node = find(m_items, id);
    // An unknown id, an unchanged flag or a node without children ends here, so the expansion
    // handler hears of real changes only.
    if (!node || node->expanded == expanded || node->children.empty()) return;
    node->expanded = expanded;
    flatten();
    // A collapsed folder takes the selection of what it hid.
    if (!expanded) {
        // With two selected files in a folder, collapsing it erases both ids and then selects the
        // folder. The cursor is checked on its own, since toggling a row off leaves the cursor on
        // an unselected row.
        bool hid_selection = std::erase_if(m_selected, [&](const std::string& s) { return !row_of(s); }) > 0;
        if (m_cursor && !row_of(*m_cursor)) m_cursor = id;
        if (hid_selection) m_selected.insert(id);
        if (m_anchor && !row_of(*m_anchor)) m_anchor = id;
    }
    if (m_on_expansion) m_on_expansion(id, expanded);
}

void TreeState::toggle_expanded(const std::string& id) {
    if (auto* node = find(m_items, id)) set_expanded(id, !node->expanded);
}

std::optional<std::size_t> TreeState::cursor() const { return m_cursor ? row_of(*m_cursor) : std::nullopt; }

std::vector<std::string> TreeState::selection_in_order() const {
    std::vector<std::string> out;
    for (const auto& row : m_rows)
        if (m_selected.contains(row.node->id)) out.push_back(row.node->id);
    return out;
}

void TreeState::select(std::size_t row, TreeSelect how) {
    if (row >= m_rows.size() || m_rows[row].node->disabled) return;
    const auto& id = m_rows[row].node->id;
    switch (how) {
        case TreeSelect::Only:
            m_selected = {id};
            m_anchor = id;
            break;
        case TreeSelect::Toggle:
            // `erase` returns the number removed, so 0 means the row was not selected and is now
            // added. The cursor moves to the row in both cases.
            if (!m_selected.erase(id)) m_selected.insert(id);
            m_anchor = id;
            break;
        case TreeSelect::Range: {
            // The anchor stays put between ranges: with it at row 2, a range to 5 selects 2 to 5,
            // and a following one to 1 selects 1 to 2. Without a visible anchor the range is this
            // row alone, which becomes the anchor.
            auto anchor = m_anchor ? row_of(*m_anchor) : std::nullopt;
            auto from = anchor.value_or(row);
            m_selected.clear();
            for (auto i = std::min(from, row); i <= std::max(from, row); ++i)
                if (!m_rows[i].node->disabled) m_selected.insert(m_rows[i].node->id);
            if (!anchor) m_anchor = id;
            break;
        }
    }
    m_cursor = id;
}

void TreeState::clear_selection() {
    m_selected.clear();
    m_cursor.reset();
    m_anchor.reset();
}

bool TreeState::move_cursor(std::size_t row, bool extend) {
    select(row, extend ? TreeSelect::Range : TreeSelect::Only);
    scroll_to_row(row);
    return true;
}

bool TreeState::select_next(bool extend) {
    auto from = cursor();
    for (auto i = from ? *from + 1 : 0; i < m_rows.size(); ++i)
        if (!m_rows[i].node->disabled) return move_cursor(i, extend);
    return false;
}

bool TreeState::select_previous(bool extend) {
    auto from = cursor();
    if (!from) return select_last();
    // The test comes before the decrement, so the unsigned index does not wrap: from row 3 it
    // visits 2, 1 and 0, from row 0 none.
    for (auto i = *from; i-- > 0;)
        if (!m_rows[i].node->disabled) return move_cursor(i, extend);
    return false;
}

bool TreeState::select_first() {
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (!m_rows[i].node->disabled) return move_cursor(i, false);
    return false;
}

bool TreeState::select_last() {
    for (auto i = m_rows.size(); i-- > 0;)
        if (!m_rows[i].node->disabled) return move_cursor(i, false);
    return false;
}

bool TreeState::expand_or_enter() {
    auto row = cursor();
    if (!row) return false;
    const auto* node = m_rows[*row].node;
    if (node->children.empty()) return false;
    if (!node->expanded) {
        set_expanded(node->id, true);
        return true;
    }
    // The children follow their open folder in the rows, so the next enabled row is the first
    // enabled child, if there is one.
    return select_next();
}

bool TreeState::collapse_or_leave() {
    auto row = cursor();
    if (!row) return false;
    const auto* node = m_rows[*row].node;
    if (node->expanded) {
        set_expanded(node->id, false);
        return true;
    }
    if (auto parent = m_rows[*row].parent) return move_cursor(*parent, false);
    return false;
}

void TreeState::scroll_to_row(std::size_t row) { m_list.scroll_to_item(row, gui::ScrollStrategy::Nearest); }

}  // namespace kit
