/*
 * Wraps a terminal panel over a workspace's terminal list as the screen's page and translates
 * between the two. `make_terminal_page` takes the list from the hub, points it at the context's
 * folders, registers the transcript functions once per application, then builds the panel and the
 * page around it. Calls from the screen go down as entity updates, while the panel's events come
 * back through subscriptions that turn them into tool events or a handler call. `listen` has to
 * run before `on_transcript_toggle`, which uses the window handle and application pointer it
 * stores.
 */
#include "workspace/screen/terminal_page.h"

#include <algorithm>

#include "terminal/terminal_hub.h"
#include "terminal_panel/terminal_panel.h"
#include "workspace/app/terminal_agents.h"
#include "workspace/app/tool_views.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace {

using terminal::TerminalPanel;

// The folder new shells open in and those the new-terminal menu offers,
// named as the screen's folder bar names them (two folders called "app"
// stay apart).
void point_at_folders(const runtime::Entity<terminal::WorkspaceTerminals>& list, const PageContext& context,
                      runtime::App& app) {
    ScreenFolderState named;
    named.project = context.project;
    std::vector<terminal::TerminalFolder> folders;
    // Roots without a path are left out, so the menu gets no entry that leads nowhere. The strings
    // can be moved because nothing reads `named` afterwards.
    for (auto& root : named.folder_roots())
        if (!root.path.empty()) folders.push_back({.label = std::move(root.name), .path = std::move(root.path)});
    list.update(app, [&](terminal::WorkspaceTerminals& l, runtime::Context<terminal::WorkspaceTerminals>& cx) {
        l.set_folder(context.folder, std::move(folders), cx);
    });
}

class PanelPage final : public TerminalPage {
public:
    explicit PanelPage(runtime::Entity<TerminalPanel> panel) : m_panel(std::move(panel)) {}

    // Hands a later context's folders to the list the panel already holds, by the same routine
    // that set them before the panel was made.
    void follow_folders(const PageContext& context, runtime::App& app) override {
        point_at_folders(m_panel.read(app).terminals(), context, app);
    }

    // Copies the sink out of the context, because events arrive long after this call and the
    // context is only borrowed for it. The window is held weakly for the same reason.
    void listen(const PageContext& context, gui::Window& window, runtime::App& app) {
        m_window = window.weak_handle();
        m_window_app = &app;
        m_events = app.subscribe<terminal::TerminalPanelEvent>(
            m_panel, [sink = context.event, target = window.weak_handle()](const terminal::TerminalPanelEvent& event,
                                                                           runtime::App& a) {
                // The handle is a weak pointer to a window pointer, so both levels are checked:
                // the slot may be gone, or still be there and hold null. An event without a window
                // or a sink is dropped.
                auto alive = target.lock();
                if (!alive || !*alive || !sink) return;
                // Only these two kinds are passed on as tool events. A transcript toggle falls
                // through both branches and is picked up by the separate subscription of
                // `on_transcript_toggle`.
                if (const auto* ask = std::get_if<terminal::panel_event::Ask>(&event)) {
                    sink(ToolEvent{TestsEvent{tests_event::AskAgent{.label = ask->label, .text = ask->text}}}, **alive,
                         a);
                } else if (const auto* open = std::get_if<terminal::panel_event::OpenPath>(&event)) {
                    const std::filesystem::path given(open->path);
                    // A relative path is resolved against the folder that came with the event, not
                    // the program's own: "src/a.cpp" with folder "/work/shop" becomes
                    // "/work/shop/src/a.cpp", while "/tmp/a.cpp" stays as it is.
                    const std::filesystem::path full = given.is_absolute() ? given : open->folder / given;
                    sink(ToolEvent{TestsEvent{tests_event::OpenFile{.path = full.string(), .line = open->line}}},
                         **alive, a);
                }
            });
    }

    // Needs `m_window_app`, which is null until `listen` has run. The subscription is returned and
    // not stored here, so the caller decides how long the handler hears of toggles.
    runtime::Subscription on_transcript_toggle(
        std::function<void(runtime::EntityId, gui::Window&, runtime::App&)> handler) override {
        return m_window_app->subscribe<terminal::TerminalPanelEvent>(
            m_panel, [handler = std::move(handler), target = m_window](const terminal::TerminalPanelEvent& event,
                                                                       runtime::App& a) {
                const auto* toggle = std::get_if<terminal::panel_event::ToggleTranscript>(&event);
                auto alive = target.lock();
                if (!toggle || !alive || !*alive) return;
                handler(toggle->terminal.entity_id(), **alive, a);
            });
    }

    // Beside the terminal, with what keeps it wired to the screen; none takes it away.
    void show_transcript(runtime::EntityId terminal, std::optional<ShownTranscript> shown, runtime::App& app) {
        // Stays empty when nothing is to be shown; the update at the end runs either way, and
        // passing the empty view is how a transcript is taken away.
        std::optional<gui::AnyView> view;
        if (shown) {
            view = gui::AnyView(shown->view);
            // Replaces the wiring of an earlier transcript of the same terminal; a plain insert
            // would keep the old subscription and drop the new one.
            m_transcript_wiring.insert_or_assign(terminal, std::move(shown->subscription));
        } else {
            m_transcript_wiring.erase(terminal);
        }
        m_panel.update(app, [&](TerminalPanel& p, TerminalPanel::Cx& cx) { p.set_transcript(terminal, view, cx); });
    }
    bool shows_transcript(runtime::EntityId terminal, const runtime::App& app) const {
        return m_panel.read(app).has_transcript(terminal);
    }

