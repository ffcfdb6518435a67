/*
 * Builds what a workspace screen shows: the chat, the result pane with its strip of tabs and its
 * page, and a narrow rail in the chat's place when it is folded. WorkspaceScreen::render makes the
 * two halves first and joins them with a draggable split only when both are there. Pages are
 * looked up and never made while drawing, so a missing one gives an empty state or a blank frame.
 * Click handlers hold the screen weakly and change it later, outside the drawing. The chat's share
 * of the width is the exception: it is stored during drawing while the split is dragged.
 */
#include <algorithm>

#include "files_views/file_tree_page.h"
#include "gui/entity_handler.h"
#include "gui/view.h"
#include "gui/window.h"
#include "kit/button.h"
#include "kit/menu.h"
#include "kit/resizable.h"
#include "kit/tabs.h"
#include "kit/theme.h"
#include "ui/empty_state.h"
#include "ui/pill_tabs.h"
#include "ui/shortcut_label.h"
#include "ui/surface.h"
#include "workspace/root/actions.h"
#include "workspace/screen/active_folder.h"
#include "workspace/screen/chat_column.h"
#include "workspace/screen/chat_tabs.h"
#include "workspace/screen/room_width.h"
#include "workspace/screen/screen_actions.h"
#include "workspace/screen/screen_render.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace {

using Cx = runtime::Context<WorkspaceScreen>;
using Weak = runtime::WeakEntity<WorkspaceScreen>;

// A page's own view, drawn on its own notifications.
gui::Element page_view(const gui::AnyView& view) {
    // The node is put together by hand because it carries a whole view and not a styled box; its
    // kind and its view have to be set together. It fills whatever frame it is placed in.
    auto node = std::make_shared<gui::ElementNode>();
    node->kind = gui::ElementKind::View;
    node->view = std::make_shared<gui::AnyView>(view);
    return gui::Element(std::move(node)).size_full();
}

// Whether the tool's component installed the maker of its page.
bool has_page_maker(const runtime::App& app, ContextTab tool) { return tool_available(app, tool); }

std::size_t folder_count(const WorkspaceScreen& screen) { return screen.work_folders().size(); }

// The button sends an action through the window and does not touch the screen, so this page needs
// no reference to it.
gui::Element empty_page(gui::Window& window, runtime::App& app) {
    const ui::EmptyState empty{
        .icon = QStringLiteral("icons/folder-plus.svg"),
        .title = "No folders in this workspace",
        .description =
            "Add a folder to see its files, Git changes, branches and pull requests. Chat, the browser "
            "and devices work without one.",
        .action = kit::button(window, "empty-add-folder")
                      .icon(QStringLiteral("icons/folder-plus.svg"))
                      .label("Add a folder")
                      .on_click([](const gui::ClickEvent&, gui::Window& w, runtime::App&) {
                          (void)w.dispatch_action(AddFolderToWorkspace{});
                      })
                      .build(),
    };
    return gui::div().size_full().flex_col().items_center().justify_center().child(empty.render(window, app));
}

// Shows just the tool's own icon and name. It offers no button, since nothing the user does here
// would make the page appear.
gui::Element not_available_page(ContextTab tool, gui::Window& window, runtime::App& app) {
    const ui::EmptyState empty{
        .icon = tool_icon(tool),
        .title = std::string(tool_label(tool)),
        // Only a start that forgot the tool's maker draws this; the wiring
        // test asks every maker.
        .description = std::nullopt,
        .action = std::nullopt,
    };
    return gui::div()
        .id("tool-not-available")
        .size_full()
        .flex_col()
        .items_center()
        .justify_center()
        .child(empty.render(window, app));
}

// The page sits in an absolute layer pinned to all four sides of a clipped box. It therefore
// always gets the frame's size, and a tall or wide page can neither stretch the pane nor draw
// outside it.
gui::Element page_frame(gui::Element content) {
    return gui::div().size_full().relative().overflow_hidden().child(
        gui::div().absolute().inset(gui::px(0)).child(std::move(content)));
}

