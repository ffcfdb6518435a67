// A board window opened until its page has loaded (the registry, the own
// workspace, the chat beside it, the frame and the page's web view), beside
// a bare QWebEngineView loading the same address.
//
//   build/bench/workspace_companion/qm_workspace_board_open_bench

#include <QApplication>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <benchmark/benchmark.h>

#include "artifact_server/server.h"
#include "artifacts/hub.h"
#include "bench_timing.h"
#include "boards/hub.h"
#include "gui/testing/fake_services.h"
#include "kit/icons.h"
#include "platform/environment.h"
#include "runtime/test_app.h"
#include "store/projects.h"
#include "theme/themes.h"
#include "webview/testing/engine_run.h"
#include "workspace/app_state.h"
#include "workspace/companion/board_window.h"

namespace {

using webview::testing::turn_until;

struct Program {
    QTemporaryDir data;
    runtime::TestApp app;
    gui::testing::FakeServices services;
    artifacts::Artifact board;
    store::Project own;
    std::string address;

    Program() {
        platform::set_env_var("QUILLMARCH_DATA_DIR", data.path().toStdString());
        kit::use_builtin_icons();
        auto store = store::StoreHandle::open(data.path().toStdString() + "/quillmarch.db");
        if (!store) std::abort();
        theme::Themes::init(app);
        services.install(app);
        workspace::AppState::init(app, *store,
                                  workspace::AppWindows{.open = [] { return std::vector<gui::Window*>{}; },
                                                        .main = []() -> gui::Window* { return nullptr; }});
        artifacts::Hub::init(data.path().toStdString() + "/library", app, std::make_shared<artifacts::Servers>());
        app.run_until_idle();
        boards::init_boards(app);
        workspace::board_window::install_board_windows(app);
        auto hub = boards::Boards::global(app);
        auto made = app.block_on(hub->update(
            app, [](boards::Boards& b, boards::Boards::Cx& cx) { return b.create("Bench", std::nullopt, cx); }));
        if (!made || !*made) std::abort();
        board = **made;
        auto row = store::open_presentation_project(*store, board.manifest.title, board.folder);
        if (!row) std::abort();
        own = *row;
        auto entity = *artifacts::Hub::artifacts_entity(app);
        auto served = app.block_on(entity.update(app, [&](artifacts::Artifacts& a, artifacts::Artifacts::Cx& cx) {
            return a.serve(board.manifest.id, cx);
        }));
        if (!served || !*served) std::abort();
        address = **served;
    }
};

bool loaded_within(QWebEngineView* view, runtime::TestApp& app) {
    bool loaded = false;
    QObject::connect(view->page(), &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    return turn_until(app, [&] { return loaded; });
}

void BM_BoardWindowOpen(benchmark::State& state) {
    Program program;
    runtime::App& app = program.app;
    auto& registry = workspace::board_window::board_windows(app);
    const auto ours = [&] {
        if (!workspace::board_window::build_board_window(program.board, program.own, std::nullopt, program.address,
                                                         app))
            std::abort();
        auto view = registry.windows.at(program.board.manifest.id).view.upgrade();
        const auto& web = view.read(app).board_view.read(app).web;
        if (!web) std::abort();
        if (!loaded_within(static_cast<QWebEngineView*>(web.read(app).widget()), program.app)) std::abort();
        (void)workspace::close_companion_window(registry.windows.at(program.board.manifest.id).window_id, app);
        turn_until(program.app, [&] { return registry.windows.empty(); });
    };
    const auto bare = [&] {
        auto* view = new QWebEngineView;
        view->resize(1480, 920);
        view->show();
        view->load(QUrl(QString::fromStdString(program.address + "?app=1")));
        if (!loaded_within(view, program.app)) std::abort();
        view->close();
        delete view;
    };
    for (auto _ : state) ours();
    const double ours_s = bench_support::seconds_of(ours, 5);
    const double bare_s = bench_support::seconds_of(bare, 5);
    state.counters["x_bare"] = ours_s / bare_s;
}
BENCHMARK(BM_BoardWindowOpen)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return webview::testing::run_with_web_engine(argc, argv, [](int argc, char** argv) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    });
}