    // An id that is not in the list changes nothing. Otherwise the list makes the terminal its
    // active one first, and then the panel focuses it.
    void show_terminal(runtime::EntityId id, gui::Window& window, runtime::App& app) override {
        const auto list = m_panel.read(app).terminals();
        const auto& terminals = list.read(app).terminals;
        const auto found = std::ranges::find(terminals, id, &runtime::Entity<terminal::Terminal>::entity_id);
        if (found == terminals.end()) return;
        // A copy of the handle, since `found` points into the list's own vector and the next step
        // opens that list for changes.
        const runtime::Entity<terminal::Terminal> shown = *found;
        list.update(app, [&](terminal::WorkspaceTerminals& l, runtime::Context<terminal::WorkspaceTerminals>& cx) {
            l.activate(id, cx);
        });
        m_panel.update(app, [&](TerminalPanel& p, TerminalPanel::Cx& cx) { p.focus_terminal(shown, window, cx); });
    }
    void set_visibility(PageVisibility, runtime::App&) override {}
    gui::AnyView view() const override { return gui::AnyView(m_panel); }
    std::size_t terminal_count(const runtime::App& app) const override {
        return m_panel.read(app).terminals().read(app).terminals.size();
    }
    void new_terminal(gui::Window& window, runtime::App& app) override {
        m_panel.update(app, [&](TerminalPanel& p, TerminalPanel::Cx& cx) { p.open_terminal(window, cx); });
    }
    void open_terminal_in(const std::filesystem::path& folder, gui::Window& window, runtime::App& app) override {
        m_panel.update(app, [&](TerminalPanel& p, TerminalPanel::Cx& cx) { p.open_terminal_in(folder, window, cx); });
    }
    // Translates the page's focus choice into the terminal's own: Take stays Take, and any other
    // value leaves the focus where it is. What the panel returns is not used.
    void run_command(const std::string& title, const std::string& command,
                     const std::optional<std::filesystem::path>& folder, TerminalFocus focus, gui::Window& window,
                     runtime::App& app) override {
        m_panel.update(app, [&](TerminalPanel& p, TerminalPanel::Cx& cx) {
            (void)p.run_in_named_terminal(title, command, folder,
                                          focus == TerminalFocus::Take ? terminal::Focus::Take : terminal::Focus::Leave,
                                          window, cx);
        });
    }

private:
    runtime::Entity<TerminalPanel> m_panel;
    runtime::Subscription m_events;
    std::weak_ptr<gui::Window*> m_window;
    // Borrowed, and null until `listen` sets it.
    runtime::App* m_window_app = nullptr;
    // One entry for each terminal whose transcript is shown, put in and erased by
    // `show_transcript` together with the view in the panel.
    std::map<runtime::EntityId, runtime::Subscription> m_transcript_wiring;
};

// The screen's terminal page when it is this panel's.
std::shared_ptr<PanelPage> panel_page_of(const WorkspaceScreen& screen) {
    // Null when the screen has no terminal page or one of another class, so callers check the
    // result.
    return std::dynamic_pointer_cast<PanelPage>(screen.terminal_panel);
}

// Where the transcripts of agent terminals are shown: beside them in the panel.
void install_transcript_places(runtime::App& app) {
    // The functions capture nothing and get the screen as an argument, so one set serves every
    // screen and later pages leave it in place. For a screen without a panel page, `shows` answers
    // false and `show` does nothing.
    if (app.has_global<TerminalTranscriptPlaces>()) return;
    app.set_global(TerminalTranscriptPlaces{
        .shows =
            [](const WorkspaceScreen& screen, runtime::EntityId terminal, const runtime::App& app) {
                auto page = panel_page_of(screen);
                return page && page->shows_transcript(terminal, app);
            },
        .show =
            [](WorkspaceScreen& screen, runtime::EntityId terminal, std::optional<ShownTranscript> shown,
               runtime::App& app) {
                if (auto page = panel_page_of(screen)) page->show_transcript(terminal, std::move(shown), app);
            }});
}

}  // namespace

std::shared_ptr<TerminalPage> make_terminal_page(const PageContext& context, gui::Window& window, runtime::App& app) {
    auto list = terminal::TerminalHub::terminals_for(app, context.project.id, context.folder);
    point_at_folders(list, context, app);
    install_transcript_places(app);
    auto panel = app.new_entity<TerminalPanel>([&](TerminalPanel::Cx& cx) {
        auto p = TerminalPanel::make(list, cx);
        // The registry knows which terminals run an agent whose transcript can be read.
        p.set_transcript_check([](const runtime::Entity<terminal::Terminal>& t,
                                  const runtime::App& a) { return terminal_offers_transcript(t.entity_id(), a); },
                               cx);
        return p;
    });
    auto page = std::make_shared<PanelPage>(panel);
    page->listen(context, window, app);
    return page;
}

// Tells whether the hub has an entry for the workspace, not whether there are terminals in it.
bool workspace_terminals_kept(std::int64_t workspace_id, const runtime::App& app) {
    return terminal::TerminalHub::workspace_terminals(app, workspace_id).has_value();
}

}  // namespace workspace