// Puts a folder picker above the page when there are at least two folders to choose from, and
// otherwise returns the page as it came.
gui::Element folder_bar(const WorkspaceScreen& screen, gui::Element view, gui::Window& window, runtime::App& app,
                        Weak weak) {
    std::vector<FolderRoot> roots = screen.folder_roots();
    std::size_t first_index = 0;
    // A scratch main folder is not offered. Dropping it shifts the list by one, and first_index
    // turns positions back into the screen's numbers: with scratch, app and lib the list is app
    // and lib, and lib at position 1 is folder 2. Without that the menu would select the wrong
    // folder.
    if (screen.project.main_is_scratch && !roots.empty()) {
        roots.erase(roots.begin());
        first_index = 1;
    }
    // Counted after the scratch folder is gone, so scratch with one real folder gets no bar.
    if (roots.size() < 2) return view;
    // Stays empty when the active folder is not in the list, as when folder 0 is active but was
    // dropped as scratch.
    std::string label;
    for (std::size_t i = 0; i < roots.size(); ++i)
        if (i + first_index == screen.active_folder) label = roots[i].name;
    gui::Element picker =
        kit::button(window, "git-folder").icon(QStringLiteral("icons/folder.svg")).label(label).ghost().xsmall();
    // The menu's builder takes copies of the list and the offset, because it can run after this
    // function has returned.
    gui::Element menu = kit::dropdown_menu(
        "git-folder-menu", std::move(picker),
        [roots, first_index, weak](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>&) {
            for (std::size_t i = 0; i < roots.size(); ++i) {
                // Counted the way select_folder expects, with the dropped scratch folder included.
                const std::size_t index = i + first_index;
                std::string text = roots[i].name;
                // A folder without Git is marked but can still be chosen.
                if (!counts_as_repository(roots[i].path)) text += " (no Git)";
                menu.item({.label = std::move(text), .on_click = [weak, index](gui::Window& window, runtime::App& app) {
                               (void)weak.update(
                                   app, [&](WorkspaceScreen& s, Cx& cx) { s.select_folder(index, window, cx); });
                           }});
            }
            return menu;
        },
        window, app);
    // The bar keeps its own height and the page takes the rest. The minimum height of 0 lets the
    // page shrink below its content, where it would otherwise push past the pane; the same pair is
    // used for the other columns here.
    return gui::div()
        .flex_col()
        .size_full()
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .py(gui::rem(0.25))
                   .px(gui::rem(0.75))
                   .gap(gui::rem(0.5))
                   .text_xs()
                   .text_color(kit::color(app, "muted.foreground"))
                   .border_b(1.0f)
                   .border_color(kit::color(app, "border"))
                   .child(gui::div().child("Folder"))
                   .child(std::move(menu)))
        .child(gui::div().flex_1().min_h(gui::px(0)).child(std::move(view)));
}

