#pragma once

// The review queue as drawn: the inbox page of one tab with its header
// (filter field, what the list shows, the order), the batch bar that starts
// the reviews of ticked pull requests, the sections and the rows with the
// state of each pull request's agent review. Drawn afresh from the view on
// every redraw; it keeps nothing.

#include <cstdint>
#include <optional>
#include <string>

#include "github_view/inbox.h"
#include "gui/input.h"
#include "gui/window.h"
#include "kit/menu.h"
#include "runtime/app.h"

namespace github_view {

struct QueueLook {
    std::string_view title;
    std::string_view icon;
    std::string_view empty_text;
};
QueueLook queue_look(InboxGroup tab);

// "3 drafts and 2 from bots not shown here.", or empty when nothing is hidden.
std::string hidden_note(std::size_t drafts, std::size_t bots, bool rows_listed);
// The pull request's age from GitHub's time text, or empty when unreadable.
std::string age_label(const runtime::App& app, std::string_view updated_at);

// `filter` is the field that edits the view's filter text.
gui::Element render_queue(gui::Window& window, runtime::App& app, const GithubView& view,
                          const runtime::WeakEntity<GithubView>& model, InboxGroup tab, const gui::TextInput& filter);

// The reviewer button's menu: the installed agents and the review templates.
kit::PopupMenu agent_template_menu(kit::PopupMenu menu, const runtime::App& app, const store::StoreHandle& store,
                                   const std::optional<std::string>& agent_id,
                                   const std::optional<std::string>& template_id,
                                   const runtime::WeakEntity<GithubView>& model);

}  // namespace github_view
