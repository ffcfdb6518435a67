// Designated initialisers name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <QImage>
#include <QPainter>

#include "agent/terminal_agents/hook_events.h"
#include "agent/terminal_agents/watch.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "platform/process.h"
#include "platform/pty.h"
#include "qt_bench_main.h"
#include "scratch_files.h"
#include "terminal/terminal_hub.h"
#include "terminal_panel/terminal_panel.h"
#include "terminal_views/terminal_view.h"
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

// The CPU time of the whole process (all its threads) and of the children
// it has waited for (the `cat`, whose writes into the terminal cost it), in
// seconds.
double process_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9 + seconds(children.ru_utime) + seconds(children.ru_stime);
}

// A 50 MB log of about 430,000 lines with colour, as `cat` of a build log or
// `ls --color` writes it, written once and removed when the program ends.
struct ColouredLog {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / fmt::format("qm-terminal-log-{}.txt", ::getpid());
    ColouredLog() {
        std::string text;
        text.reserve((50u << 20) + 256);
        for (std::size_t i = 0; text.size() < (50u << 20); ++i)
            text += fmt::format(
                "\x1b[01;34mdirectory-{}\x1b[0m  \x1b[01;32mprogram.sh\x1b[0m  plain-file-{}.txt "
                "\x1b[38;5;208mwarning:\x1b[0m something \x1b[1mbold\x1b[22m\n",
                i % 1000, i);
        bench_support::scratch_stream(path, std::ios::binary) << text;
    }
    ~ColouredLog() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

const std::filesystem::path& coloured_log() {
    static const ColouredLog log;
    return log.path;
}

struct Took {
    double wall = 0;
    double cpu = 0;
};

// `cat` into a pseudo-terminal that is only read, to its end: the bare loop.
Took bare_pty_cat() {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = process_cpu_seconds();
    auto pty = platform::PseudoTerminal::open({.rows = 50, .columns = 200});
    auto child = platform::ChildProcess::spawn({.program = "/bin/cat",
                                                .arguments = {coloured_log().string()},
                                                .environment = {{"PATH", "/usr/bin:/bin"}},
                                                .terminal = pty->device()});
    std::vector<char> buffer(64 * 1024);
    std::size_t total = 0;
    for (;;) {
        auto n = pty->read_some(buffer);
        if (!n || *n == 0) break;
        total += *n;
    }
    (void)child->wait();
    benchmark::DoNotOptimize(total);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            process_cpu_seconds() - cpu};
}

// `cat` into a terminal shown in a window `width` wide and 900 high that
// draws each frame it is asked for and paints it, as the Terminal tab does,
// to the program's end.
Took shown_terminal_cat(Scene& scene, int width) {
    // A program the terminal hands to the background end is waited for
    // there; the last run's has ended by now.
    (void)platform::wait_for_background_ends(std::chrono::seconds(10));
    const auto start = std::chrono::steady_clock::now();
    const double cpu = process_cpu_seconds();
    auto started = terminal::Terminal::spawn(
        {.program = "/bin/cat", .arguments = {coloured_log().string()}},
        platform::EnvironmentMap{{"PATH", "/usr/bin:/bin"}},
        {.rows = 50, .columns = static_cast<std::uint16_t>(width / 8), .cell_width = 8, .cell_height = 16});
    if (!started) return {};
    auto term = scene.app.new_entity<terminal::Terminal>(
        [&](runtime::Context<terminal::Terminal>& cx) { return terminal::Terminal::make(std::move(*started), cx); });
    auto view = scene.app.new_entity<terminal::TerminalView>(
        [&](runtime::Context<terminal::TerminalView>& cx) { return terminal::TerminalView::make(term, cx); });
    {
        gui::testing::TestWindow window(scene.app, view, {double(width), 900});
        QImage target(width, 900, QImage::Format_ARGB32_Premultiplied);
        std::uint64_t painted = 0;
        std::uint64_t frames = 0;
        for (;;) {
            const bool ended = term.read(scene.app).exited;
            if (window.frame().number != painted) {
                painted = window.frame().number;
                QPainter painter(&target);
                window.window().paint(painter);
                ++frames;
            }
            if (ended) break;
            scene.app.run_until([&] { return term.read(scene.app).exited || window.frame().number != painted; },
                                std::chrono::seconds(120));
        }
        benchmark::DoNotOptimize(frames);
    }
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            process_cpu_seconds() - cpu};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// `cat` of a 50 MB coloured log in a shown terminal against the bare loop,
// three of each in turn: "x_wall" and "x_cpu" are the ratios of the medians
// (the aim: at most 3). The argument is the window's width: 1400 holds the
// lines, 480 (a narrow Terminal tab) wraps each over two rows.
void BM_cat_of_a_50_mb_log_into_a_shown_terminal(benchmark::State& state) {
    Scene scene;
    (void)coloured_log();
    for (auto _ : state) {
        std::vector<double> bare_wall, bare_cpu, wall, cpu;
        for (int i = 0; i < 3; ++i) {
            const Took bare = bare_pty_cat();
            bare_wall.push_back(bare.wall);
            bare_cpu.push_back(bare.cpu);
            const Took ours = shown_terminal_cat(scene, int(state.range(0)));
            wall.push_back(ours.wall);
            cpu.push_back(ours.cpu);
        }
        state.counters["wall_s"] = median(wall);
        state.counters["cpu_s"] = median(cpu);
        state.counters["bare_wall_s"] = median(bare_wall);
        state.counters["bare_cpu_s"] = median(bare_cpu);
        state.counters["x_wall"] = median(wall) / median(bare_wall);
        state.counters["x_cpu"] = median(cpu) / median(bare_cpu);
    }
}

