// A deck view's picture of a slide and PDF of a deck against the bare
// engine calls on the same render page, offscreen, with the real artifact
// server serving the deck.

#include <fstream>

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QPageLayout>
#include <QPageSize>
#include <QTemporaryDir>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <benchmark/benchmark.h>

#include "artifact_server/server.h"
#include "artifacts/hub.h"
#include "files/disk_watch.h"
#include "runtime/test_app.h"
#include "scratch_files.h"
#include "slides/deck_record.h"
#include "slides_views/decks.h"
#include "webview/testing/engine_run.h"

namespace {
namespace fs = std::filesystem;
using slides_views::Decks;
using slides_views::DeckView;
using slides_views::DrawingTarget;

// The waits of this benchmark go through here and so share one limit of 60. The result is false
// when the condition has not come true.
template <class Done>
bool turn_until(runtime::TestApp& app, Done&& done) {
    return webview::testing::turn_until(app, std::forward<Done>(done), 60);
}

// Turns the app's loop until the task is over and hands on its result. It fails by itself in two
// cases, when the wait is given up and when the task ends without a value. An error the task
// reports is passed on unchanged.
template <class T>
base::Result<T> finish(runtime::TestApp& app, runtime::Task<base::Result<T>> task) {
    if (!turn_until(app, [&] { return !task.is_pending(); })) return base::fail("it did not end");
    auto value = task.take();
    if (!value) return base::fail("it did not end");
    return std::move(*value);
}

struct Blank {
    gui::Element render(gui::Window&, runtime::Context<Blank>&) { return gui::div().size_full(); }
};

// One deck of `count` slides served and drawn by the hub's drawing view,
// which has pictured its first slide once.
struct Scene {
    // Members are destroyed from the last to the first, so the window goes before the app, and
    // this folder goes after the servers, app and window that work in it.
    QTemporaryDir dir;
    runtime::TestApp app;
    std::shared_ptr<artifacts::Servers> servers;
    std::shared_ptr<slides::DeckKind> kind;
    std::unique_ptr<gui::Window> window;
    DrawingTarget target;

