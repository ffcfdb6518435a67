// A web view's picture and PDF against the bare engine calls on the same
// page, and frames of a window with one web view against the same window
// without it.

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QPageLayout>
#include <QPageSize>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "gui/window.h"
#include "platform/process_environment.h"
#include "runtime/test_app.h"
#include "webview/webview.h"

namespace {

// Turns two loops by turns: Qt's events, for at most 5 ms a round, then the app's own queued work,
// because a page's answer arrives through the first and the code waiting for it may go on in the
// second. The condition is tested before each round, so one that already holds turns nothing.
// After 20 seconds the wait ends as well, and nothing is returned to tell the two endings apart.
template <class Done>
void turn_until(runtime::TestApp& app, Done&& done) {
    QDeadlineTimer bound(std::chrono::seconds(20));
    while (!done() && !bound.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        app.run_until_idle();
    }
}

struct Holder {
    runtime::Entity<webview::WebView> view;
    gui::Element render(gui::Window&, runtime::Context<Holder>&) {
        gui::Element root = gui::div().size_full().flex_col();
        // Forty strips of 8 pixels make 320 pixels of ordinary content above the region that
        // grows, so a frame has something to lay out with or without the page.
        for (int i = 0; i < 40; ++i) root.child(gui::div().h(gui::px(8)).w_full().bg(QColor(i * 5, 0, 0)));
        // The same region either way: only the page differs.
        root.child(gui::div().grow().w_full().child(view ? gui::view(view) : gui::div().size_full()));
        return root;
    }
};

struct Scene {
    // Members are destroyed in reverse order, so the window goes first, then the holder, and the
    // app they both depend on goes last. Moving this line down would break that.
    runtime::TestApp app;
    runtime::Entity<Holder> holder = app.new_entity<Holder>();
    std::unique_ptr<gui::Window> window;
    explicit Scene(bool with_view) {
        window = std::make_unique<gui::Window>(app, gui::AnyView(holder),
                                               gui::WindowOptions{.title = "Bench", .size = {1200, 800}});
        window->show();
        if (with_view) {
            auto made =
                webview::WebView::create("data:text/html,<body style='background:teal'>page</body>", *window, app);
            holder.update(app, [&](Holder& h, runtime::Context<Holder>& cx) {
                h.view = *made;
                // The view was set after the window was shown, so the holder has to say that it
                // changed for the page to enter the tree.
                cx.notify();
            });
            QWebEnginePage* page = static_cast<QWebEngineView*>(made->read(app).widget())->page();
            bool loaded = false;
            QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
            turn_until(app, [&] { return loaded; });
        }
        // Work left over from the setup is finished and one frame drawn here, so that the timed
        // loops start from a settled window.
        app.run_until_idle();
        window->draw_frame();
    }
    // Only for a scene made with a view: without one the holder's entity is empty and there is no
    // widget to cast.
    QWebEngineView* live() { return static_cast<QWebEngineView*>(holder.read(app).view.read(app).widget()); }
};

void BM_Picture(benchmark::State& state) {
    Scene scene(true);
    for (auto _ : state) {
        auto task = scene.holder.read(scene.app).view.read(scene.app).picture(std::nullopt, scene.app);
        auto bytes = scene.app.block_on(std::move(task));
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_Picture)->Unit(benchmark::kMillisecond);

void BM_BareGrabAndPng(benchmark::State& state) {
    Scene scene(true);
    for (auto _ : state) {
        // The same two steps with Qt alone: the widget drawn into a pixmap, then encoded as PNG
        // into memory, with no disk involved.
        const QPixmap shot = scene.live()->grab();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        shot.save(&buffer, "PNG");
        benchmark::DoNotOptimize(png);
    }
}
BENCHMARK(BM_BareGrabAndPng)->Unit(benchmark::kMillisecond);

void BM_PrintPdf(benchmark::State& state) {
    Scene scene(true);
    for (auto _ : state) {
        auto task = scene.holder.read(scene.app).view.read(scene.app).print_pdf(1920, 1080, scene.app);
        turn_until(scene.app, [&] { return !task.is_pending(); });
        benchmark::DoNotOptimize(task.take());
    }
}
BENCHMARK(BM_PrintPdf)->Unit(benchmark::kMillisecond);

void BM_BarePrintToPdf(benchmark::State& state) {
    Scene scene(true);
    // The page has the proportions of the 1920 × 1080 asked for in BM_PrintPdf: at 96 pixels an
    // inch, 1920 / 96 = 20 and 1080 / 96 = 11.25. ExactMatch keeps Qt from swapping in a standard
    // size that is close, and Portrait leaves width and height as given, where Landscape would
    // exchange them.
    const QPageLayout layout(QPageSize(QSizeF(20, 11.25), QPageSize::Inch, QString(), QPageSize::ExactMatch),
                             QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Inch);
    for (auto _ : state) {
        bool done = false;
        // The call returns at once and the bytes come to the callback later, while the loop turns,
        // so the wait below belongs to the time measured.
        scene.live()->page()->printToPdf(
            [&](const QByteArray& pdf) {
                benchmark::DoNotOptimize(pdf);
                done = true;
            },
            layout);
        turn_until(scene.app, [&] { return done; });
    }
}
BENCHMARK(BM_BarePrintToPdf)->Unit(benchmark::kMillisecond);

// The scene is built before the timed loop, so the two benchmarks differ only in what the web view
// adds to a frame.
void frames(benchmark::State& state, bool with_view) {
    Scene scene(with_view);
    for (auto _ : state) {
        scene.window->redraw();
        scene.window->draw_frame();
    }
}
void BM_FramesWithAWebView(benchmark::State& state) { frames(state, true); }
void BM_FramesWithoutIt(benchmark::State& state) { frames(state, false); }
BENCHMARK(BM_FramesWithAWebView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramesWithoutIt)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Set while the program is still one thread, as the start sets them.
    platform::EnvChanges changes;
    // A platform already chosen in the environment is kept; an empty value counts as none.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) changes.push_back({"QT_QPA_PLATFORM", "offscreen"});
    platform::change_environment_before_threads(changes);
    platform::change_environment_before_threads(webview::web_engine_environment());
    // Qt reads its platform setting while this object is constructed, so both changes to the
    // environment have to come before it.
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
