// The PDF of a 20-slide deck through its deck view (the render page lays
// the slides out as pages, then the view prints) against a bare print of
// the same render page, already laid out, at the same paper size; and the
// whole export of a 200-slide deck as a PDF beside its PowerPoint file
// (time and the file's bytes).

#include <QApplication>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/process_environment.h"
#include "scratch_files.h"
#include "slides_views/tests/drawn_deck.h"
#include "webview/webview.h"

namespace {

using slides_views::testing::DrawnDeck;

std::vector<std::pair<std::string, std::string>> deck_of(int slides) {
    std::vector<std::pair<std::string, std::string>> files;
    std::string list;
    for (int i = 1; i <= slides; ++i) {
        const std::string n = std::to_string(i);
        files.emplace_back("slides/s" + n + ".html", "<section class=\"slide\"><h1>Slide " + n +
                                                         "</h1><ul><li>One point</li><li>Another point</li></ul>"
                                                         "<p>Words that fill a line of the slide.</p></section>\n");
        list += std::string(list.empty() ? "" : ",") + "{\"file\":\"slides/s" + n + ".html\"}";
    }
    files.emplace_back("deck.json", "{\"title\":\"Bench\",\"slides\":[" + list + "]}");
    return files;
}

// The decks made by the benchmarks run, let go before the application
// object: a web view outliving it ends the program in its destructor.
std::vector<std::unique_ptr<DrawnDeck>>& made_decks() {
    static std::vector<std::unique_ptr<DrawnDeck>> decks;
    return decks;
}

DrawnDeck& made_deck(int slides) { return *made_decks().emplace_back(std::make_unique<DrawnDeck>(deck_of(slides))); }

DrawnDeck& deck() {
    static DrawnDeck& drawn = made_deck(20);
    return drawn;
}

std::vector<std::string> shown() {
    std::vector<std::string> files;
    for (int i = 1; i <= 20; ++i) files.push_back("slides/s" + std::to_string(i) + ".html");
    return files;
}

// The deck view, made and drawn once before timing.
std::optional<slides_views::ExportDrawing>& kept_drawing() {
    static std::optional<slides_views::ExportDrawing> made;
    return made;
}

slides_views::ExportDrawing& drawing() {
    std::optional<slides_views::ExportDrawing>& made = kept_drawing();
    if (!made) {
        auto opening =
            deck().app.global<slides_views::ExportDrawerGlobal>().drawer(deck().deck.manifest.id, deck().app);
        made = deck().finished(opening).value();
    }
    return *made;
}

QByteArray through_the_view() {
    auto& d = deck();
    auto printing = drawing().view.update(d.app, [&](slides_views::DeckView& v, slides_views::DeckView::Cx& cx) {
        return v.print_pdf(shown(), *d.window, cx);
    });
    return d.finished(printing).value();
}

void DeckPdfThroughItsView(benchmark::State& state) {
    through_the_view();
    for (auto _ : state) benchmark::DoNotOptimize(through_the_view());
}
BENCHMARK(DeckPdfThroughItsView)->Unit(benchmark::kMillisecond);

void BarePrintOfTheRenderPage(benchmark::State& state) {
    through_the_view();
    auto& d = deck();
    const runtime::Entity<webview::WebView> page = drawing().view.read(d.app).render_view;
    for (auto _ : state) {
        auto printing = page.read(d.app).print_pdf(1920, 1080, d.app);
        benchmark::DoNotOptimize(d.finished(printing).value());
    }
}
BENCHMARK(BarePrintOfTheRenderPage)->Unit(benchmark::kMillisecond);

// The whole export as a user or an agent asks for it: drawn, written and
// saved under a free name.
void LongDeckExport(benchmark::State& state, slides::ExportFormat format) {
    static DrawnDeck& long_deck = made_deck(200);
    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        const auto path = long_deck.exported(format);
        if (!path) {
            state.SkipWithError(path.error().with_causes().c_str());
            return;
        }
        bytes = bench_support::scratch_size(*path);
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK_CAPTURE(LongDeckExport, pdf_of_200_slides, slides::ExportFormat::Pdf)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(LongDeckExport, pptx_of_200_slides, slides::ExportFormat::Pptx)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    // Set while the program is still one thread, as the start sets them.
    platform::EnvChanges changes;
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) changes.push_back({"QT_QPA_PLATFORM", "offscreen"});
    if (qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").isEmpty())
        changes.push_back({"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu"});
    platform::change_environment_before_threads(changes);
    platform::change_environment_before_threads(webview::web_engine_environment());
    QApplication application(argc, argv);
    QTemporaryDir data;
    webview::set_data_folder(data.path().toStdString());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kept_drawing().reset();
    made_decks().clear();
    return 0;
}
