/*
 * Draws the strip of chat tabs from the screen's cards, with one context menu shared by all tabs.
 * Each render compares the front chat with the one last scrolled to and, when it differs, arms a
 * PendingTabScroll that the strip's layout handler works off over the following frames. Right
 * clicks pass through a holder made anew for each render: the tab under the pointer writes its
 * chat id there, the strip lets the menu open only if an id is present, and the menu takes the id
 * out again. Clicks and menu entries reach the screen through weak handles.
 */
#include "workspace/screen/chat_tabs.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "gui/entity_handler.h"
#include "gui/scroll.h"
#include "gui/window.h"
#include "kit/button.h"
#include "kit/menu.h"
#include "kit/theme.h"
#include "ui/loader.h"
#include "ui/tip.h"
#include "workspace/app/workspace_menus.h"
#include "workspace/root/workspace.h"

namespace workspace {

namespace {

using Cx = WorkspaceScreen::Cx;
using Weak = runtime::WeakEntity<WorkspaceScreen>;

// A working chat gets the animated loader instead of a dot. The ids carry the chat id, so each
// tab's mark is its own element.
gui::Element state_mark(const ChatCard& card, gui::Window& window, runtime::App& app) {
    if (card.state == agent::ChatState::Working)
        return ui::Loader{.id = "chat-tab-loader-" + std::to_string(card.session.id), .size = kit::Size::xsmall()}
            .render(window, app);
    QColor fill;
    switch (card.state) {
        case agent::ChatState::Asking:
            fill = kit::color(app, "warning.background");
            break;
        case agent::ChatState::Failed:
            fill = kit::color(app, "danger.background");
            break;
        case agent::ChatState::Unseen:
            fill = kit::color(app, "success.background");
            break;
        // Idle lands here: the muted colour at 40 percent of its own alpha, so a theme colour that
        // is already half transparent ends at 0.2.
        default:
            fill = kit::color(app, "muted.foreground");
            fill.setAlphaF(fill.alphaF() * 0.4f);
            break;
    }
    return gui::div()
        .id("chat-tab-mark-" + std::to_string(card.session.id))
        .flex_none()
        .w(gui::rem(0.4375))
        .h(gui::rem(0.4375))
        .rounded_full()
        .bg(fill);
}

// The chat a right click went down on. The strip holds one menu for all its
// tabs; the tab under the pointer says which chat it is for.
using PressedTab = std::shared_ptr<std::optional<std::int64_t>>;

gui::Element chat_tab(const WorkspaceScreen& screen, const ChatCard& card, const PressedTab& pressed, Weak weak,
                      gui::Window& window, runtime::App& app) {
    const std::int64_t id = card.session.id;
    const std::string name = "chat-tab-" + std::to_string(id);
    // With no session in front the optional is empty and equals no id, so no tab is drawn active.
    const bool active = screen.session_id == id;
    const float radius = kit::active_theme(app).radius;

    // The button keeps its place, so that the tab's width does not change
    // under the pointer, and shows only there.
    gui::Element close =
        gui::Element(kit::icon_button(window, "chat-tab-close-" + std::to_string(id), QStringLiteral("icons/close.svg"))
                         .xsmall()
                         .tooltip("Close the tab. The chat stays in Past chats")
                         .on_click([close = gui::on_entity(
                                        weak, [id](WorkspaceScreen& s, gui::Window&, Cx& c) { s.close_tab(id, c); })](
                                       const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
                             // Closing a tab is not a click on the tab.
                             w.stop_propagation();
                             close(w, a);
                         })
                         .build())
            .label("Close tab")
            .invisible()
            .group_hover(name, gui::PaintStyle{}.visible());

    gui::Element tab = gui::div()
                           .id(name)
                           .group(name)
                           .flex_row()
                           .items_center()
                           .flex_none()
                           .h(gui::rem(1.75))
                           .pl(gui::rem(0.5))
                           .pr(gui::rem(0.25))
                           .gap(gui::rem(0.375))
                           .max_w(gui::rem(13.75))
                           .text_sm()
                           .rounded(gui::px(radius))
                           .cursor_pointer()
                           .role(gui::AccessRole::Tab)
                           .selected(active)
                           .tooltip(ui::wrap_tip_text(chat_tab_tooltip(card)))
                           .on_mouse_down([pressed, id](const gui::MouseDownEvent& event, gui::Window&, runtime::App&) {
                               // Only notes the chat and lets the event go on to the strip, whose
                               // handler and menu read the holder.
                               if (event.button == gui::MouseButton::Right) *pressed = id;
                           })
                           .on_click([open = gui::on_entity(weak, [id](WorkspaceScreen& s, gui::Window& w, Cx& c) {
                                          // The chat is opened first, so that the panel receiving
                                          // the focus is the one now in front.
                                          s.open_session(id, c);
                                          (void)s.focus_front_panel(w, c);
                                      })](const gui::ClickEvent&, gui::Window& w, runtime::App& a) { open(w, a); });
    if (active) {
        tab.bg(kit::color(app, "secondary.background")).text_color(kit::color(app, "foreground")).font_weight(500);
    } else {
        tab.text_color(kit::color(app, "muted.foreground"))
            .hover(gui::PaintStyle{}.bg(kit::color(app, "muted.background")));
    }
    return tab.child(state_mark(card, window, app))
        .child(gui::text(card.title).min_w(gui::px(0)).truncate())
        .child(std::move(close));
}

// The menu of the tab that was right-clicked, acting on its chat.
kit::PopupMenu::Fill chat_tab_menu(const WorkspaceScreen& screen, const std::vector<ChatCard>& cards,
                                   PressedTab pressed, runtime::WeakEntity<Workspace> root, Weak weak) {
    // A copy of what the menu needs from each card, since the fill callback runs after the cards
    // of this render are gone. Asking and working chats both count as busy.
    struct Tab {
        std::int64_t id;
        std::string title;
        bool busy, done;
    };
    std::vector<Tab> tabs;
    tabs.reserve(cards.size());
    for (const ChatCard& card : cards)
        tabs.push_back({card.session.id, card.session.title,
                        card.state == agent::ChatState::Asking || card.state == agent::ChatState::Working, card.done});
    return [tabs = std::move(tabs), pressed = std::move(pressed), root = std::move(root), weak = std::move(weak),
            workspace_id = screen.project.id](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>&) {
        // Taking the id out empties the holder, so a later right click beside the tabs cannot act
        // on the chat of an earlier one.
        const std::optional<std::int64_t> id = std::exchange(*pressed, std::nullopt);
        // An empty id matches no tab, and the menu is then returned without entries.
        auto tab = std::ranges::find(tabs, id, &Tab::id);
        if (tab == tabs.end()) return menu;
        const std::int64_t chat_id = tab->id;
        // The entries capture the chat's id rather than its position, so they still mean the same
        // chat if the strip changes while the menu is open. Closing all passes no chat to keep.
        ChatTab entries{
            .close =
                gui::on_entity(weak, [chat_id](WorkspaceScreen& s, gui::Window&, Cx& c) { s.close_tab(chat_id, c); }),
            .close_others =
                gui::on_entity(weak, [chat_id](WorkspaceScreen& s, gui::Window&, Cx& c) { s.close_tabs(chat_id, c); }),
            .close_all =
                gui::on_entity(weak, [](WorkspaceScreen& s, gui::Window&, Cx& c) { s.close_tabs(std::nullopt, c); }),
            .single_tab = tabs.size() < 2,
            .agent_working = tab->busy,
            .done = tab->done,
        };
        return fill_chat_tab_menu(std::move(menu), root,
                                  ChatRef{.id = chat_id, .title = tab->title, .workspace_id = workspace_id},
                                  std::move(entries));
    };
}

// A tab to bring into view sideways, for the next few layouts of the strip:
// its first layout may still have another width (the screen measures its
// columns a frame late), and the strip may be drawn again meanwhile.
struct PendingTabScroll {
    // Position among the strip's children, which equals the position in the cards as long as the
    // tabs are added first and in card order.
    std::size_t index = 0;
    int frames_left = 0;
};

// Gives up once the tab is in view, so that the user's own scrolling wins.
gui::LayoutHandler scroll_into_view(gui::ScrollHandle scroll, runtime::WeakEntity<PendingTabScroll> pending) {
    // Runs on each layout of the strip while a scroll is pending. The state is held weakly, so a
    // handler that outlives it does nothing.
    return [scroll, pending](const QRectF& bounds, gui::Window& window, runtime::App& app) mutable {
        auto wanted = pending.upgrade();
        if (!wanted) return;
        const gui::ScrollState& state = *scroll.state();
        std::optional<double> x;
        wanted.update(app, [&](PendingTabScroll& p) {
            // A layout whose child bounds do not reach the index yet uses up none of the tries.
            if (p.frames_left <= 0 || p.index >= state.child_bounds.size()) return;
            --p.frames_left;
            const QRectF tab = state.child_bounds[p.index];
            // Moves by the least distance that shows the tab. With offset 100 and a strip 300
            // wide, 100 to 400 is in view: a tab from 380 to 500 gives 200, one from 40 to 160
            // gives 40, and one from 150 to 250 leaves the offset alone.
            double to = state.offset.x();
            if (tab.left() < to)
                to = tab.left();
            else if (tab.right() > to + bounds.width())
                to = tab.right() - bounds.width();
            // Keeps the target within what the strip can scroll, which also makes it 0 when all
            // tabs fit.
            to = std::clamp(to, 0.0, state.max_offset.x());
            // No move needed ends the pending scroll. After a move the remaining tries stay, so
            // the next layout checks the result against its own width.
            if (to == state.offset.x())
                p.frames_left = 0;
            else
                x = to;
        });
        if (!x) return;
        scroll.set_offset({*x, state.offset.y()});
        // This frame is painted with the offset it was laid out with.
        app.defer([alive = window.weak_handle()] {
            if (auto w = alive.lock(); w && *w) (*w)->request_frame();
        });
    };
}

gui::Element new_chat_tab(runtime::App& app) {
    return gui::div()
        .id("chat-tab-new")
        .flex_row()
        .items_center()
        .flex_none()
        .h(gui::rem(1.75))
        .px(gui::rem(0.5))
        .gap(gui::rem(0.375))
        .text_sm()
        .rounded(gui::px(kit::active_theme(app).radius))
        .bg(kit::color(app, "secondary.background"))
        .text_color(kit::color(app, "foreground"))
        .child(gui::svg("icons/square-pen.svg").size(gui::rem(0.875)).text_color(kit::color(app, "foreground")))
        .child("New chat");
}

}  // namespace

// The switch has no default, so a compiler can warn when a state is added without a label. Idle
// leaves it for the text below.
std::string_view chat_state_label(agent::ChatState state) {
    switch (state) {
        case agent::ChatState::Asking:
            return "Needs you";
        case agent::ChatState::Working:
            return "Working";
        case agent::ChatState::Failed:
            return "Stopped with an error";
        case agent::ChatState::Unseen:
            return "Finished, not looked at";
        case agent::ChatState::Idle:
            break;
    }
    return "Waits for a look";
}

std::string chat_tab_tooltip(const ChatCard& card) {
    std::string text =
        card.title + " \u00b7 " + std::string(chat_state_label(card.state)) + " \u00b7 " + card.agent_name;
    // The folder is named only for a session that has one of its own stored.
    if (card.session.cwd) text += " \u00b7 in " + *card.session.cwd;
    return text;
}

std::optional<gui::Element> render_chat_tabs(WorkspaceScreen& screen, gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    runtime::WeakEntity<Workspace> root = screen.workspace_view;
    // Without the root view there is nothing for the menu to act on, so no strip is drawn at all.
    if (!root.upgrade()) return std::nullopt;
    const std::vector<ChatCard> cards = screen.tab_cards(app);

    // Stays empty when no session is open or when the open one has no card.
    std::optional<std::size_t> front;
    if (screen.session_id) {
        for (std::size_t i = 0; i < cards.size(); ++i)
            if (cards[i].session.id == *screen.session_id) front = i;
    }
    std::optional<std::size_t> scroll_to;
    if (front) {
        // The title's length is part of the key because a longer or shorter title moves the tab's
        // edges: growing from 8 to 20 characters scrolls again, while a redraw with the same key
        // leaves the user's scroll position alone.
        const std::pair<std::int64_t, std::size_t> key{cards[*front].session.id, cards[*front].title.size()};
        if (screen.last_scrolled_tab != key) {
            screen.last_scrolled_tab = key;
            scroll_to = front;
        }
    } else {
        // Forgetting the key makes the strip scroll again when the same chat returns to the front.
        screen.last_scrolled_tab.reset();
    }

    Weak weak = cx.weak_entity();
    gui::Element strip = gui::div()
                             .id("chat-tabs")
                             .flex_row()
                             .items_center()
                             .flex_none()
                             .w_full()
                             .gap(gui::rem(0.125))
                             .px(gui::rem(0.375))
                             .py(gui::rem(0.25))
                             .overflow_x_scroll()
                             .track_scroll(screen.tab_scroll)
                             .role(gui::AccessRole::List);
    // Kept by the window between renders, so a redraw during the pending frames does not lose the
    // tries that are left.
    auto pending = window.use_state<PendingTabScroll>("chat-tabs-scroll", [] { return PendingTabScroll{}; });
    // Arms before the check below, so the handler is already attached for this render's layout.
    // Four tries at most, fewer once the tab is in view.
    if (scroll_to) pending.update(app, [&](PendingTabScroll& p) { p = {.index = *scroll_to, .frames_left = 4}; });
    if (pending.read(app).frames_left > 0) strip.on_layout(scroll_into_view(screen.tab_scroll, pending.downgrade()));
    // One holder for this render, shared by its tabs, the strip's handler and the menu; they must
    // all get the same one.
    auto pressed = std::make_shared<std::optional<std::int64_t>>();
    for (const ChatCard& card : cards) strip.child(chat_tab(screen, card, pressed, weak, window, app));
    // Comes after the chats' tabs, so it does not shift the positions that the pending scroll
    // counts by.
    if (!screen.session_id) strip.child(new_chat_tab(app));
    // Elsewhere in the strip, the new chat's tab too, a right click opens no menu.
    strip.on_mouse_down([pressed](const gui::MouseDownEvent& event, gui::Window& w, runtime::App&) {
        // Relies on the tab's own handler having run first: an empty holder here means that the
        // click hit no chat's tab, and stopping the event keeps it from the menu wrapped around
        // the strip.
        if (event.button == gui::MouseButton::Right && !*pressed) w.stop_propagation();
    });
    return kit::context_menu("chat-tabs-menu", std::move(strip), chat_tab_menu(screen, cards, pressed, root, weak),
                             window, app)
        .flex_none()
        .w_full();
}

}  // namespace workspace