// The page of a kind: 0-8 a tool, 10 the files panel.
// Drawing only reads the pages: they are made where the layout changes
// (`ensure_tool_page`), never here.
gui::Element tool_page_element(const WorkspaceScreen& screen, std::uint8_t kind, gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    Weak weak = cx.weak_entity();
    // Dealt with before the cast below, which would turn 10 into a tool. Having no folder is
    // checked first, so the offer to add one wins over a missing panel.
    if (kind == 10) {
        if (folder_count(screen) == 0) return page_frame(empty_page(window, app));
        if (screen.files_panel) return page_frame(page_view(screen.files_panel->view()));
        return page_frame(not_available_page(ContextTab::Files, window, app));
    }
    const auto tool = static_cast<ContextTab>(kind);
    // Tools numbered 0 to 2 need a folder and the rest are drawn without one. This leans on the
    // order of ContextTab, so a tool inserted among the first ones changes which pages ask for a
    // folder.
    if (kind <= 2 && folder_count(screen) == 0) return page_frame(empty_page(window, app));
    std::shared_ptr<ToolPage> page;
    // Changes and pull requests have a page for each folder, found by the active folder's index;
    // the other tools have one page for the whole screen. A page that is not found leaves the
    // pointer null for the check below.
    switch (tool) {
        case ContextTab::Files:
            page = screen.files_panel;
            break;
        case ContextTab::Changes:
            if (auto it = screen.changes_panels.find(screen.active_folder); it != screen.changes_panels.end())
                page = it->second;
            break;
        case ContextTab::Pulls:
            if (auto it = screen.pulls_panels.find(screen.active_folder); it != screen.pulls_panels.end())
                page = it->second;
            break;
        default:
            if (auto it = screen.tool_pages.find(tool); it != screen.tool_pages.end()) page = it->second;
            break;
    }
    // No page can mean two things. Without a maker the tool cannot be shown at all and says so;
    // with one the page has just not been made yet, and a blank frame stands in for it.
    if (!page) {
        if (!has_page_maker(app, tool)) return page_frame(not_available_page(tool, window, app));
        return page_frame(gui::div().size_full());
    }
    gui::Element view = page_view(page->view());
    // Only these two pages depend on the active folder, so only they get the picker.
    if (tool == ContextTab::Changes || tool == ContextTab::Pulls)
        view = folder_bar(screen, std::move(view), window, app, weak);
    return page_frame(std::move(view));
}

