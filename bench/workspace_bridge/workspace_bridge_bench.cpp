// The Bridge's columns made from 20 workspaces of 200 stored chats each and
// 30 agent programs in terminals, beside a bare copy of the same rows into
// four lists; and one frame of the board with 500 cards, beside the frame of
// an empty board. Each reports its ratio to the bare run as "x_bare".

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "bench_timing.h"
#include "gui/testing/fn_view.h"
#include "gui/window.h"
#include "kit/icons.h"
#include "qt_bench_main.h"
#include "runtime/test_app.h"
#include "workspace/bridge/bridge_items.h"
#include "workspace/bridge/bridge_view.h"
#include "workspace/root/workspace.h"

namespace {

using namespace workspace::bridge;
using bench_support::seconds_of;

// A fixed moment and not the clock, so the ages worked out from it are the same on every run.
constexpr std::int64_t now = 1'800'000'000'000;

// Chat ids run on from one workspace to the next, 1 to 4000, because `chat` is never set back: the
// first workspace holds 1–200, the second 201–400. The pinned and settled ids at the end rely on
// this numbering.
BridgeInputs many_inputs() {
    BridgeInputs in;
    std::int64_t chat = 1;
    for (int w = 0; w < 20; ++w) {
        store::Project project;
        project.id = w + 1;
        project.name = "Workspace " + std::to_string(w);
        std::vector<store::Session> sessions;
        LiveChats live;
        for (int c = 0; c < 200; ++c, ++chat) {
            store::Session s;
            s.id = chat;
            s.project_id = project.id;
            s.title = "Fix the parser's case " + std::to_string(c);
            s.agent_id = "claude";
            s.updated_at = now - c * 3'600'000;
            // Chats 0, 7 … 196 get facts, 29 in each workspace, so the rows come both with and
            // without them.
            if (c % 7 == 0) s.facts = store::SessionFacts{.files = 3, .added = 20, .removed = 4};
            // Every tenth chat is live too, 20 in each workspace and 400 in all, keyed by the same
            // id as its stored row. Chats 0, 70 and 140 have both facts and a live status.
            if (c % 10 == 0)
                live.statuses[chat] = {.chat_id = chat,
                                       .text = std::nullopt,
                                       .title = s.title,
                                       .agent_id = "claude",
                                       .state = static_cast<agent::ChatState>(c % 5)};
            sessions.push_back(std::move(s));
        }
        in.workspaces.push_back({.project = project,
                                 .stored = std::make_shared<const std::vector<store::Session>>(std::move(sessions)),
                                 .live = std::move(live)});
    }
    // `t % 20 + 1` stays within the project ids 1 to 20 given above: agents 0–19 take one
    // workspace each, and 20–29 give the first ten a second one. The times fall by one with each
    // agent, so no two are equal.
    for (int t = 0; t < 30; ++t)
        in.terminal_agents.push_back({.key = "t" + std::to_string(t),
                                      .workspace_id = t % 20 + 1,
                                      .chat_id = std::nullopt,
                                      .title = std::nullopt,
                                      .terminal_title = "claude",
                                      .message = std::nullopt,
                                      .agent_id = "claude",
                                      .state = static_cast<agent::ChatState>(t % 5),
                                      .time = now - t,
                                      .in_workspace_terminals = true});
    // The pinned ids are 1, 14 … 378, all in the first two workspaces.
    for (int p = 0; p < 30; ++p) in.pinned.push_back(p * 13 + 1);
    // The settled ids are 2, 19 … 3385, reaching into the seventeenth workspace. Two ids, 53 and
    // 274, are both pinned and settled, so that case is covered as well.
    for (int d = 0; d < 200; ++d) in.settled.insert(d * 17 + 2);
    return in;
}

void BM_BridgeColumns(benchmark::State& state) {
    const BridgeInputs in = many_inputs();
    // Making the items and filing them are timed together; the inputs are built once, outside.
    const auto ours = [&] {
        BridgeColumns columns = file_into_columns(make_bridge_items(in, false, now), std::nullopt, now);
        benchmark::DoNotOptimize(columns);
    };
    // The same rows copied as they are into four lists.
    const auto bare = [&] {
        std::array<std::vector<store::Session>, column_count> columns;
        // The index runs on across workspaces and deals the rows out in turn, so the 4000 sessions
        // end up evenly spread over the lists, each one a full copy with its strings.
        std::size_t i = 0;
        for (const WorkspaceInput& w : in.workspaces)
            for (const store::Session& s : *w.stored) columns.at(i++ % column_count).push_back(s);
        benchmark::DoNotOptimize(columns);
    };
    for (auto _ : state) ours();
    // The ratio comes from timings of its own after the loop, with the same count for both sides.
    state.counters["x_bare"] = seconds_of(ours, 20) / seconds_of(bare, 20);
}
BENCHMARK(BM_BridgeColumns)->Unit(benchmark::kMillisecond);

void BM_BoardWith500Cards(benchmark::State& state) {
    runtime::TestApp app;
    kit::use_builtin_icons();
    auto root = app.new_entity<workspace::Workspace>([] { return workspace::Workspace{}; });
    BridgeColumns full = file_into_columns(make_bridge_items(many_inputs(), false, now), std::nullopt, now);
    // Four columns cut to 125 cards give the 500. A column that holds fewer stays as it is, so
    // changes to many_inputs can lower the number of cards.
    for (auto& column : full)
        if (column.size() > 125) column.resize(125);
    root.update(app, [](workspace::Workspace& w) {
        for (std::size_t i = 0; i < column_count; ++i)
            w.bridge.keys.insert(std::string(column_texts(static_cast<BridgeColumn>(i)).key));
    });
    const BridgeColumns empty;
    // The view reads this pointer at each render, so pointing it at other columns changes the
    // board without building a second view or window.
    const BridgeColumns* shown = &full;
    auto view = gui::testing::make_view(app, [&](gui::Window& window) {
        // The context is made anew at each render, since it holds a plain pointer into the root's
        // state.
        const ColumnContext context{
            .root = &root.read(app), .handle = root.downgrade(), .filtered = false, .side_by_side = 4};
        gui::Element board = gui::div().flex_row().size_full().gap(gui::rem(0.75));
        for (std::size_t i = 0; i < column_count; ++i)
            board.child(gui::div().flex_1().h_full().child(
                render_bridge_column(context, static_cast<BridgeColumn>(i), shown->at(i), window, app)));
        return board;
    });
    gui::Window window(
        app, gui::AnyView(view),
        gui::WindowOptions{.title = "bench", .size = {1400, 900}, .centered = false, .rem_size = 16, .headless = true});
    QImage target(1400, 900, QImage::Format_ARGB32_Premultiplied);
    // The order matters: the view says it changed, the app delivers that, and only then is the
    // frame drawn and painted. The painter lives inside the call because an image takes one
    // painter at a time, and the next frame needs its own.
    const auto frame = [&] {
        view.update(app, [](gui::testing::FnView&, runtime::Context<gui::testing::FnView>& cx) { cx.notify(); });
        app.run_until_idle();
        window.draw_frame();
        QPainter p(&target);
        window.paint(p);
    };
    for (auto _ : state) frame();
    const double ours = seconds_of(frame, 10);
    // Nothing sets the pointer back, so the full board has to be timed before this line.
    shown = &empty;
    const double bare = seconds_of(frame, 10);
    state.counters["x_bare"] = ours / bare;
}
BENCHMARK(BM_BoardWith500Cards)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
