// Typing into the composer of the chat panel over a chat of 5,000 entries
// against typing into the panel over an empty chat: the time from a
// keystroke to the painted frame, the aim a ratio of 1.5 at most ("x_empty"
// of the 5,000-entry case). The panel is drawn as a screen draws it, with
// its header, transcript and composer.
//
//   QT_QPA_PLATFORM=offscreen build/bench/agent_panel_views/qm_agent_panel_views_bench

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <QImage>
#include <QPainter>

#include "agent/panel_views/chat_panel_view.h"
#include "agent/panel_views/setup_states.h"
#include "bench_timing.h"
#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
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
    // The machine's own agent checks are not what is measured.
    app.set_global(agent::SetupProbe{[](const agent::SupportedAgent& agent) {
        return std::vector<agent::SetupStep>{
            agent::SetupStep{std::nullopt, fmt::format("{} is installed", agent.name), "", agent::StepState::Done}};
    }});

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
    auto root = gui::testing::make_view(
        app, [&](gui::Window& w) { return gui::div().size_full().child(agent::render_chat_panel(panel, w, app)); });
    double seconds = 0;
    {
        gui::testing::TestWindow w(app, root, {900, 1200});
        w.click("composer-input");
        // Text already there, as when the user is mid-sentence: the first
        // character of an empty composer changes the send button as well.
        w.type("Look at ");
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
    root = {};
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