// Draws the row above the page. The tabs become pills, the remaining tools go into a menu, and at
// the right end come the browser and phone switch or the button for the file tree, which belong to
// different tabs and so are never there together.
gui::Element tool_strip(WorkspaceScreen& screen, gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    Weak weak = cx.weak_entity();
    const TabLists lists = result_tab_lists(tab_inputs(screen, app));
    const std::optional<ResultTab> selected =
        screen.context_panel_open ? std::optional<ResultTab>(tab_of(screen.context_tab)) : std::nullopt;
    const std::vector<ContextTab> enabled = screen.enabled_tools(app);
    const auto enabled_has = [&](ContextTab t) { return std::ranges::find(enabled, t) != enabled.end(); };

    std::vector<ui::PillTab> pills;
    std::vector<std::string> labels;
    // The labels are gathered beside the pills because the width estimate further down needs the
    // texts alone.
    for (ResultTab tab : lists.tabs) {
        const std::string label = tab_label(tab, 0);
        labels.push_back(label);
        // A tab need not stand for a single tool. Then Changes, Terminal and Files borrow the icon
        // of the tool of that name, and what is left gets the eye.
        const auto tool = tab_tool(tab);
        ui::PillTab pill{
            .icon = tool ? tool_icon(*tool)
                         : (tab == ResultTab::Changes    ? tool_icon(ContextTab::Changes)
                            : tab == ResultTab::Terminal ? tool_icon(ContextTab::Terminal)
                            : tab == ResultTab::Files    ? tool_icon(ContextTab::Files)
                                                         : QStringLiteral("icons/eye.svg")),
            .key = "context-tab-" + std::string(tab_name(tab)),
            .label = label,
            .name = tool ? std::string(tool_label(*tool)) : label,
            .on_click = gui::on_entity(
                weak, [tab](WorkspaceScreen& s, gui::Window& w, Cx& c) { s.select_result_tab(tab, w, c); }),
            .on_close = std::nullopt,
            .selected = selected == tab,
        };
        // The last tab has no close button, so the strip cannot be emptied by closing tabs.
        if (lists.tabs.size() > 1)
            pill.on_close = [weak, tab](gui::Window& w, runtime::App& a) {
                (void)weak.update(a, [&](WorkspaceScreen& s, Cx& c) { hide_tab(s, tab, w, c); });
            };
        pills.push_back(std::move(pill));
    }

    // The Preview tab covers two tools. The switch makes sense only when both are enabled; with
    // one of them there is nothing to switch to.
    const bool preview_switch =
        selected == ResultTab::Preview && enabled_has(ContextTab::Browser) && enabled_has(ContextTab::Devices);
    // The tree comes with the files tool's page; without it there is nothing to show or hide.
    const bool tree_button =
        selected == ResultTab::Files && enabled_has(ContextTab::Files) && has_page_maker(app, ContextTab::Files);
    // The room comes with a probe element that has to be placed in the row built below.
    auto [room, probe] = room_width("context-tabs-room", window);
    // The estimate counts the labels and also the menu button and the switch when they are there.
    // The result changes only the switch, which then shows icons in place of words.
    const bool compact =
        strip_compact(strip_estimate(labels, !lists.more.empty(), preview_switch), room, window.rem_size());

    gui::Element row =
        gui::div()
            .id("context-tabs")
            .relative()
            .flex_row()
            .items_center()
            .flex_none()
            .py(gui::rem(0.375))
            .px(gui::rem(0.5))
            .gap(gui::rem(0.25))
            .border_b(1.0f)
            .border_color(kit::color(app, "border"))
            .child(std::move(probe))
            .child(gui::div()
                       .flex_1()
                       .min_w(gui::px(0))
                       .child(ui::PillTabs{.id = "result-tabs", .tabs = std::move(pills)}.render(window, app)));
    if (!lists.more.empty()) {
        gui::Element button = kit::icon_button(window, "more-tools", QStringLiteral("icons/ellipsis.svg"))
                                  .ghost()
                                  .small()
                                  .tooltip("More tools");
        // Adding a child changes the row in place, so the returned value is not needed. The menu's
        // builder keeps its own copy of the tool list, as the lists here end with this function.
        row.child(kit::dropdown_menu(
            "more-tools-menu", std::move(button),
            [more = lists.more, weak](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>&) {
                for (ContextTab tool : more)
                    menu.item({.label = std::string(tool_label(tool)),
                               .id = "more-tools-" + std::string(tool_name(tool)),
                               .icon = tool_icon(tool),
                               .on_click = [weak, tool](gui::Window& w, runtime::App& a) {
                                   (void)weak.update(a, [&](WorkspaceScreen& s, Cx& c) { s.show_tool(tool, w, c); });
                               }});
                return menu;
            },
            window, app, kit::Anchor::TopRight));
    }
    if (preview_switch) {
        std::vector<kit::Tab> tabs;
        // Icons alone need tooltips to say what they are; with words shown the tooltips are left
        // empty.
        if (compact) {
            tabs = {{.id = "preview-browser",
                     .label = {},
                     .icon = QStringLiteral("icons/globe.svg"),
                     .disabled = false,
                     .tooltip = "Browser"},
                    {.id = "preview-phone",
                     .label = {},
                     .icon = QStringLiteral("icons/own/android.svg"),
                     .disabled = false,
                     .tooltip = "Phone"}};
        } else {
            tabs = {
                {.id = "preview-browser", .label = "Browser", .icon = std::nullopt, .disabled = false, .tooltip = {}},
                {.id = "preview-phone", .label = "Phone", .icon = std::nullopt, .disabled = false, .tooltip = {}}};
        }
        // The order of the two tabs carries meaning: position 0 is the browser and 1 the phone.
        // The selected index here and the test in the handler both count on it, so the three must
        // change together.
        row.child(kit::segmented_buttons(
                      "preview-kind", std::move(tabs), screen.context_tab == ContextTab::Devices ? 1u : 0u,
                      [weak](std::size_t index, gui::Window& w, runtime::App& a) {
                          (void)weak.update(a, [&](WorkspaceScreen& s, Cx& c) {
                              s.show_tool(index == 1 ? ContextTab::Devices : ContextTab::Browser, w, c);
                          });
                      },
                      kit::Size::small())
                      .render(window, app));
    }
    if (tree_button) {
        row.child(kit::icon_button(window, "toggle-file-tree",
                                   screen.tree_open ? QStringLiteral("icons/panel-left-close.svg")
                                                    : QStringLiteral("icons/panel-left-open.svg"))
                      .ghost()
                      .small()
                      .tooltip(screen.tree_open ? "Hide the folders' tree" : "Show the folders' tree")
                      .on_click(gui::on_entity(weak, [](WorkspaceScreen& s, gui::Window&, Cx& c) {
                          // Reported as a change of layout and not just as a redraw, because pages
                          // are made when the layout changes and drawing only looks them up.
                          s.tree_open = !s.tree_open;
                          s.layout_changed(c);
                      })));
    }
    return row;
}

