// A board window opened until its page has loaded (the registry, the own
// workspace, the chat beside it, the frame and the page's web view), beside
// a bare QWebEngineView loading the same address.
//
//   build/bench/workspace_companion/qm_workspace_board_open_bench

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <functional>
#include <optional>
#include <string>

#include "artifact_server/server.h"
#include "artifacts/hub.h"
#include "bench_timing.h"
#include "boards/hub.h"
#include "gui/testing/fake_services.h"
#include "kit/icons.h"
#include "platform/environment.h"
#include "runtime/test_app.h"
#include "store/projects.h"
#include "test_support/environment.h"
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
        qm_test::set_env_var("QUILLMARCH_DATA_DIR", data.path().toStdString());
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

// Every wait is bounded: a page that never loads or a window that is never
// let go ends the run with an error instead of holding it.
constexpr int wait_seconds = 20;

// Whether the page's load ended, for as long as the watch lives.
struct LoadWatch {
    bool loaded = false;
    QMetaObject::Connection connection;
    explicit LoadWatch(QWebEnginePage* page)
        : connection(QObject::connect(page, &QWebEnginePage::loadFinished, [this](bool) { loaded = true; })) {}
    ~LoadWatch() { QObject::disconnect(connection); }
    LoadWatch(const LoadWatch&) = delete;
    LoadWatch& operator=(const LoadWatch&) = delete;
};

// A closed window is deleted by Qt's loop, which `processEvents` alone
// never lets go: its deferred deletes are sent here.
bool let_go_within(runtime::TestApp& app, const std::function<bool()>& done) {
    return turn_until(
        app,
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return done();
        },
        wait_seconds);
}

void BM_BoardWindowOpen(benchmark::State& state) {
    Program program;
    runtime::App& app = program.app;
    auto& registry = workspace::board_window::board_windows(app);
    const std::string& id = program.board.manifest.id;
    std::optional<std::string> failed;
    const auto ours = [&] {
        if (failed) return;
        if (auto built = workspace::board_window::build_board_window(program.board, program.own, std::nullopt,
                                                                     program.address, app);
            !built) {
            failed = "the board window could not be opened: " + built.error().with_causes();
            return;
        }
        // No handle of the window's view is kept: one held would keep the
        // window's root alive after it closed, and its registry entry with it.
        QWebEngineView* widget = nullptr;
        if (auto view = registry.windows.at(id).view.upgrade())
            if (const auto& web = view.read(app).board_view.read(app).web)
                widget = qobject_cast<QWebEngineView*>(web.read(app).widget());
        if (!widget) {
            failed = "the board window has no web view";
            return;
        }
        // The page loads through the artifact server, which answers only once the loop turns.
        LoadWatch watch(widget->page());
        if (!turn_until(
                program.app, [&] { return watch.loaded; }, wait_seconds)) {
            failed = "the board's page did not load within 20 s";
            return;
        }
        (void)workspace::close_companion_window(registry.windows.at(id).window_id, app);
        if (!let_go_within(program.app, [&] { return registry.windows.empty(); }))
            failed = "the closed board window was not let go within 20 s";
    };
    const auto bare = [&] {
        if (failed) return;
        auto* view = new QWebEngineView;
        view->resize(1480, 920);
        view->show();
        LoadWatch watch(view->page());
        view->load(QUrl(QString::fromStdString(program.address + "?app=1")));
        if (!turn_until(
                program.app, [&] { return watch.loaded; }, wait_seconds))
            failed = "the bare view's page did not load within 20 s";
        view->close();
        view->deleteLater();
        (void)let_go_within(program.app, [] { return true; });
    };
    for (auto _ : state) ours();
    const double ours_s = bench_support::seconds_of(ours, 5);
    const double bare_s = bench_support::seconds_of(bare, 5);
    if (failed) {
        state.SkipWithError(failed->c_str());
        return;
    }
    state.counters["ours_ms"] = ours_s * 1000;
    state.counters["bare_ms"] = bare_s * 1000;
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
