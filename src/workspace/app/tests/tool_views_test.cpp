// Designated initialisers name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "workspace/app/tool_views.h"

#include <gtest/gtest.h>

#include "agent/terminal_agents/registry.h"
#include "gui/testing/test_window.h"
#include "platform/pty.h"
#include "workspace/app/terminal_agents.h"
#include "workspace/app/tests/app_fixture.h"

namespace workspace {
namespace {

using runtime::Entity;
using Cx = WorkspaceScreen::Cx;

// The least a tool page can be: it draws a blank view and ignores changes of visibility, so the
// tests see only when pages are made and which view is handed out.
struct Page final : ToolPage {
    explicit Page(Entity<testing::Blank> drawn) : drawn_by(std::move(drawn)) {}
    Entity<testing::Blank> drawn_by;
    void set_visibility(PageVisibility, runtime::App&) override {}
    gui::AnyView view() const override { return gui::AnyView(drawn_by); }
};

// Sets up a workspace screen on a project in a temporary folder, with page makers that note each
// page they make in `made`. The makers go in as an app global before a test body asks for its
// first view.
class ToolViews : public testing::AppFixture {
protected:
    ToolViews() {
        load();
        open_window();
        auto opened = store::open_project(store(), tmp.mkdir("app"));
        EXPECT_TRUE(opened);
        project = *opened;
        screen = app.new_entity<WorkspaceScreen>([&] { return WorkspaceScreen(project, store()); });
        ToolPageMakers makers;
        for (ContextTab tool : {ContextTab::Runs, ContextTab::Devices, ContextTab::Logcat}) {
            makers.others[tool] = [this, tool](const PageContext&, gui::Window&, runtime::App& a) {
                // Noted on each call, so a tool made twice would stand in the list twice.
                made.push_back(tool);
                // The devices tool finds the device log's page made before it.
                if (tool == ContextTab::Devices) {
                    EXPECT_TRUE(screen_has(ContextTab::Logcat));
                }
                return std::make_shared<Page>(a.new_entity<testing::Blank>());
            };
        }
        app.set_global(std::move(makers));
    }
    bool screen_has(ContextTab tool) { return screen.read(app).tool_pages.contains(tool); }
    // Runs fn as an update of the screen and passes its result on. decltype(auto) lets the same
    // helper serve calls that return a view and calls that return nothing.
    template <class F>
    decltype(auto) act(F&& fn) {
        return screen.update(app, [&](WorkspaceScreen& sc, Cx& cx) { return fn(sc, cx); });
    }