// Stacks the chat from the bottom up: the panel, the chat tabs above it if there are any, and on
// top the "While you were away" card if a summary is waiting.
gui::Element chat_column(WorkspaceScreen& screen, gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    Weak weak = cx.weak_entity();
    gui::Element panel = render_chat_panel(screen.chat_panel, screen.cli_form != nullptr, window, app);
    if (auto tabs = render_chat_tabs(screen, window, cx)) {
        panel = gui::div()
                    .flex_col()
                    .size_full()
                    .child(std::move(*tabs))
                    .child(gui::div().flex_1().min_h(gui::px(0)).child(std::move(panel)));
    }
    if (!screen.away_summary) return gui::div().flex_col().size_full().child(std::move(panel));
    // Halves the colour's own alpha and does not set a fixed one, so a theme colour at 0.8 becomes
    // 0.4 and one already faint stays fainter.
    QColor background = kit::color(app, "secondary.background");
    background.setAlphaF(background.alphaF() * 0.5f);
    gui::Element card = gui::div()
                            .id("while-away")
                            .flex_row()
                            .flex_wrap()
                            .items_center()
                            .flex_none()
                            .py(gui::rem(0.5))
                            .px(gui::rem(0.75))
                            .gap(gui::rem(0.375))
                            .border_b(1.0f)
                            .border_color(kit::color(app, "border"))
                            .bg(background)
                            .child(gui::div()
                                       .font_weight(500)
                                       .text_xs()
                                       .text_color(kit::color(app, "muted.foreground"))
                                       .child("While you were away"));
    // The summary keeps only ids, which are looked up among the current sessions for their titles.
    // One that is no longer there gets no button; the card is still drawn, even if that leaves it
    // without chats.
    for (std::int64_t id : screen.away_summary->chat_ids) {
        auto row = std::ranges::find(*screen.sessions, id, &store::Session::id);
        if (row == screen.sessions->end()) continue;
        // The chat's id is part of the button's id, which keeps the buttons apart when several
        // chats are listed.
        card.child(kit::button(window, "away-chat-" + std::to_string(id))
                       .icon(QStringLiteral("icons/message-square.svg"))
                       .label(away_label(row->title))
                       .tooltip("Show this chat")
                       .ghost()
                       .xsmall()
                       .on_click(gui::on_entity(weak, [id](WorkspaceScreen& s, gui::Window&, Cx& c) {
                           // The id was copied into the handler, so clearing the summary that held
                           // it does no harm. One click on a chat puts the whole card away, the
                           // other chats included.
                           s.open_session(id, c);
                           s.away_summary.reset();
                           c.notify();
                       })));
    }
    if (screen.away_summary->ui_tests_ended)
        card.child(kit::button(window, "away-tests")
                       .icon(QStringLiteral("icons/flask-conical.svg"))
                       .label("Tests done")
                       .ghost()
                       .xsmall()
                       .on_click(gui::on_entity(weak, [](WorkspaceScreen& s, gui::Window& w, Cx& c) {
                           s.show_tool(ContextTab::Tests, w, c);
                           s.away_summary.reset();
                           c.notify();
                       })));
    // An empty stretch that takes the spare width and so pushes the dismiss button to the right
    // end.
    card.child(gui::div().flex_1());
    card.child(kit::icon_button(window, "away-dismiss", QStringLiteral("icons/close.svg"))
                   .ghost()
                   .xsmall()
                   .tooltip("Dismiss")
                   .on_click(gui::on_entity(weak, [](WorkspaceScreen& s, gui::Window&, Cx& c) {
                       s.away_summary.reset();
                       c.notify();
                   })));
    return gui::div()
        .flex_col()
        .size_full()
        .child(std::move(card))
        .child(gui::div().flex_1().min_h(gui::px(0)).child(std::move(panel)));
}

