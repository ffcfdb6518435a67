// Typing into the composer of a chat of 5,000 entries against typing into an
// empty chat: the time from a keystroke to the painted frame. A keystroke
// draws the composer again and must not draw the chat's entries again, so
// the aim is a ratio of 1.5 at most ("x_empty" of the 5,000-entry case).
// The entries' view renders twice in a whole run; what a keystroke still
// pays for is the frame: the rows in view are mounted, laid out and painted
// again with the composer.
//
//   QT_QPA_PLATFORM=offscreen build/bench/agent_panel_views/qm_agent_panel_views_bench

#include <benchmark/benchmark.h>
#include <QImage>
#include <QPainter>

#include "agent/panel_views/composer_view.h"
#include "bench_timing.h"
#include "gui/list_element.h"
#include "gui/testing/test_window.h"
#include "gui/view.h"
#include "kit/icons.h"
#include "kit/overlay_keys.h"
#include "qt_bench_main.h"
#include "runtime/test_app.h"
#include "store/projects.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace {

using bench_support::seconds_of;

// The chat's entries as a virtual list, drawn again only when the chat
// changes: what the transcript's own element does for the panel.
struct Entries {
    runtime::Entity<agent::ChatThread> thread;
    gui::ListState rows;
    runtime::Subscription watch;

    gui::Element render(gui::Window&, runtime::Context<Entries>& cx) {
        const auto* entries = &thread.read(cx.app()).entries();
        return gui::list(rows,
                         [entries](std::size_t i, gui::Window&, runtime::App&) {
                             const auto* user = std::get_if<agent::UserMessage>(&(*entries)[i]);
                             return gui::div().p(gui::px(8)).child(user ? user->text : std::string("…"));
                         })
            .id("chat-transcript")
            .flex_1();
    }
};

struct PanelStandIn {
    runtime::Entity<Entries> entries;
    runtime::Entity<agent::ComposerView> composer;
    gui::Element render(gui::Window&, runtime::Context<PanelStandIn>&) {
        return gui::div().flex_col().size_full().child(gui::view(entries)).child(agent::composer_area(composer));
    }
};

double keystroke_seconds(std::size_t entry_count) {
    qm_test::TempDir folder;
    runtime::TestApp app;
    theme::Themes::init(app);
    theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
    kit::use_builtin_icons();
    gui::Keymap keymap;
    keymap.add_bindings(gui::default_key_bindings());
    keymap.add_bindings(kit::overlay_key_bindings());
    app.set_global(std::move(keymap));

    auto store = store::StoreHandle::open(folder.path() / "data" / "quillmarch.db");
    auto project = store::open_project(*store, folder.mkdir("work"));
    auto chats = agent::ChatHub::workspace_chats_for(app, *store, *project);
    auto panel =
        agent::ChatPanel::create(app, agent::PanelSetup{.store = *store,
                                                        .chats = chats,
                                                        .workspace = agent::WorkspaceInfo::from_workspace(*project),
                                                        .folder = std::nullopt,
                                                        .sources = std::nullopt,
                                                        .artifact = std::nullopt,
                                                        .pull_requests = {},
                                                        .row_mark = {},
                                                        .done_source = {},
                                                        .offers_agent_menu = true});
    auto thread = panel.read(app).thread();
    thread.update(app, [&](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
        for (std::size_t i = 0; i < entry_count; ++i) {
            agent::UserMessage message;
            message.text = "Entry " + std::to_string(i) + ": please look at the failing test in the parser.";
            t.push_entry(std::move(message), cx);
        }
    });
    auto entries = app.new_entity<Entries>([&](runtime::Context<Entries>& cx) {
        Entries e{thread, gui::ListState(entry_count, {.follow = gui::ListFollow::End, .overdraw = 400}), {}};
        e.watch = cx.observe(thread, [](Entries&, runtime::Context<Entries>& ecx) { ecx.notify(); });
        return e;
    });
    auto composer = agent::ComposerView::create(app, panel);
    auto root = app.new_entity<PanelStandIn>([&] { return PanelStandIn{entries, composer}; });
    double seconds = 0;
    {
        gui::testing::TestWindow w(app, root, {900, 1200});
        w.click("composer-input");
        QImage target(900, 1200, QImage::Format_ARGB32_Premultiplied);
        auto keystroke = [&](std::string_view key) {
            if (key == "backspace")
                w.press(key);
            else
                w.type(key);
            QPainter painter(&target);
            w.window().paint(painter);
        };
        // A character and its removal, so that the text stays as long.
        seconds = seconds_of(
                      [&] {
                          keystroke("a");
                          keystroke("backspace");
                      },
                      200) /
                  2;
    }
    panel = {};
    chats = {};
    agent::ChatHub::remove_workspace(app, project->id);
    app.run_until_idle();
    return seconds;
}

void BM_ComposerKeystroke(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    double seconds = 0;
    double empty = 0;
    for (auto _ : state) {
        seconds = keystroke_seconds(count);
        empty = count ? keystroke_seconds(0) : seconds;
    }
    state.counters["us_per_key"] = seconds * 1e6;
    state.counters["x_empty"] = empty > 0 ? seconds / empty : 0;
}
BENCHMARK(BM_ComposerKeystroke)->Arg(0)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
