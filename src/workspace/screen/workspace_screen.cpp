/*
 * Decides which chat column, files pane and tool pages of a workspace are in sight, makes tool
 * pages on first need, and carries the layout to and from its stored record. The tool operations
 * follow one path: they set the layout fields, have ensure_tool_page build a missing page through
 * the installed ToolPageMakers, then call layout_changed, which recomputes visible_pages, tells
 * the pages, saves and redraws. apply_ui_state and ui_state_record are the two directions of the
 * record, with saved_state standing in for the files page until one exists. visible_pages
 * describes the layout alone; whether a page counts as on screen also depends on `shown`, which
 * set_shown flips.
 */
#include "workspace/screen/workspace_screen.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/log.h"
#include "gui/window.h"
#include "store/settings.h"
#include "store/unstored_writes.h"
#include "store/writer_lane.h"
#include "uitest/runner/hub.h"
#include "workspace/app_state.h"
#include "workspace/records.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/capture_to_chat.h"

namespace workspace {

namespace {

std::string_view preview_name(ContextTab preview) { return tool_name(preview); }

}  // namespace

// The order matters: the record is in place before pin_folders runs, and context_panel_open is set
// before initial_pages takes it as an argument. A scratch workspace starts with the pane closed,
// so its first page set is the chat column alone when the chat is not folded.
WorkspaceScreen::WorkspaceScreen(store::Project record, std::optional<store::StoreHandle> store_handle) {
    store = std::move(store_handle);
    project = std::move(record);
    pin_folders();
    context_panel_open = !project.main_is_scratch;
    visible_pages = initial_pages(context_panel_open, chat_folded, tree_open, context_tab);
}

// ----- The layout

std::unordered_set<ScreenPage> ScreenLayoutState::initial_pages(bool pane_open, bool folded, bool tree,
                                                                ContextTab tool) {
    // Files takes up to two entries, the others one. With an unfolded chat, an open pane and the
    // Files tool, the set is ChatColumn, FilesPanel and tool_page(Files); closing the tree drops
    // the last one but keeps FilesPanel. A folded chat with a closed pane gives an empty set,
    // which apply_ui_state guards against.
    std::unordered_set<ScreenPage> pages;
    if (!folded) pages.insert(ScreenPage::ChatColumn);
    if (pane_open) {
        if (tool != ContextTab::Files) {
            pages.insert(tool_page(tool));
        } else {
            pages.insert(ScreenPage::FilesPanel);
            if (tree) pages.insert(tool_page(ContextTab::Files));
        }
    }
    return pages;
}

void WorkspaceScreen::layout_changed(Cx& cx) {
    auto pages = initial_pages(context_panel_open, chat_folded, tree_open, context_tab);
    // Pages are told only when the set differs, but the save and redraw below run regardless,
    // since a change such as another preview or a revealed tab can leave the set as it was.
    if (pages != visible_pages) {
        visible_pages = std::move(pages);
        sync_panel_visibility(cx);
    }
    save_ui_state(cx);
    cx.notify();
}

void WorkspaceScreen::sync_panel_visibility(Cx& cx) {
    runtime::App& app = cx;
    // A screen that is not in front has nothing on screen, whatever its layout says, so `shown` is
    // part of the test.
    const auto on = [&](ScreenPage page) { return shown && visible_pages.contains(page); };
    const auto tell = [&](ContextTab tool, bool visible) {
        // Tools without a page yet are skipped here; ensure_tool_page runs this sync again once it
        // has made one.
        if (auto it = tool_pages.find(tool); it != tool_pages.end() && it->second)
            it->second->set_visibility(visible ? PageVisibility::OnScreen : PageVisibility::Background, app);
    };
    tell(ContextTab::Browser, on(tool_page(ContextTab::Browser)));
    tell(ContextTab::Devices, on(tool_page(ContextTab::Devices)));
    if (on(tool_page(ContextTab::Logcat))) tell(ContextTab::Logcat, true);
    tell(ContextTab::Runs, on(tool_page(ContextTab::Runs)));
    // The files tool shows its search in the tree's place only while the tree is in sight.
    if (file_tree) {
        const bool tree_drawn = on(tool_page(ContextTab::Files)) && tool_enabled(ContextTab::Files, app);
        file_tree->set_visibility(tree_drawn ? PageVisibility::OnScreen : PageVisibility::Background, app);
    }
    // Changes pages are kept per folder, so several can be alive. The active folder's page is
    // OnScreen when its tab is in view and Loaded when another tab is; pages of other folders, or
    // of a screen not in front, go to Background.
    for (auto& [index, page] : changes_panels) {
        if (!page) continue;
        PageVisibility state = PageVisibility::Background;
        if (shown && index == active_folder)
            state = visible_pages.contains(tool_page(ContextTab::Changes)) ? PageVisibility::OnScreen
                                                                           : PageVisibility::Loaded;
        page->set_visibility(state, app);
    }
}

// The old value is compared before it is overwritten, so a repeated call with the same value
// redraws only if something ended. The chats and the test runs are told on leaving as well as on
// coming back, but their answers are used only on coming back.
void WorkspaceScreen::set_shown(bool now_shown, Cx& cx) {
    runtime::App& app = cx;
    const bool changed = shown != now_shown;
    shown = now_shown;
    sync_panel_visibility(cx);
    std::vector<std::int64_t> ended;
    if (chat_panel) {
        auto chats = chat_panel.read(app).chats();
        if (chats) {
            ended = chats.update(app, [&](agent::WorkspaceChats& c, runtime::Context<agent::WorkspaceChats>& ccx) {
                return c.set_window_active(ccx, now_shown);
            });
        }
    }
    const bool tests_ended =
        uitest::TestRunHub::runs_for(project.id, app)
            .update(app, [&](uitest::WorkspaceTestRuns& runs, runtime::Context<uitest::WorkspaceTestRuns>& rcx) {
                return uitest::note_screen_in_front(runs, rcx, now_shown);
            });
    // The summary is replaced only when a chat or a test run ended meanwhile; coming back to
    // nothing new leaves an earlier summary standing.
    if (now_shown && (!ended.empty() || tests_ended)) {
        away_summary = AwaySummary{.chat_ids = std::move(ended), .ui_tests_ended = tests_ended};
        cx.notify();
    } else if (changed) {
        cx.notify();
    }
}

// ----- The screen state record

store::ProjectUiState WorkspaceScreen::ui_state_record(const runtime::App& app) const {
    store::ProjectUiState s;
    // Before the files page exists, its lists are carried over from saved_state. Without this, a
    // layout change made before the first visit to Files would store empty lists and lose the
    // files of the last run.
    if (files_panel) {
        s.open_files = files_panel->open_files(app);
        s.active_file = files_panel->active_file(app);
        s.opening_files = files_panel->opening_files(app);
    } else {
        s.open_files = saved_state.open_files;
        s.active_file = saved_state.active_file;
        s.opening_files = saved_state.opening_files;
    }
    // Tools and tabs are stored by name, not by enum value; apply_ui_state reads the names back
    // and ignores or replaces those it does not know.
    s.context_tab = std::string(tool_name(context_tab));
    s.preview = std::string(preview_name(preview));
    s.closed_tabs.assign(closed_tabs.begin(), closed_tabs.end());
    // Sorted so that the same closed tabs give the same record, whatever order the container
    // yields them in.
    std::ranges::sort(s.closed_tabs);
    for (ContextTab tool : result_tabs) s.result_tabs.emplace_back(tool_name(tool));
    for (ResultTab tab : hidden_tabs) s.hidden_tabs.emplace_back(tab_name(tab));
    s.session_id = session_id;
    s.context_panel_open = context_panel_open;
    s.chat_folded = chat_folded;
    s.tree_open = tree_open;
    s.chat_share = chat_share;
    return s;
}

void WorkspaceScreen::save_ui_state(Cx& cx) {
    // saved_state is refreshed even without a store, so the next ui_state_record still finds the
    // file lists there.
    saved_state = ui_state_record(cx);
    if (!store) return;
    // A layout the database has not taken when the program ends is kept for
    // the next start; a later layout replaces one still waiting.
    store::write_latest_in_background(
        cx.app(), *store, fmt::format("ui_state.{}", project.id),
        fmt::format("saving the layout of workspace {}", project.id),
        [id = project.id, state = saved_state](const store::StoreHandle& s) {
            return store::save_ui_state(s, id, state);
        },
        [store = *store, id = project.id, state = saved_state] {
            store::keep_ui_state_for_next_start(store, id, state);
        });
}

void WorkspaceScreen::apply_ui_state(const store::ProjectUiState& s, const runtime::App& app) {
    std::optional<ContextTab> tool;
    if (s.context_tab) tool = tool_from_name(*s.context_tab);
    // A missing or unknown name falls to the first tool in offer order that is switched on, or to
    // Files when all are off.
    if (!tool) {
        auto enabled = enabled_tools(app);
        tool = enabled.empty() ? ContextTab::Files : enabled.front();
    }
    context_tab = *tool;
    // The preview is first derived from the tool in front, then a recognised stored name overrides
    // it. A record with Devices in front and no stored preview gives Devices; the same record with
    // "browser" stored gives Browser.
    preview = context_tab == ContextTab::Devices ? ContextTab::Devices : ContextTab::Browser;
    if (s.preview == "browser") preview = ContextTab::Browser;
    if (s.preview == "devices") preview = ContextTab::Devices;

    context_panel_open = s.context_panel_open.value_or(!project.main_is_scratch);
    tree_open = s.tree_open.value_or(true);
    // A fold is restored only beside an open pane; a folded chat with a closed pane would leave
    // the screen with nothing to show.
    chat_folded = s.chat_folded.value_or(false) && context_panel_open;
    chat_share.reset();
    // A share outside 0.05 to 0.95 is dropped, not clamped: 0.97 leaves chat_share unset, while
    // 0.95 is kept.
    if (s.chat_share && *s.chat_share >= 0.05f && *s.chat_share <= 0.95f) chat_share = s.chat_share;

    closed_tabs = {s.closed_tabs.begin(), s.closed_tabs.end()};
    result_tabs.clear();
    for (const std::string& name : s.result_tabs) {
        auto t = tool_from_name(name);
        // An unknown name yields an empty optional, which equals none of these, so the dereference
        // below is reached only with a value. Names of other tools are left out.
        if (t == ContextTab::Pulls || t == ContextTab::Runs || t == ContextTab::Tests || t == ContextTab::Logcat)
            result_tabs.push_back(*t);
    }
    hidden_tabs.clear();
    for (const std::string& name : s.hidden_tabs) {
        if (name == "changes") hidden_tabs.push_back(ResultTab::Changes);
        if (name == "preview") hidden_tabs.push_back(ResultTab::Preview);
        if (name == "terminal") hidden_tabs.push_back(ResultTab::Terminal);
        if (name == "files") hidden_tabs.push_back(ResultTab::Files);
    }

    // The stored chat when it is still listed, else the newest.
    session_id.reset();
    if (s.session_id &&
        (std::ranges::find(*sessions, *s.session_id, &store::Session::id) != std::ranges::end(*sessions)))
        session_id = s.session_id;
    else if (!sessions->empty())
        session_id = sessions->front().id;

    saved_state = s;
    // Set directly, without telling any page. A later layout_changed compares against this set and
    // tells the pages only if the layout has moved on from it.
    visible_pages = initial_pages(context_panel_open, chat_folded, tree_open, context_tab);
}

// ----- Tools of the result pane

std::vector<ContextTab> WorkspaceScreen::enabled_tools(const runtime::App& app) const {
    // The global wins over the stored setting, so the database is read only while no
    // DisabledFeatures is installed. With neither, no tool counts as switched off.
    if (const auto* features = app.try_global<DisabledFeatures>()) return tools_left_on(features->names);
    if (store) return tools_left_on(store::get_json_setting(*store, features_key));
    return tools_left_on({});
}

bool WorkspaceScreen::tool_enabled(ContextTab tool, const runtime::App& app) const {
    const auto tools = enabled_tools(app);
    return std::ranges::find(tools, tool) != tools.end();
}

bool WorkspaceScreen::tool_relevant(ContextTab tool) const {
    // A tool already in the layout stays relevant even if the project's facts no longer fit it.
    if (visible_pages.contains(tool_page(tool))) return true;
    return tool_fits(tool, project_facts, project.main_is_scratch);
}

// Appends the tab's tool only when it is not listed yet, so calling this repeatedly makes no
// duplicates and keeps the order of the tabs.
void WorkspaceScreen::reveal_tab(ResultTab tab) {
    std::erase(hidden_tabs, tab);
    if (auto tool = tab_tool(tab); tool && !(std::ranges::find(result_tabs, *tool) != std::ranges::end(result_tabs)))
        result_tabs.push_back(*tool);
}

void WorkspaceScreen::show_tool(ContextTab tool, gui::Window& window, Cx& cx) {
    if (!tool_enabled(tool, cx)) return;
    ensure_tool_page(tool, window, cx);
    if (tool == ContextTab::Terminal) {
        // Remembered only when coming from another tool. Otherwise showing the terminal twice
        // would record the terminal as its own predecessor, and toggle_terminal could not lead
        // back.
        if (context_tab != ContextTab::Terminal) tool_before_terminal = context_tab;
        context_tab = ContextTab::Terminal;
        context_panel_open = true;
        reveal_tab(ResultTab::Terminal);
        layout_changed(cx);
        return;
    }
    if (tool == ContextTab::Browser || tool == ContextTab::Devices) preview = tool;
    context_tab = tool;
    context_panel_open = true;
    reveal_tab(tab_of(tool));
    layout_changed(cx);
}

// A tab is not the same as a tool: Preview stands for either Browser or Devices. `result` is the
// tab to reveal in the end, and `tool` stays set only for tabs whose tool is brought to the front
// after the switch.
void WorkspaceScreen::select_result_tab(ResultTab tab, gui::Window& window, Cx& cx) {
    const auto terminal_to_front = [&] {
        if (context_tab != ContextTab::Terminal) tool_before_terminal = context_tab;
        context_tab = ContextTab::Terminal;
        context_panel_open = true;
        return ResultTab::Terminal;
    };
    ResultTab result = tab;
    std::optional<ContextTab> tool = tab_tool(tab);
    switch (tab) {
        case ResultTab::Changes:
            tool.reset();
            context_tab = ContextTab::Changes;
            context_panel_open = true;
            break;
        case ResultTab::Files:
            tool.reset();
            context_tab = ContextTab::Files;
            context_panel_open = true;
            break;
        case ResultTab::Terminal:
            tool.reset();
            result = terminal_to_front();
            break;
        case ResultTab::Preview: {
            // The other preview is the fallback. With preview at Browser, Browser switched off and
            // Devices on, Devices is opened and becomes the preview; with both off, the return
            // leaves the layout untouched.
            const ContextTab other = preview == ContextTab::Browser ? ContextTab::Devices : ContextTab::Browser;
            if (tool_enabled(preview, cx)) {
                tool = preview;
            } else if (tool_enabled(other, cx)) {
                tool = other;
                preview = other;
            } else {
                return;
            }
            break;
        }
    }
    if (tool) {
        if (*tool == ContextTab::Terminal) {
            result = terminal_to_front();
        } else {
            if (*tool == ContextTab::Browser || *tool == ContextTab::Devices) preview = *tool;
            context_tab = *tool;
            context_panel_open = true;
            result = tab_of(*tool);
        }
    }
    reveal_tab(result);
    // Uses context_tab, not the tab that was clicked, since the steps above may have resolved it
    // to a different tool.
    ensure_tool_page(context_tab, window, cx);
    layout_changed(cx);
}

// Goes to the terminal and back. From an open Browser, the first call remembers Browser and shows
// the terminal, and the second returns to Browser. From a closed pane nothing is remembered, so
// the second call closes the pane again and unfolds the chat.
void WorkspaceScreen::toggle_terminal(gui::Window& window, Cx& cx) {
    if (!tool_enabled(ContextTab::Terminal, cx)) return;
    if (context_panel_open && context_tab == ContextTab::Terminal) {
        auto before = std::exchange(tool_before_terminal, std::nullopt);
        if (!before) {
            context_panel_open = false;
            chat_folded = false;
            layout_changed(cx);
            return;
        }
        if (*before == ContextTab::Browser || *before == ContextTab::Devices) preview = *before;
        context_tab = *before;
        context_panel_open = true;
    } else {
        const bool was_open = context_panel_open;
        if (context_tab != ContextTab::Terminal) tool_before_terminal = context_tab;
        context_tab = ContextTab::Terminal;
        context_panel_open = true;
        if (!was_open) tool_before_terminal.reset();
    }
    ensure_tool_page(context_tab, window, cx);
    layout_changed(cx);
}

void WorkspaceScreen::ensure_tool_page(ContextTab tool, gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    const auto* makers = app.try_global<ToolPageMakers>();
    if (!makers) return;
    const auto folders = folder_list();
    PageContext context{
        .project = project,
        .folder = folders.empty() ? std::filesystem::path{} : folders[std::min(active_folder, folders.size() - 1)],
        .folder_index = active_folder,
        .changed =
            [weak = cx.weak_entity()](runtime::App& a) {
                (void)weak.update(a, [](WorkspaceScreen& s, Cx& scx) {
                    s.copy_pull_requests(scx);
                    scx.notify();
                });
            },
        .event = tool_event_sink(cx)};
    bool made = false;
    switch (tool) {
        case ContextTab::Files:
            // A scratch workspace has no folder of its own to show.
            made = !project.main_is_scratch && !files_panel && files_page(window, cx);
            break;
        case ContextTab::Changes:
            if (!changes_panels.contains(active_folder) && makers->changes) {
                add_folder_sources(context, cx);
                if (auto page = makers->changes(context, window, app)) {
                    // Stored before wiring, because wire_changes_page is given only the folder
                    // index. A maker that returns no page stores nothing, so the next call tries
                    // again.
                    changes_panels.emplace(active_folder, std::move(page));
                    wire_changes_page(active_folder, window, cx);
                    made = true;
                }
            }
            break;
        case ContextTab::Terminal:
            made = !terminal_panel && make_terminal_page(window, cx);
            break;
        case ContextTab::Browser:
            made = !browser_panel && browser_page(window, cx);
            break;
        case ContextTab::Pulls:
            if (!pulls_panels.contains(active_folder) && makers->pulls) {
                add_folder_sources(context, cx);
                if (auto page = makers->pulls(context, window, app)) {
                    pulls_panels.emplace(active_folder, std::move(page));
                    made = true;
                }
            }
            break;
        default:
            if (!tool_pages.contains(tool)) {
                if (auto maker = makers->others.find(tool); maker != makers->others.end() && maker->second) {
                    if (auto page = maker->second(context, window, app)) {
                        // Takes the page itself, so it has to run before the move into the map
                        // leaves `page` empty.
                        wire_live_sends(*this, page, window, cx);
                        tool_pages.emplace(tool, std::move(page));
                        if (tool == ContextTab::Devices) wire_devices_page(window, cx);
                        made = true;
                    }
                }
            }
            break;
    }
    // A new page has not been told its visibility, and layout_changed would not tell it when the
    // page set is unchanged, as when only the active folder differs.
    if (made) sync_panel_visibility(cx);
}

// One files page serves the whole workspace, so it is made for the first folder and not the active
// one. Callers must expect null while no maker is installed.
std::shared_ptr<FilesPage> WorkspaceScreen::files_page(gui::Window& window, Cx& cx) {
    if (files_panel) return files_panel;
    runtime::App& app = cx;
    const auto* makers = app.try_global<ToolPageMakers>();
    if (!makers || !makers->files) return nullptr;
    const auto folders = folder_list();
    PageContext context{
        .project = project,
        .folder = folders.empty() ? std::filesystem::path{} : folders.front(),
        .folder_index = 0,
        .changed = [weak = cx.weak_entity()](
                       runtime::App& a) { (void)weak.update(a, [](WorkspaceScreen&, Cx& scx) { scx.notify(); }); },
        .event = tool_event_sink(cx)};
    files_panel = makers->files(context, window, app);
    if (files_panel) {
        wire_files_page(window, cx);
        // The waiting request is taken out as it is read, so it opens once. It comes after the
        // wiring, which restores the saved files, so that the requested file is opened last.
        if (auto request = std::exchange(pending_file, std::nullopt))
            files_panel->open_file_at(request->path, request->line, request->column, window, app);
    }
    return files_panel;
}

void WorkspaceScreen::quick_open(gui::Window& window, Cx& cx) {
    if (auto page = files_page(window, cx)) page->quick_open(window, cx);
}

void WorkspaceScreen::go_to_symbol(gui::Window& window, Cx& cx) {
    if (work_folders().empty()) return;
    if (auto page = files_page(window, cx)) page->go_to_symbol(window, cx);
}

void WorkspaceScreen::find_in_project(gui::Window& window, Cx& cx) {
    show_tool(ContextTab::Files, window, cx);
    if (auto page = files_page(window, cx)) page->focus_search(window, cx);
}

void WorkspaceScreen::open_file_at(std::string display_path, std::optional<std::uint32_t> line,
                                   std::optional<std::uint32_t> column, gui::Window& window, Cx& cx) {
    // The file comes to the front: a user who asked to open it wants to see it.
    show_tool(ContextTab::Files, window, cx);
    if (auto page = files_page(window, cx)) {
        page->open_file_at(display_path, line, column, window, cx);
    } else {
        // Without a files page the request waits for files_page to make one; a later request
        // replaces one still waiting.
        pending_file = FileRequest{.path = std::move(display_path), .line = line, .column = column};
    }
    cx.notify();
}

bool WorkspaceScreen::is_idle(const runtime::App& app) const {
    if (files_panel && files_panel->unsaved_files(app) > 0) return false;
    if (!chat_panel) return true;
    // A new chat the store has not taken lives in the panel alone.
    const agent::ChatPanel& panel = chat_panel.read(app);
    return !panel.has_unsent_input() && panel.chats_lost_with_panel(app).empty();
}

// Tells whether a component installed a maker for the tool, which is separate from tool_enabled,
// where the switched-off features count. An entry holding an empty maker counts as not available.
bool tool_available(const runtime::App& app, ContextTab tool) {
    const auto* makers = app.try_global<ToolPageMakers>();
    if (!makers) return false;
    switch (tool) {
        case ContextTab::Files:
            return static_cast<bool>(makers->files);
        case ContextTab::Terminal:
            return static_cast<bool>(makers->terminal);
        case ContextTab::Browser:
            return static_cast<bool>(makers->browser);
        case ContextTab::Changes:
            return static_cast<bool>(makers->changes);
        case ContextTab::Pulls:
            return static_cast<bool>(makers->pulls);
        default: {
            auto it = makers->others.find(tool);
            return it != makers->others.end() && it->second;
        }
    }
}

base::Error no_workspace_error() { return base::Error("Open a workspace in Quillmarch first."); }

}  // namespace workspace
