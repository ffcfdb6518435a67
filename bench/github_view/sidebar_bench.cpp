// Drawing the GitHub view's sidebar on every redraw: the three inbox groups
// with their counts and 40 repositories, half of them added by hand (aim:
// 1 ms at most). "Build" makes the view's elements; "Frame" also lays them
// out and paints them. A repository without a panel is selected, so the
// main area stays empty and the sidebar is what is drawn.
//
//   QT_QPA_PLATFORM=offscreen build/bench/github_view/qm_github_sidebar_bench

#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "github_view/github_page.h"
#include "github_view/repositories.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "qt_bench_main.h"
#include "runtime/test_app.h"
#include "scratch_files.h"
#include "test_support/environment.h"
#include "theme/appearance.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"
#include "theme/themes.h"

namespace {

using namespace github_view;

// Times a page of the GitHub view twice over: once only making its elements, once drawing a whole
// frame. One fixture prepares the fonts, theme and icons, then the saved repositories and the
// model, then the page over that model, and last the window that shows it; each step uses what
// came before. Both benchmarks make the fixture outside the loop, so only the repeated drawing is
// timed.
struct Sidebar {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / fmt::format("qm-github-sidebar-bench-{}", ::getpid());
    runtime::TestApp app;
    store::StoreHandle db;
    std::optional<runtime::Entity<GithubView>> model;
    std::optional<runtime::Entity<GithubPage>> page;
    std::unique_ptr<gui::testing::TestWindow> window;

    // The folder has to exist before the database is opened in it, hence the comma expression
    // within the initialiser.
    Sidebar() : db((bench_support::scratch_folders(dir), store::StoreHandle::open(dir / "q.db").value())) {
        qm_test::set_env_var("QUILLMARCH_DATA_DIR", dir.string());
        // init_fonts is given nothing but the app, so the text system and the font files must be
        // stored there beforehand.
        app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
        theme::init_fonts(app);
        theme::Themes::init(app);
        theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
        kit::use_builtin_icons();
        std::vector<std::string> added;
        // Twenty repositories over four owners: number 7 is github.com/owner3/added7. They are
        // saved to the database before the model is built from it.
        for (int n = 0; n < 20; ++n) added.push_back(fmt::format("github.com/owner{}/added{}", n % 4, n));
        (void)set_json_setting(db, repositories_setting, added);
        model = app.new_entity<GithubView>([&] { return GithubView(db); });
        model->update(app, [](GithubView& v) {
            // The other twenty, over five owners and three workspaces: number 7 is owner2/repo7 in
            // workspace 1. The names repo and added never meet, so the two halves add up to 40
            // different repositories.
            for (int n = 0; n < 20; ++n)
                v.workspace_repos.push_back({{"github.com", fmt::format("owner{}", n % 5), fmt::format("repo{}", n)},
                                             fmt::format("workspace {}", n % 3)});
            // Gives each group 30 pull requests to count. They differ only in their number, as a
            // count needs nothing more.
            for (InboxGroup group : inbox_groups)
                for (std::uint64_t n = 1; n <= 30; ++n) {
                    InboxPull entry{"github.com", {}};
                    entry.pull.owner = "owner1";
                    entry.pull.name = "repo1";
                    entry.pull.number = n;
                    v.inbox[group].pulls.push_back(std::move(entry));
                }
            // owner0/repo0 is the first of the workspace repositories above, so the selected row
            // is one that the sidebar lists.
            v.selection = RepoSelection{{"github.com", "owner0", "repo0"}};
        });
        page = GithubPage::create(app, *model);
        window = std::make_unique<gui::testing::TestWindow>(app, *page, QSizeF{900, 900});
    }
    ~Sidebar() {
        // Taken down in the reverse order of creation: the window shows the page, and the page was
        // made over the model.
        window.reset();
        page.reset();
        model.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

void BM_SidebarBuild(benchmark::State& state) {
    Sidebar sidebar;
    for (auto _ : state)
        sidebar.page->update(sidebar.app, [&](GithubPage& page, runtime::Context<GithubPage>& cx) {
            // Calls render directly and throws the elements away, so neither layout nor painting
            // is part of this time.
            benchmark::DoNotOptimize(page.render(sidebar.window->window(), cx));
        });
}
BENCHMARK(BM_SidebarBuild)->Unit(benchmark::kMicrosecond);

void BM_SidebarFrame(benchmark::State& state) {
    Sidebar sidebar;
    for (auto _ : state) {
        // Marks the page as changed, so that the next frame has to build it again and cannot reuse
        // the last one.
        sidebar.page->update(sidebar.app, [](GithubPage&, runtime::Context<GithubPage>& cx) { cx.notify(); });
        sidebar.window->window().draw_frame();
    }
}
BENCHMARK(BM_SidebarFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

// Uses the shared runner for window benchmarks in place of BENCHMARK_MAIN, since Qt's fonts and
// widgets need an application object first.
int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