// A 50 x 200 terminal over `cat` shown in a window, fed what a program
// would print; each frame writes, draws and paints as the window would.
struct ShownScreen {
    ShownScreen(runtime::TestApp& app, runtime::Entity<terminal::Terminal> shown)
        : app(app),
          term(std::move(shown)),
          view(app.new_entity<terminal::TerminalView>(
              [this](runtime::Context<terminal::TerminalView>& cx) { return terminal::TerminalView::make(term, cx); })),
          window(app, view, {1400, 900}) {
        window.draw();
    }

    // None when `cat` could not be started.
    static std::unique_ptr<ShownScreen> open(runtime::TestApp& app) {
        auto started = terminal::Terminal::spawn({.program = "/bin/cat", .arguments = {}},
                                                 platform::EnvironmentMap{{"PATH", "/usr/bin:/bin"}},
                                                 {.rows = 50, .columns = 200, .cell_width = 8, .cell_height = 16});
        if (!started) return nullptr;
        auto term = app.new_entity<terminal::Terminal>([&](runtime::Context<terminal::Terminal>& cx) {
            return terminal::Terminal::make(std::move(*started), cx);
        });
        return std::make_unique<ShownScreen>(app, std::move(term));
    }

    void write(std::string_view output) {
        term.read(app).term->with([&](terminal::Emulator& e) { e.write_local(output); });
    }

    void frame(std::string_view output) {
        write(output);
        view.update(app, [](terminal::TerminalView&, runtime::Context<terminal::TerminalView>& cx) { cx.notify(); });
        window.draw();
        QPainter painter(&target);
        window.window().paint(painter);
    }

    runtime::TestApp& app;
    runtime::Entity<terminal::Terminal> term;
    runtime::Entity<terminal::TerminalView> view;
    gui::testing::TestWindow window;
    QImage target{1400, 900, QImage::Format_ARGB32_Premultiplied};
};

std::string coloured_listing_line(std::size_t name, std::size_t file) {
    return fmt::format(
        "\x1b[01;34mdirectory-{}\x1b[0m  \x1b[01;32mprogram.sh\x1b[0m  plain-file-{}.txt "
        "\x1b[38;5;208mwarning:\x1b[0m something \x1b[1mbold\x1b[22m\r\n",
        name, file);
}

// A key typed into a shown terminal whose screen is full of coloured text:
// one row changes, and the frame that shows it draws and paints the window.
void BM_frame_after_a_key_on_a_full_screen(benchmark::State& state) {
    Scene scene;
    std::unique_ptr<ShownScreen> shown = ShownScreen::open(scene.app);
    if (!shown) return;
    std::string screen;
    for (std::size_t i = 0; i < 60; ++i) screen += coloured_listing_line(i, i);
    shown->write(screen);
    std::size_t typed = 0;
    for (auto _ : state) shown->frame(typed++ % 100 == 99 ? "\r" : "x");
}

// A frame of a flood: a screen of new coloured lines came since the last
// one, so every row is laid out and painted anew (the window's side of the
// cat above, one frame at a time).
void BM_frame_of_a_flood_on_a_full_screen(benchmark::State& state) {
    Scene scene;
    std::unique_ptr<ShownScreen> shown = ShownScreen::open(scene.app);
    if (!shown) return;
    std::size_t line = 0;
    std::string screen;
    for (auto _ : state) {
        screen.clear();
        for (int i = 0; i < 60; ++i, ++line) screen += coloured_listing_line(line % 1000, line);
        shown->frame(screen);
    }
}

BENCHMARK(BM_cat_of_a_50_mb_log_into_a_shown_terminal)
    ->Arg(1400)
    ->Arg(480)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_frame_after_a_key_on_a_full_screen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_frame_of_a_flood_on_a_full_screen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_draw_twenty_tabs_and_a_split_of_four)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_quit_save_of_ten_terminals_of_2000_lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_agent_event_over_fifty_agents)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_watch_tick_over_fifty_quiet_terminals)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
