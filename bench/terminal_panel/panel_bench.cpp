// Designated initialisers name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <benchmark/benchmark.h>

#include <filesystem>

#include <fmt/format.h>

#include "agent/terminal_agents/hook_events.h"
#include "agent/terminal_agents/watch.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "platform/pty.h"
#include "qt_bench_main.h"
#include "terminal/terminal_hub.h"
#include "terminal_panel/terminal_panel.h"
#include "theme/appearance.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"
#include "theme/themes.h"

namespace {

using terminal::WorkspaceTerminals;
using ListCx = runtime::Context<WorkspaceTerminals>;

struct Scene {
    runtime::TestApp app;
    gui::testing::FakeServices services;
    std::filesystem::path dir = std::filesystem::temp_directory_path() / fmt::format("qm-panel-bench-{}", ::getpid());
    runtime::Entity<WorkspaceTerminals> list;

    Scene() {
        app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
        theme::init_fonts(app);
        theme::Themes::init(app);
        theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
        kit::use_builtin_icons();
        services.install(app);
        terminal::init(app, dir / "terminals");
        app.update_global<terminal::TerminalHub>([](terminal::TerminalHub& hub) {
            hub.prepare = [](WorkspaceTerminals& l) {
                l.shell = [] { return terminal::ChosenShell{"/bin/cat", {}}; };
                l.base_env = platform::EnvironmentMap{{"PATH", "/usr/bin:/bin"}};
            };
        });
        list = terminal::TerminalHub::terminals_for(app, 1, std::filesystem::temp_directory_path());
    }
    ~Scene() {
        list.update(app, [](WorkspaceTerminals& l, ListCx& cx) {
            std::vector<runtime::EntityId> ids;
            for (const auto& t : l.terminals) ids.push_back(t.entity_id());
            l.close(ids, cx);
        });
        app.run_until_idle();
        (void)platform::wait_for_background_ends(std::chrono::seconds(10));
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    void open(int count) {
        for (int i = 0; i < count; ++i)
            list.update(app, [](WorkspaceTerminals& l, ListCx& cx) { l.new_terminal({}, cx); });
    }
};

void BM_draw_twenty_tabs_and_a_split_of_four(benchmark::State& state) {
    Scene scene;
    scene.open(17);
    scene.list.update(scene.app, [](WorkspaceTerminals& l, ListCx& cx) {
        for (int i = 0; i < 3; ++i) l.split(std::nullopt, cx);
    });
    auto panel = scene.app.new_entity<terminal::TerminalPanel>(
        [&](terminal::TerminalPanel::Cx& cx) { return terminal::TerminalPanel::make(scene.list, cx); });
    gui::testing::TestWindow window(scene.app, panel, {1400, 800});
    for (auto _ : state) {
        panel.update(scene.app, [](terminal::TerminalPanel&, terminal::TerminalPanel::Cx& cx) { cx.notify(); });
        window.draw();
    }
}

void BM_quit_save_of_ten_terminals_of_2000_lines(benchmark::State& state) {
    Scene scene;
    scene.open(10);
    std::string text;
    for (int i = 0; i < 2000; ++i) text += fmt::format("line {} of the build output, with some words in it\r\n", i);
    for (const auto& t : scene.list.read(scene.app).terminals)
        t.read(scene.app).term->with([&](terminal::Emulator& e) { e.write_local(text); });
    for (auto _ : state) terminal::TerminalHub::save_kept(scene.app);
}

void BM_agent_event_over_fifty_agents(benchmark::State& state) {
    runtime::TestApp app;
    agent::TerminalAgents agents;
    for (int i = 0; i < 50; ++i) agents.entries.push_back({.pane = fmt::format("p{}", i)});
    app.set_global(std::move(agents));
    const base::Json params =
        base::parse_json(R"({"pane":"p49","event":{"hook_event_name":"PreToolUse","session_id":"s-1",)"
                         R"("tool_name":"Bash","tool_input":{"command":"make -j3 all"}}})")
            .value();
    for (auto _ : state) benchmark::DoNotOptimize(agent::handle_agent_event(params, app));
}

void BM_watch_tick_over_fifty_quiet_terminals(benchmark::State& state) {
    Scene scene;
    scene.open(50);
    scene.app.set_global(agent::TerminalAgents{});
    for (auto _ : state) agent::watch_terminal_agents(scene.app);
}

BENCHMARK(BM_draw_twenty_tabs_and_a_split_of_four)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_quit_save_of_ten_terminals_of_2000_lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_agent_event_over_fifty_agents)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_watch_tick_over_fifty_quiet_terminals)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