    explicit Scene(int count) {
        artifacts::ServerSettings settings;
        settings.ports = {0, 0};
        servers = std::make_shared<artifacts::Servers>(settings);
        artifacts::Hub::init(fs::path(dir.path().toStdString()) / "library", app, servers);
        app.run_until_idle();
        auto entity = artifacts::Hub::artifacts_entity(app);
        // The two ends of one channel: the deck kind is given the sender and Decks the receiver,
        // so notices sent by the kind can be read by Decks.
        auto [sender, receiver] = runtime::unbounded_channel<slides::DeckNotice>();
        slides::DeckKindOptions options;
        options.notices = std::move(sender);
        kind = std::make_shared<slides::DeckKind>(std::move(options));
        artifacts::register_kind(*entity->read(app).handles().kinds, "slides", kind);
        Decks::init(app, kind, std::move(receiver), {});
        window = std::make_unique<gui::Window>(app, gui::AnyView(app.new_entity<Blank>()),
                                               gui::WindowOptions{.title = "Bench", .size = {1000, 700}});
        window->show();
        auto decks = *Decks::global(app);
        // The callback holds this and looks up the window each time it is asked, so a Scene must
        // stay where it was built and must not be copied or moved.
        decks.update(app, [this](Decks& d) {
            d.use_windows([this](runtime::App&) { return std::vector<gui::Window*>{window.get()}; });
        });
        auto made = finish(app, decks.update(app, [&](Decks& d, Decks::Cx& cx) {
            return d.create("Bench", "paper", std::nullopt, cx);
        }));
        const fs::path site = artifacts::site_folder(*made);
        bench_support::scratch_folders(site / "slides");
        // Starts from the record that create left on disk and only adds slides to it, so the deck
        // keeps its other settings.
        slides::Deck record = *slides::parse_deck(read(site / "deck.json"));
        for (int i = 0; i < count; ++i) {
            // File names count from 1 while i counts from 0, so even a deck of one slide has the
            // slides/s1.html that picture asks for.
            const std::string file = "slides/s" + std::to_string(i + 1) + ".html";
            bench_support::scratch_stream(site / file)
                << "<section class=\"slide\" style=\"background:#3050a0\"><h2>Slide " << i + 1
                << "</h2><p>Words on the slide to draw.</p></section>";
            slides::SlideRef slide;
            slide.file = file;
            record.slides.push_back(std::move(slide));
        }
        // Written after the loop, when the slide files the record names have been written.
        bench_support::scratch_stream(site / "deck.json") << slides::write_deck_json(record);
        (void)slides::refresh_deck_files(*kind->live_deck(made->manifest.id, made->folder));
        target = *finish(app, Decks::drawing_view(decks, made->manifest.id, app));
        (void)picture();
    }
    static std::string read(const fs::path& path) {
        std::ifstream in = bench_support::scratch_input(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The lambda only starts the drawing on the view and window it is given. finish then turns the
    // app until the bytes or an error are there, so callers can use this as a plain blocking call.
    base::Result<QByteArray> picture() {
        return finish(
            app, slides_views::draw_with<QByteArray>(target, app, [](DeckView& v, gui::Window& w, DeckView::Cx& cx) {
                return v.show_picture("slides/s1.html", w, cx);
            }));
    }
    base::Result<QByteArray> pdf() {
        return finish(
            app, slides_views::draw_with<QByteArray>(target, app, [](DeckView& v, gui::Window& w, DeckView::Cx& cx) {
                return v.print_pdf({"slides/s1.html"}, w, cx);
            }));
    }
    // The cast is not checked at run time: it holds only while the render view's widget really is
    // a QWebEngineView.
    QWebEngineView* page() {
        return static_cast<QWebEngineView*>(target.view.read(app).render_view.read(app).widget());
    }
};

void BM_DeckViewShowPicture(benchmark::State& state) {
    // Built outside the loop. Its constructor has already drawn the slide once, so the first load
    // of the page is not part of the time.
    Scene scene(1);
    for (auto _ : state) benchmark::DoNotOptimize(scene.picture());
}
BENCHMARK(BM_DeckViewShowPicture)->Unit(benchmark::kMillisecond);

void BM_BareGrabAndPngOfTheRenderPage(benchmark::State& state) {
    Scene scene(1);
    for (auto _ : state) {
        const QPixmap shot = scene.page()->grab(QRect(0, 0, 1920, 1080));
        QByteArray png;
        // The buffer writes into png in memory, so encoding is timed without any disk work.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        shot.save(&buffer, "PNG");
        benchmark::DoNotOptimize(png);
    }
}
BENCHMARK(BM_BareGrabAndPngOfTheRenderPage)->Unit(benchmark::kMillisecond);

void BM_DeckViewPrintOf20Slides(benchmark::State& state) {
    Scene scene(20);
    for (auto _ : state) benchmark::DoNotOptimize(scene.pdf());
}
BENCHMARK(BM_DeckViewPrintOf20Slides)->Unit(benchmark::kMillisecond);

void BM_BarePrintToPdfOf20Slides(benchmark::State& state) {
    Scene scene(20);
    // The page laid out for printing once, as the deck view's first print leaves it.
    (void)scene.pdf();
    // 1920 by 1080 CSS pixels at 96 to the inch are 20 by 11.25 inches. ExactMatch keeps Qt from
    // taking a standard size close to it, and Portrait leaves width and height as given, where
    // Landscape would swap them.
    const QPageLayout layout(QPageSize(QSizeF(20, 11.25), QPageSize::Inch, QString(), QPageSize::ExactMatch),
                             QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Inch);
    for (auto _ : state) {
        // printToPdf returns at once and hands over the bytes later through the callback. The pass
        // therefore turns the app's loop until this flag is set, or it would time only the
        // request.
        bool done = false;
        scene.page()->page()->printToPdf(
            [&](const QByteArray& pdf) {
                benchmark::DoNotOptimize(pdf);
                done = true;
            },
            layout);
        turn_until(scene.app, [&] { return done; });
    }
}
BENCHMARK(BM_BarePrintToPdfOf20Slides)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The benchmarks run inside this callback instead of through BENCHMARK_MAIN, because the
    // scenes need the web engine that the wrapper runs them with.
    return webview::testing::run_with_web_engine(argc, argv, [](int count, char** values) {
        benchmark::Initialize(&count, values);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    });
}
