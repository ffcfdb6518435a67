#pragma once

// The Bridge as the window draws it: the columns kept for a second in the
// root view, one card per item with its buttons and chat menu, the four
// columns with their counts, and the view with its workspace chips.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "workspace/bridge/bridge_items.h"

namespace workspace {
class Workspace;
}

namespace workspace::bridge {

// The columns are built again once they are this old.
inline constexpr runtime::Duration board_max_age = std::chrono::seconds(1);
// A folded column shows at most this many cards.
inline constexpr std::size_t folded_cards = 12;

struct BoardColumns {
    std::shared_ptr<const BridgeColumns> columns;
    bool any_cards = false;
    // The workspace the board is narrowed to, when it is still listed.
    std::optional<std::int64_t> filter;
};

// The stored filter while it names a listed workspace; a filter on a
// workspace that has gone is ignored, not cleared.
std::optional<std::int64_t> effective_filter(const Workspace& root);

// The kept columns, or new ones when they are missing, a second old, built
// for another filter or for the other theme. A draw served from the kept
// columns arms the one redraw that builds them again once they are a
// second old; it goes with the window.
BoardColumns bridge_columns(Workspace& root, runtime::Context<Workspace>& cx);

// 1, 2 or 4 columns side by side for the board's width in pixels; 4 before
// the first layout.
std::size_t grid_columns(std::optional<float> width, float rem);

// "1 file", "0 files", "2 files".
std::string count_noun(std::uint64_t count, std::string_view noun);

// The text every element id of a card embeds: the chat id, the agent's
// key, or "preparing-" with the workspace id and the preparation's number.
std::string card_key(const CardKind& kind, std::int64_t workspace_id);

// Opens what the card stands for: its chat (a review chat in the GitHub
// view), the GitHub view for a review in preparation, the terminal of an
// agent program. Nothing once the root view is gone.
void open_item(const runtime::WeakEntity<Workspace>& root, const CardKind& kind, std::int64_t workspace_id,
               bool from_review, gui::Window& window, runtime::App& app);

gui::Element render_bridge_card(const BridgeItem& item, BridgeColumn column, const runtime::WeakEntity<Workspace>& root,
                                gui::Window& window, runtime::App& app);

struct ColumnContext {
    const Workspace* root = nullptr;
    runtime::WeakEntity<Workspace> handle;
    bool filtered = false;
    std::size_t side_by_side = 4;
};
gui::Element render_bridge_column(const ColumnContext& context, BridgeColumn column,
                                  const std::vector<BridgeItem>& items, gui::Window& window, runtime::App& app);

// The command palette's live chats are the Bridge's cards under way, and a
// chat marked done settles the agent program that runs it in a terminal.
void install_bridge_hooks(runtime::App& app);

// The Bridge in the window's content area.
gui::Element bridge_view(Workspace& root, gui::Window& window, runtime::Context<Workspace>& cx);

}  // namespace workspace::bridge
