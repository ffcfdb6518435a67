// Drawing 200 artifact cards, each with its picture, its kind, age or share
// line and its menu button, beside 200 plain kit cards of the same size
// without pictures. A frame re-renders the view, lays it out and paints it.
//
//   QT_QPA_PLATFORM=offscreen build/bench/artifact_views/qm_artifact_views_bench

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <QImage>

#include "artifact_server/server.h"
#include "artifact_views/artifacts_view.h"
#include "gui/testing/test_window.h"
#include "kit/button.h"
#include "kit/icons.h"
#include "kit/looks.h"
#include "kit/theme.h"
#include "qt_bench_main.h"
#include "runtime/test_app.h"
#include "scratch_files.h"
#include "theme/appearance.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"
#include "theme/themes.h"

namespace {

namespace fs = std::filesystem;
using gui::px;
using gui::rem;

// Sizes the plain grid, the library on disk and the check in BM_ArtifactCards alike, so a change
// here keeps both benchmarks at the same number of cards.
constexpr int cards = 200;

// The same grid of cards, drawn from the kit alone.
struct PlainCards {
    // Builds the whole element tree anew on each call and keeps nothing between calls. frames()
    // marks the view changed before each draw, so a timed frame pays for all 200 cards, their id
    // strings and their colour lookups.
    gui::Element render(gui::Window& window, runtime::Context<PlainCards>& cx) {
        runtime::App& app = cx.app();
        gui::Element grid = gui::div().flex_row().flex_wrap().gap(rem(1)).pt(rem(0.5f)).px(rem(1)).pb(rem(1));
        for (int i = 0; i < cards; ++i) {
            // The index keeps ids apart within the grid, and the menu button derives its own from
            // the card's: card 7 uses plain-7 and plain-7-more.
            const std::string id = fmt::format("plain-{}", i);
            grid.child(
                gui::div()
                    .flex_col()
                    .w(rem(14))
                    .gap(rem(0.375f))
                    .child(gui::div()
                               .id(id)
                               .w_full()
                               .h(rem(8.75f))
                               .rounded(kit::bordered_look(app).radius)
                               .border()
                               .border_color(kit::color(app, "border"))
                               .bg(kit::color(app, "muted.background")))
                    .child(gui::div()
                               .flex_row()
                               .items_start()
                               .gap(rem(0.25f))
                               .child(gui::div()
                                          .flex_col()
                                          .flex_1()
                                          .min_w(px(0))
                                          .child(gui::div().text_sm().font_weight(500).truncate().child(
                                              fmt::format("Page {}", i)))
                                          .child(gui::div()
                                                     .text_xs()
                                                     .truncate()
                                                     .text_color(kit::color(app, "muted.foreground"))
                                                     .child("just now")))
                               .child(kit::icon_button(window, id + "-more", "icons/ellipsis.svg").ghost().small())));
        }
        // The grid is far taller than the window, so it sits in a scrolling box. With a rem of 16
        // pixels a card is 224 wide with gaps of 16, four fit into 1200 pixels, and the 50 rows
        // need at least 7000 pixels of height.
        return gui::div().size_full().overflow_y_scroll().child(std::move(grid));
    }
};

// The app, fonts, theme, icons and 200 pages on disk that both benchmarks start from. The process
// id in the folder name keeps two runs at the same time out of each other's files.
struct Library {
    fs::path dir = fs::temp_directory_path() / fmt::format("qm-artifact-cards-bench-{}", ::getpid());
    runtime::TestApp app{{.background_threads = 2}};
    std::shared_ptr<artifacts::Servers> servers = std::make_shared<artifacts::Servers>();

    Library() {
        app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
        theme::init_fonts(app);
        theme::Themes::init(app);
        theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
        kit::use_builtin_icons();
        // One picture serves every page. Its 280 by 175 pixels have the proportion 1.6, the same
        // as the 14 by 8.75 rem box that stands in its place on a plain card.
        QImage picture(280, 175, QImage::Format_RGB32);
        picture.fill(QColor(70, 120, 200));
        for (int i = 0; i < cards; ++i) {
            const fs::path folder = dir / fmt::format("Page {}", i);
            bench_support::scratch_folders(folder / "site");
            bench_support::scratch_stream(folder / "site/index.html") << "<p>page</p>";
            picture.save(QString::fromStdString((folder / ".thumbnail.png").string()), "PNG");
            artifacts::Artifact artifact{folder, {}, true};
            // Ids run from page0 to page199, so no two manifests share one. The titles match the
            // text on the plain cards.
            artifact.manifest.id = fmt::format("page{}", i);
            artifact.manifest.title = fmt::format("Page {}", i);
            artifact.manifest.entry = "index.html";
            artifact.manifest.updated = std::uint64_t(::time(nullptr));
            (void)artifacts::write_manifest(artifact);
        }
        // The pages are written before the hub is given their folder, and running the app until
        // idle lets the work started here finish before a benchmark asks for the list.
        artifacts::Hub::init(dir, app, servers);
        app.run_until_idle();
    }
    // The servers stop before the folder they may serve from is removed. The error_code overload
    // keeps a failed removal from throwing out of the destructor.
    ~Library() {
        servers->stop_all();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

// The timed loop both benchmarks share, so only the view differs between them.
template <class View>
void frames(benchmark::State& state, runtime::TestApp& app, runtime::Entity<View> view) {
    gui::testing::TestWindow window(app, view, QSizeF{1200, 900});
    // One draw before the loop keeps the work of a first frame out of the measured time.
    window.draw();
    for (auto _ : state) {
        // Without the notify the view would count as unchanged, and the frame would not have to
        // render it again.
        view.update(app, [](View&, runtime::Context<View>& cx) { cx.notify(); });
        window.window().draw_frame();
    }
}

void BM_ArtifactCards(benchmark::State& state) {
    Library library;
    auto entity = artifacts::Hub::artifacts_entity(library.app).value();
    // A short list would make the frames look cheap. frames() is still called after this, but a
    // state already in error gives its loop no passes.
    if (entity.read(library.app).list().size() != std::size_t(cards)) state.SkipWithError("the library was not read");
    frames(state, library.app, artifact_views::ArtifactsView::create(entity, library.app));
}
BENCHMARK(BM_ArtifactCards)->Unit(benchmark::kMicrosecond);

// Builds the same Library for its app, fonts and theme, though the cards drawn here come from
// PlainCards and not from the pages on disk.
void BM_PlainKitCards(benchmark::State& state) {
    Library library;
    frames(state, library.app, library.app.new_entity<PlainCards>([] { return PlainCards{}; }));
}
BENCHMARK(BM_PlainKitCards)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
