// The window's frame around the view in front.
//
// Switcher filtering: 1,000 workspaces of three folders each, filtered by a
// query that only folders hold, beside a bare loop that lower-cases every
// name and folder text and looks for the query in it.
//
// A frame of a window holding 50 workspaces with ten loaded chats each (500
// chats) and 20 limit windows (four agents of five windows), with the title
// bar, the rail and the status bar, beside the same frame with three empty
// elements in their places.
//
//   QT_QPA_PLATFORM=offscreen build/bench/workspace_chrome/qm_workspace_chrome_bench

#include <stdlib.h>

#include <filesystem>

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "agent/cli_sessions/codex_rate_limits.h"
#include "agent/hub/workspace_chats.h"
#include "base/text.h"
#include "bench_timing.h"
#include "gui/testing/fn_view.h"
#include "gui/window.h"
#include "kit/icons.h"
#include "qt_bench_main.h"
#include "runtime/test_app.h"
#include "scratch_files.h"
#include "store/handle.h"
#include "store/projects.h"
#include "store/sessions.h"
#include "workspace/chrome/rail.h"
#include "workspace/chrome/status_bar.h"
#include "workspace/chrome/title_bar.h"
#include "workspace/root/workspace.h"
#include "workspace/root/workspace_switcher.h"

namespace {

using bench_support::seconds_of;

// Ids count down from `count` to 1 while the names count up, so the order of ids is not the order
// of the list. Each workspace has a main folder and two more.
std::vector<store::Project> many_workspaces(int count) {
    std::vector<store::Project> out;
    for (int i = 0; i < count; ++i) {
        store::Project p;
        p.id = count - i;
        p.name = "Workspace " + std::to_string(i);
        p.path = "/home/user/Code/Project-" + std::to_string(i) + "/main";
        p.folders = {"/home/user/Code/Project-" + std::to_string(i) + "/Docs",
                     "/srv/Shared/Assets-" + std::to_string(i)};
        // Scatters the times instead of letting them follow the list: 0, 419, 338 and so on. As
        // 7919 and 500 share no factor, 500 rows in a row get 500 different values; among 1,000
        // workspaces each value therefore occurs twice, and among 50 none repeats.
        p.last_opened_at = (i * 7919) % 500;
        out.push_back(std::move(p));
    }
    return out;
}

void BM_SwitcherFilter1000Workspaces(benchmark::State& state) {
    runtime::TestApp app;
    auto root = app.new_entity<workspace::Workspace>([] { return workspace::Workspace{}; });
    root.update(app, [](workspace::Workspace& w) { w.workspaces = many_workspaces(1000); });
    // A reference into the root's state, so the root is not updated again while the two loops
    // below use it.
    const workspace::Workspace& w = root.read(app);
    // Found only in the "Assets-" folders, the last text of each row. It fits the numbers 7, 70–79
    // and 700–799, which makes 1 + 10 + 100 = 111 rows for the bare loop.
    const std::string query = "assets-7";
    std::size_t found = 0;
    const auto ours = [&] { found = workspace::filtered_workspaces(w, query).size(); };
    const auto bare = [&] {
        std::vector<const store::Project*> rows;
        for (const store::Project& p : w.workspaces) {
            bool hit = base::ascii_lower(p.name).find(query) != std::string::npos ||
                       base::ascii_lower(p.path.native()).find(query) != std::string::npos;
            // Once a row has matched, `||` skips the remaining folders. With this query the match
            // can only be in the last one, so all four texts of every row are lower-cased: 4,000
            // in a pass.
            for (const auto& f : p.folders) hit = hit || base::ascii_lower(f.native()).find(query) != std::string::npos;
            if (hit) rows.push_back(&p);
        }
        // Storing the size outside the lambda keeps the result in use, so the loop cannot be
        // dropped as dead work.
        found = rows.size();
    };
    for (auto _ : state) ours();
    const double bare_s = seconds_of(bare, 200);
    // Timed after the bare loop, so the `rows` counter below shows what filtered_workspaces found
    // and can be held against the 111 expected.
    const double ours_s = seconds_of(ours, 200);
    state.counters["rows"] = static_cast<double>(found);
    state.counters["x_bare"] = ours_s / bare_s;
}
BENCHMARK(BM_SwitcherFilter1000Workspaces)->Unit(benchmark::kMicrosecond);

// Workspaces stored for real with their main folders under `parent`, each
// with `chats` chats loaded into the hub.
std::vector<store::Project> workspaces_with_chats(runtime::TestApp& app, const store::StoreHandle& db,
                                                  const std::filesystem::path& parent, int count, int chats) {
    std::vector<store::Project> out = many_workspaces(count);
    for (store::Project& p : out) {
        // Joining an absolute path to `parent` would throw `parent` away and leave "/home/user/…".
        // With the leading slash taken off, the folder becomes
        // "<parent>/home/user/Code/Project-0/main" and stays inside the scratch folder. The two
        // extra folders keep their made-up paths.
        p.path = parent / p.path.relative_path();
        bench_support::scratch_folders(p.path);
        auto stored = store::open_project(db, p.path);
        if (!stored) std::abort();
        // The made-up id gives way to the one the store assigned. This has to come before the hub
        // and the sessions, which are both tied to the workspace by it.
        p.id = stored->id;
        auto hub = agent::ChatHub::workspace_chats_for(app, db, p);
        for (int c = 0; c < chats; ++c) {
            auto session = store::create_session(db, p.id, "Chat " + std::to_string(c), "claude");
            if (!session) std::abort();
            auto opened = app.block_on(agent::WorkspaceChats::open_stored(app, hub.downgrade(), *session));
            // The result is nested, one layer from waiting and one from opening, and both are
            // tested. A failed setup ends the program, so no figures come from a half-filled
            // window.
            if (!opened || !*opened) std::abort();
        }
    }
    // Whatever opening the chats left queued is done here and does not fall into the first frame
    // that is timed.
    app.run_until_idle();
    return out;
}

void BM_FrameWithTheThreeBars(benchmark::State& state) {
    runtime::TestApp app;
    kit::use_builtin_icons();
    auto db = store::StoreHandle::open(":memory:");
    if (!db) std::abort();
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-chrome-bench-XXXXXX").string();
    // mkdtemp writes the real name over the six X characters in place, so it needs a writable
    // string, and `folder` can only be taken from it afterwards.
    if (!::mkdtemp(pattern.data())) std::abort();
    const std::filesystem::path folder = pattern;
    auto root = app.new_entity<workspace::Workspace>([] { return workspace::Workspace{}; });
    std::vector<store::Project> listed = workspaces_with_chats(app, *db, folder, 50, 10);
    root.update(app, [&](workspace::Workspace& w) {
        w.workspaces = std::move(listed);
        w.front = workspace::FrontView::workspace();
        // Read from the moved list inside the workspace, since `listed` has been emptied by the
        // move.
        w.current = w.workspaces.front().id;
    });
    // Four agents with five windows each make the 20. `used` runs from 0 to 0.7, as i + a is at
    // most 4 + 3, and the levels go 0, 1, 2, 0, 1 within each agent, independent of `used`.
    for (int a = 0; a < 4; ++a)
        for (int i = 0; i < 5; ++i)
            agent::record_rate_window(app, "Agent " + std::to_string(a),
                                      {.label = "w" + std::to_string(i),
                                       .used = 0.1f * static_cast<float>(i + a),
                                       .resets_at = std::nullopt,
                                       .level = static_cast<agent::RateLevel>(i % 3)});
    // Captured by reference, so the one view can draw with or without the bars.
    bool with_bar = true;
    auto view = gui::testing::make_view(app, [&](gui::Window& window) {
        // The list is drawn in both runs, so the ratio compares whole frames and not the bars
        // alone.
        gui::Element list = gui::div().flex_col().flex_1();
        for (const store::Project& p : root.read(app).workspaces)
            list.child(gui::div().h(gui::rem(2)).px(gui::rem(0.5)).child(p.name));
        // With the bars off the counts are not worked out either, so their cost falls on the side
        // of the bars.
        const workspace::Workspace& w = root.read(app);
        // As the root view does: the rail and the status bar share one count.
        const workspace::AttentionCounts counts =
            with_bar ? workspace::attention_counts(w, app) : workspace::AttentionCounts{};
        return gui::div()
            .flex_col()
            .size_full()
            .child(with_bar ? workspace::render_title_bar(w, root.downgrade(), window, app) : gui::div())
            .child(gui::div()
                       .flex_row()
                       .flex_1()
                       .child(with_bar ? workspace::render_rail(w, root.downgrade(), counts.needs_you, window, app)
                                       : gui::div())
                       .child(std::move(list)))
            .child(with_bar ? workspace::render_status_bar(w, counts, window, app) : gui::div());
    });
    // At 16 pixels a rem the 50 rows of 2 rem need 1,600 pixels, so the height of 1,800 has room
    // for all of them beside the title and status bars.
    gui::Window window(
        app, gui::AnyView(view),
        gui::WindowOptions{
            .title = "bench", .size = {1200, 1800}, .centered = false, .rem_size = 16, .headless = true});
    QImage target(1200, 1800, QImage::Format_ARGB32_Premultiplied);
    const auto frame = [&] {
        // Without this notice the view would not have said that it changed, and the frame might
        // have nothing new to build.
        view.update(app, [](gui::testing::FnView&, runtime::Context<gui::testing::FnView>& cx) { cx.notify(); });
        app.run_until_idle();
        window.draw_frame();
        QPainter p(&target);
        window.paint(p);
    };
    for (auto _ : state) frame();
    const double ours = seconds_of(frame, 20);
    // Switched only after the frame with the bars has been timed; the window, the list and the
    // image stay the same.
    with_bar = false;
    const double bare = seconds_of(frame, 20);
    state.counters["x_bare"] = ours / bare;
    std::error_code ec;
    // With an error code the removal reports a failure instead of throwing, so a folder that
    // cannot be deleted does not spoil a finished run.
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_FrameWithTheThreeBars)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
