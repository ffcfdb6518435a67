// The pull-request panel: one load of a named repository's list (25 open
// pull requests, their checks, the login) against a fake GitHub that answers
// every request 200 ms late, whose aim is about two round trips (600 ms at
// most); drawing the list with 100 rows (2 ms at most a frame); applying a
// loaded pull request of 300 files and 1,000 comments (50 ms at most) and
// drawing the page afterwards (16 ms at most a frame).
//
//   QT_QPA_PLATFORM=offscreen build/bench/pulls/qm_pulls_bench

#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "github/accounts.h"
#include "github/testing/fake_github.h"
#include "kit/appearance.h"
#include "kit/icons.h"
#include "pull_views/pull_page.h"
#include "pull_views/pulls_panel_view.h"
#include "pulls/load.h"
#include "pulls/pull_view.h"
#include "pulls/pulls_panel.h"
#include "qt_bench_main.h"
#include "runtime/test_app.h"
#include "store/credentials.h"
#include "theme/themes.h"

namespace {

using github::testing::FakeGitHub;

std::string pull_json(std::uint64_t n) {
    return fmt::format(R"({{"number":{0},"title":"Change number {0}","state":"open","user":{{"login":"someone"}},)"
                       R"("head":{{"ref":"topic-{0}","sha":"{1:040x}"}},"base":{{"ref":"main","sha":"{2:040x}"}},)"
                       R"("labels":[{{"name":"bug","color":"f29513"}}],"requested_reviewers":[{{"login":"Me"}}]}})",
                       n, n, 1);
}

struct Setup {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / fmt::format("qm-pulls-bench-{}", ::getpid());
    std::shared_ptr<store::MemoryCredentials> credentials = std::make_shared<store::MemoryCredentials>();
    store::StoreHandle db;
    FakeGitHub gh;

    explicit Setup(std::size_t pulls, std::chrono::milliseconds delay)
        : db((std::filesystem::create_directories(dir), store::StoreHandle::open(dir / "q.db").value())) {
        store::set_credential_backend(credentials);
        (void)github::save_accounts(db, {github::Account{"fake", "127.0.0.1", "Me", gh.api_base()}});
        (void)store::save_credential("github:fake", "ghp_token");
        std::string list = "[";
        for (std::size_t i = 1; i <= pulls; ++i) list += (i > 1 ? "," : "") + pull_json(i);
        list += "]";
        gh.otherwise([list, delay](const auto& request) -> std::optional<github::testing::FakeReply> {
            const std::string path = request.target.substr(0, request.target.find('?'));
            github::testing::FakeReply reply = FakeGitHub::json(200, "{}");
            if (path == "/api/v3/user")
                reply = FakeGitHub::json(200, R"({"login":"Me"})");
            else if (path.ends_with("/pulls"))
                reply = FakeGitHub::json(200, list);
            else if (path.ends_with("/check-runs"))
                reply = FakeGitHub::json(200, R"({"total_count":0,"check_runs":[]})");
            else if (path.ends_with("/status"))
                reply = FakeGitHub::json(200, R"({"state":"success","statuses":[]})");
            reply.delay = delay;
            return reply;
        });
    }
    ~Setup() {
        store::set_credential_backend(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

void BM_LoadWith200msLatency(benchmark::State& state) {
    Setup setup(25, std::chrono::milliseconds(200));
    for (auto _ : state) {
        auto result = pulls::load_pulls(pulls::RemoteSource{"127.0.0.1", "octo", "cat"}, {setup.db});
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_LoadWith200msLatency)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_DrawListOf100(benchmark::State& state) {
    Setup setup(100, std::chrono::milliseconds(0));
    runtime::TestApp app;
    theme::Themes::init(app);
    kit::use_builtin_icons();
    auto panel = pulls::PullsPanel::create(app, {setup.db}, pulls::RemoteSource{"127.0.0.1", "octo", "cat"});
    app.run_until_idle();
    auto view = pull_views::PullsPanelView::create(app, panel);
    gui::WindowOptions options;
    options.size = {600, 900};
    options.headless = true;
    gui::Window window(app, gui::AnyView(view), options);
    kit::WindowTheme follow(window, [](const runtime::App&) { return theme::AppearanceChoice::dark(); });
    for (auto _ : state) {
        window.redraw();
        window.draw_frame();
    }
}
BENCHMARK(BM_DrawListOf100)->Unit(benchmark::kMillisecond);

pulls::LoadedPull big_pull() {
    pulls::LoadedPull loaded;
    loaded.pull.number = 7;
    loaded.pull.title = "A large change";
    loaded.pull.state = "open";
    loaded.pull.body = "A **description** with `code`.";
    for (int i = 0; i < 300; ++i) {
        github::PullFile file;
        file.filename = fmt::format("src/file_{}.cpp", i);
        file.patch = "@@ -1,2 +1,2 @@\n a\n-b\n+c";
        loaded.files.push_back(file);
        loaded.diffs.push_back(pulls::file_diff(file));
    }
    for (int i = 0; i < 1000; ++i) {
        github::IssueComment comment;
        comment.id = static_cast<std::uint64_t>(i + 1);
        comment.user.login = "someone";
        comment.body = fmt::format("Comment {} with *some* Markdown.", i);
        comment.created_at = fmt::format("2024-01-01T00:{:02}:{:02}Z", i / 60 % 60, i % 60);
        loaded.comments.push_back(std::move(comment));
    }
    return loaded;
}

void BM_ApplyAndDrawLargePull(benchmark::State& state) {
    Setup setup(0, std::chrono::milliseconds(0));
    runtime::TestApp app;
    theme::Themes::init(app);
    kit::use_builtin_icons();
    auto link = std::get<pulls::RepoLink>(pulls::account_repo(setup.db, "127.0.0.1", "octo", "cat"));
    auto model = pulls::PullView::create(app, setup.db, link, 7);
    app.run_until_idle();
    auto page = pull_views::PullPage::create(app, model);
    gui::WindowOptions options;
    options.size = {800, 900};
    options.headless = true;
    gui::Window window(app, gui::AnyView(page), options);
    kit::WindowTheme follow(window, [](const runtime::App&) { return theme::AppearanceChoice::dark(); });
    const pulls::LoadedPull loaded = big_pull();
    for (auto _ : state) {
        model.update(app, [&](pulls::PullView& v, auto& cx) { v.apply_load(cx, loaded); });
        window.draw_frame();
    }
}
BENCHMARK(BM_ApplyAndDrawLargePull)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