// Boils the state of all the workspace's chats down to one coloured dot for the folded rail, or to
// none when no chat needs notice.
std::optional<QColor> rail_marker(const WorkspaceScreen& screen, runtime::App& app) {
    bool waiting = false, working = false, done = false;
    for (const ChatCard& card : screen.chat_cards(app)) {
        waiting = waiting || card.state == agent::ChatState::Asking;
        working = working || card.state == agent::ChatState::Working;
        done = done || card.state == agent::ChatState::Unseen;
    }
    // A chat being got ready has no card yet; it is at work all the same.
    if (screen.chat_panel) {
        // The panel may have no chats object yet, so that is tested before it is read.
        const auto& chats = screen.chat_panel.read(app).chats();
        working = working || (chats && chats.read(app).starting);
    }
    // The order is the priority: one chat with a question outranks any number at work, and those
    // outrank finished ones not yet seen. With one asking and three unseen the dot has the warning
    // colour.
    if (waiting) return kit::color(app, "warning.background");
    if (working) return kit::color(app, "info.background");
    if (done) return kit::color(app, "success.background");
    return std::nullopt;
}

}  // namespace

// Called for each redraw, so the elements are built afresh every time; what must last, such as the
// split's sizes, lives in the screen or in the window's state.
gui::Element WorkspaceScreen::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    Weak weak = cx.weak_entity();
    // The width of the whole window, rail and padding included. The chat's share and both minimum
    // widths of the split are worked out from it.
    const float width = float(window.viewport_size().width());

    std::optional<gui::Element> chat;
    if (!chat_folded) chat = ui::Surface().child(chat_column(*this, window, cx)).render(window, app);

    std::optional<gui::Element> result;
    if (context_panel_open) {
        gui::Element strip = tool_strip(*this, window, cx);
        gui::Element page;
        // The cast gives the tool's number. Files takes the other branch, where it is asked for as
        // kind 10 and may get the tree beside it.
        if (context_tab != ContextTab::Files) {
            page = tool_page_element(*this, static_cast<std::uint8_t>(context_tab), window, cx);
        } else {
            const bool files_on = tool_enabled(ContextTab::Files, app) && has_page_maker(app, ContextTab::Files);
            page = tool_page_element(*this, 10, window, cx);
            // Until the files tool exists its one empty state says so; a
            // split would say it twice. The split is there only with the
            // panel's own tree beside it.
            if (tree_open && files_on && file_tree) {
                // The page is moved into the split's right panel and the finished split is then
                // stored back in page. This works because the right side is built in full before
                // the assignment. The tree starts at 15 rem and can be dragged between 160 and 520
                // pixels.
                page =
                    kit::ResizablePanelGroup{
                        .id = "files-split",
                        .axis = kit::Axis::Horizontal,
                        .panels = {{.id = "files-tree",
                                    .content = page_frame(page_view(file_tree->view())),
                                    .initial = gui::rem(15),
                                    .min = gui::px(160),
                                    .max = gui::px(520)},
                                   {.id = "files-panel",
                                    .content = std::move(page),
                                    .initial = std::nullopt,
                                    .min = gui::px(100),
                                    .max = std::nullopt}},
                        .state = std::nullopt,
                    }
                        .render(window, app);
            }
        }
        gui::Element pane = gui::div().id("result-pane");
        // Set only while Files is shown, so keys bound to the files tool do not act on the pages
        // of other tools.
        if (context_tab == ContextTab::Files) pane.key_context(files_tool_key_context);
        result = ui::Surface()
                     .child(std::move(pane)
                                .flex_col()
                                .size_full()
                                .child(std::move(strip))
                                .child(gui::div().flex_1().min_h(gui::px(0)).child(std::move(page))))
                     .render(window, app);
    }

    gui::Element row = gui::div()
                           .id("workspace-screen")
                           .flex_row()
                           .size_full()
                           .pr(gui::rem(0.5))
                           .pb(gui::rem(0.375))
                           .gap(gui::rem(0.375))
                           .bg(kit::color(app, "background"));
    // The rail is added to the row before the main area, which puts it at the left where the chat
    // was. Its button is the way back to the full chat, and the dot tells what goes on in the
    // hidden chats.
    if (chat_folded) {
        gui::Element column =
            gui::div()
                .flex_col()
                .items_center()
                .size_full()
                .py(gui::rem(0.5))
                .gap(gui::rem(0.5))
                .child(kit::icon_button(window, "unfold-chat", QStringLiteral("icons/messages-square.svg"))
                           .ghost()
                           .small()
                           .tooltip("Show the chat (" + ui::shortcut_label("secondary-b") + ")")
                           .on_click(gui::on_entity(
                               weak, [](WorkspaceScreen& s, gui::Window& w, Cx& c) { unfold_chat(s, w, c); })));
        if (auto marker = rail_marker(*this, app))
            column.child(gui::div().id("rail-marker").w(gui::rem(0.5)).h(gui::rem(0.5)).rounded_full().bg(*marker));
        row.child(gui::div()
                      .w(gui::rem(2.75))
                      .flex_none()
                      .h_full()
                      .child(ui::Surface().child(std::move(column)).render(window, app)));
    }

    gui::Element main = gui::div().flex_1().min_w(gui::px(0)).h_full();
    // The split is built only when there are two halves to divide; a single one gets all the room
    // below.
    if (chat && result) {
        // Each workspace keeps its own split; a drag is stored as the chat's share.
        const std::string split_id = "space-split-" + std::to_string(project.id);
        // Kept by the window under an id with the project's number in it, so the sizes last from
        // one draw to the next and do not carry over to another workspace.
        auto split = window.use_state<kit::ResizableState>(split_id + "-sizes", [] { return kit::ResizableState{}; });
        // During a drag the chat's pixels are turned into a share of the window, so 480 of 1200 is
        // stored as 0.4. The test of the width keeps a window that has no size yet from dividing
        // by zero. Outside a drag the share is left as it was.
        if (const kit::ResizableState& sizes = split.read(app); sizes.is_dragging() && width > 0)
            if (auto size = sizes.size_of("chat")) set_chat_share(*size / width, cx);
        // The chat starts at the width that its stored share gives. The result pane may shrink to
        // 40 percent of the window but is never held to more than 320 pixels: at a width of 600
        // the limit is 240, at 1000 it is 320.
        main.child(kit::ResizablePanelGroup{
            .id = split_id,
            .axis = kit::Axis::Horizontal,
            .panels = {{.id = "chat",
                        .content = std::move(*chat),
                        .initial = gui::px(chat_width(width, window.rem_size(), chat_share)),
                        .min = gui::px(min_chat_width(width)),
                        .max = std::nullopt},
                       {.id = "result",
                        .content = std::move(*result),
                        .initial = std::nullopt,
                        .min = gui::px(std::min(0.4f * width, 320.0f)),
                        .max = std::nullopt}},
            .state = split,
        }
                       .render(window, app));
    } else if (chat) {
        main.child(std::move(*chat));
    } else if (result) {
        // With the chat folded and the panel closed neither branch runs, and the main area stays
        // empty beside the rail.
        main.child(std::move(*result));
    }
    row.child(std::move(main));
    return row;
}

}  // namespace workspace