    qm_test::TempDir tmp;
    store::Project project;
    Entity<WorkspaceScreen> screen;
    std::vector<ContextTab> made;
};

TEST_F(ToolViews, each_tool_is_made_once_and_the_devices_tool_shares_the_device_log) {
    auto& w = window->window();
    auto devices = act([&](WorkspaceScreen& sc, Cx& cx) { return devices_view(sc, w, cx); });
    auto again = act([&](WorkspaceScreen& sc, Cx& cx) { return devices_view(sc, w, cx); });
    auto log = act([&](WorkspaceScreen& sc, Cx& cx) { return logcat_view(sc, w, cx); });
    auto runs = act([&](WorkspaceScreen& sc, Cx& cx) { return runs_view(sc, w, cx); });
    ASSERT_TRUE(devices && log && runs);
    EXPECT_EQ(devices, again);
    // Four requests made three pages. The first request, for devices, made the log and then
    // itself; the second devices request and the log request found theirs ready.
    EXPECT_EQ(made, (std::vector<ContextTab>{ContextTab::Logcat, ContextTab::Devices, ContextTab::Runs}));
}

TEST_F(ToolViews, the_tools_options_come_from_the_saved_settings) {
    // Settings are written as JSON text, so a string value below carries its own quotes inside the
    // raw literal.
    write("logcat.wrap", "true");
    write("devices.stream_quality", R"("High")");
    EXPECT_TRUE(logcat_tool_options(screen.read(app), app).wrap);
    // A name that is not known falls back to Medium instead of failing.
    EXPECT_EQ(devices_tool_options(app).quality, StreamQuality::Medium);  // exact names only
    write("devices.stream_quality", R"("full")");
    EXPECT_EQ(devices_tool_options(app).quality, StreamQuality::Full);
    const auto runs = runs_tool_options(screen.read(app), app);
    EXPECT_EQ(runs.project_id, project.id);
    // The project's own folder is the single root.
    ASSERT_EQ(runs.roots.size(), 1u);
    EXPECT_EQ(runs.roots.front().path, project.path);
}

TEST_F(ToolViews, a_transcript_toggles_beside_a_terminal_of_a_known_agent_only) {
    struct Places {
        std::map<runtime::EntityId, ShownTranscript> shown;
    };
    // Both callbacks hold this map, so it lives as long as the app keeps them, even after the test
    // body has ended.
    auto places = std::make_shared<Places>();
    app.set_global(TerminalTranscriptPlaces{
        .shows = [places](const WorkspaceScreen&, runtime::EntityId t,
                          const runtime::App&) { return places->shown.contains(t); },
        .show =
            [places](WorkspaceScreen&, runtime::EntityId t, std::optional<ShownTranscript> view, runtime::App&) {
                if (view)
                    places->shown.insert_or_assign(t, std::move(*view));
                else
                    places->shown.erase(t);
            }});
    std::vector<Entity<terminal::Terminal>> terminals;
    for (int i = 0; i < 2; ++i) {
        // cat waits for input and so stays alive, which gives a running terminal without a real
        // agent.
        auto started =
            terminal::Terminal::spawn({.program = "/bin/cat", .arguments = {}, .cwd = tmp.path(), .extra_env = {}},
                                      platform::EnvironmentMap{{"PATH", "/usr/bin:/bin"}});
        ASSERT_TRUE(started) << started.error().with_causes();
        terminals.push_back(app.new_entity<terminal::Terminal>([&](runtime::Context<terminal::Terminal>& tcx) {
            return terminal::Terminal::make(std::move(*started), tcx);
        }));
    }
    const auto claude = terminals[0].entity_id();
    const auto agy = terminals[1].entity_id();
    // The registry gets weak handles, so it does not keep the terminals alive when the test lets
    // go of them.
    app.set_global(agent::TerminalAgents{{
        {.pane = "pane-1", .terminal = terminals[0].downgrade(), .agent_id = "claude"},
        {.pane = "pane-2", .terminal = terminals[1].downgrade(), .agent_id = "antigravity"},
    }});
    auto& w = window->window();
    // Being in the registry is not enough: for this agent the toggle shows nothing.
    act([&](WorkspaceScreen& sc, Cx& cx) { toggle_terminal_transcript(sc, agy, w, cx); });
    EXPECT_TRUE(places->shown.empty());
    act([&](WorkspaceScreen& sc, Cx& cx) { toggle_terminal_transcript(sc, claude, w, cx); });
    ASSERT_TRUE(places->shown.contains(claude));
    EXPECT_EQ(places->shown.at(claude).title, "Claude Code in a terminal");
    act([&](WorkspaceScreen& sc, Cx& cx) { toggle_terminal_transcript(sc, claude, w, cx); });
    EXPECT_TRUE(places->shown.empty());

    // Asked twice to show the agent with its transcript, the screen shows it once.
    for (int i = 0; i < 2; ++i)
        act([&](WorkspaceScreen& sc, Cx& cx) { show_terminal_agent(sc, "pane-1", true, w, cx); });
    // A toggle would have hidden the transcript on the second round and left no entry, so this
    // call has to leave a shown transcript alone.
    EXPECT_EQ(places->shown.size(), 1u);
    EXPECT_TRUE(places->shown.contains(claude));
    // The order matters here: the views and terminals are let go first, the app then runs to act
    // on it, and only after that does the test wait, ten seconds at most, for the background work
    // to end.
    places->shown.clear();
    terminals.clear();
    app.run_until_idle();
    EXPECT_TRUE(platform::wait_for_background_ends(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace workspace
