// The pull-request panel: one load of a named repository's list (25 open
// pull requests and the login; their checks are read after the list is
// shown) against a fake GitHub that answers every request 200 ms late, whose
// aim is about one round trip (400 ms at most); drawing the list with 100 rows (2 ms at most a frame); applying a
// loaded pull request of 300 files and 1,000 comments (50 ms at most) and
// drawing the page afterwards (16 ms at most a frame). The page's files tab
// of 300 files with 300-line patches scrolled (16 ms at most a frame), the
// diffs of a 1,000-file listing read (30 ms at most), the findings tab with
// 200 cards drawn (4 ms at most) and one judgement with its store write
// (5 ms at most).
//
//   QT_QPA_PLATFORM=offscreen build/bench/pulls/qm_pulls_bench

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "github/accounts.h"
#include "github/testing/fake_github.h"
#include "gui/testing/test_window.h"
#include "kit/appearance.h"
#include "kit/icons.h"
#include "pull_views/pull_page.h"
#include "pull_views/pulls_panel_view.h"
#include "pulls/load.h"
#include "pulls/pull_view.h"
#include "pulls/pulls_panel.h"
#include "qt_bench_main.h"
#include "runtime/test_app.h"
#include "scratch_files.h"
#include "set_up.h"
#include "store/credentials.h"
#include "store/projects.h"
#include "store/reviews.h"
#include "theme/themes.h"

namespace {

using github::testing::FakeGitHub;

// Builds one pull request as GitHub-shaped JSON; doubled braces come out as single ones, and {0}
// repeats the number in several places. The head sha is n as 40 zero-padded hex digits, so pull 10
// ends in "0a", while the base sha is 1 for each pull. The requested reviewer "Me" is the login
// that Setup saves and that its server reports.
std::string pull_json(std::uint64_t n) {
    return fmt::format(R"({{"number":{0},"title":"Change number {0}","state":"open","user":{{"login":"someone"}},)"
                       R"("head":{{"ref":"topic-{0}","sha":"{1:040x}"}},"base":{{"ref":"main","sha":"{2:040x}"}},)"
                       R"("labels":[{{"name":"bug","color":"f29513"}}],"requested_reviewers":[{{"login":"Me"}}]}})",
                       n, n, 1);
}

// Members are built in the order declared: the folder path first, since opening the database needs
// it, and the fake server before the constructor body, which asks it for its address. The process
// id in the path keeps two runs at once apart, but two Setups alive in one process would share a
// folder, so each benchmark holds just one.
struct Setup {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / fmt::format("qm-pulls-bench-{}", ::getpid());
    std::shared_ptr<store::MemoryCredentials> credentials = std::make_shared<store::MemoryCredentials>();
    store::StoreHandle db;
    FakeGitHub gh;

    // The comma operator creates the scratch folder before the database inside it is opened, all
    // within the one initializer.
    explicit Setup(std::size_t pulls, std::chrono::milliseconds delay)
        : db((bench_support::scratch_folders(dir), store::StoreHandle::open(dir / "q.db").value())) {
        // The backend is global to the process, so it is replaced before the token is saved below
        // and reset in the destructor.
        store::set_credential_backend(credentials);
        bench_support::must(github::save_accounts(db, {github::Account{"fake", "127.0.0.1", "Me", gh.api_base()}}),
                            "saving the account");
        // The key ends in "fake", the same string the account above was saved with; change one and
        // the other must follow.
        bench_support::must(store::save_credential("github:fake", "ghp_token"), "saving the token");
        std::string list = "[";
        // The comma goes in front of each entry but the first, so no trailing comma is left: two
        // pulls give "[{..},{..}]" and zero pulls give "[]".
        for (std::size_t i = 1; i <= pulls; ++i) list += (i > 1 ? "," : "") + pull_json(i);
        list += "]";
        // The list is captured by value because the handler still answers requests after this
        // constructor's local string is gone.
        gh.otherwise([list, delay](const auto& request) -> std::optional<github::testing::FakeReply> {
            // The query is cut off so that the suffix tests below see the bare path. Without a
            // '?', find returns npos and substr keeps the whole target.
            const std::string path = request.target.substr(0, request.target.find('?'));
            // A path that matches no branch still succeeds with an empty object. That includes
            // "/pulls/7", which does not end in "/pulls", so the page benchmarks get "{}" for the
            // pull itself and supply their own data.
            github::testing::FakeReply reply = FakeGitHub::json(200, "{}");
            if (path == "/api/v3/user")
                reply = FakeGitHub::json(200, R"({"login":"Me"})");
            else if (path.ends_with("/pulls"))
                reply = FakeGitHub::json(200, list);
            else if (path.ends_with("/check-runs"))
                reply = FakeGitHub::json(200, R"({"total_count":0,"check_runs":[]})");
            else if (path.ends_with("/status"))
                reply = FakeGitHub::json(200, R"({"state":"success","statuses":[]})");
            // Set after the branches so that the default reply is delayed as well.
            reply.delay = delay;
            return reply;
        });
    }
    // This body runs before the members are destroyed, so the database and server objects still
    // exist while the folder is removed. The error_code overload keeps a failed removal from
    // throwing out of the destructor.
    ~Setup() {
        store::set_credential_backend(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

// The server, database and account are made before the loop, so only load_pulls is timed. Requests
// made one after another each add 200 ms, which is how an extra round trip shows up in the result.
void BM_LoadWith200msLatency(benchmark::State& state) {
    Setup setup(25, std::chrono::milliseconds(200));
    for (auto _ : state) {
        auto result = pulls::load_pulls(pulls::RemoteSource{"127.0.0.1", "octo", "cat"}, {setup.db});
        benchmark::DoNotOptimize(result);
    }
}
// Real time is needed because the load mostly waits for replies, which processor time would not
// count. The fixed five iterations bound the run.
BENCHMARK(BM_LoadWith200msLatency)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_DrawListOf100(benchmark::State& state) {
    Setup setup(100, std::chrono::milliseconds(0));
    runtime::TestApp app;
    theme::Themes::init(app);
    kit::use_builtin_icons();
    auto panel = pulls::PullsPanel::create(app, {setup.db}, pulls::RemoteSource{"127.0.0.1", "octo", "cat"});
    // Lets the work started by the panel finish before the view is made, so the load stays out of
    // the timed frames.
    app.run_until_idle();
    auto view = pull_views::PullsPanelView::create(app, panel);
    gui::WindowOptions options;
    options.size = {600, 900};
    options.headless = true;
    gui::Window window(app, gui::AnyView(view), options);
    // Declared after the window so that it is destroyed first. The callback ignores the app and
    // returns dark, so the frames do not depend on the desktop's setting.
    kit::WindowTheme follow(window, [](const runtime::App&) { return theme::AppearanceChoice::dark(); });
    for (auto _ : state) {
        // Nothing in the model changes between iterations, so each frame has to be asked for
        // before it is drawn.
        window.redraw();
        window.draw_frame();
    }
}
BENCHMARK(BM_DrawListOf100)->Unit(benchmark::kMillisecond);

// Fills a loaded pull by hand, without the server. Files and diffs are pushed in pairs, so the
// diff at an index belongs to the file at the same index.
pulls::LoadedPull big_pull() {
    pulls::LoadedPull loaded;
    loaded.pull.number = 7;
    loaded.pull.title = "A large change";
    loaded.pull.state = "open";
    loaded.pull.body = "A **description** with `code`.";
    for (int i = 0; i < 300; ++i) {
        github::PullFile file;
        file.filename = fmt::format("src/file_{}.cpp", i);
        // One hunk whose counts agree with its lines: the old side is a and b, the new side a and
        // c, two lines each.
        file.patch = "@@ -1,2 +1,2 @@\n a\n-b\n+c";
        loaded.files.push_back(file);
        loaded.diffs.push_back(pulls::file_diff(file));
    }
    for (int i = 0; i < 1000; ++i) {
        github::IssueComment comment;
        comment.id = static_cast<std::uint64_t>(i + 1);
        comment.user.login = "someone";
        comment.body = fmt::format("Comment {} with *some* Markdown.", i);
        // One second apart, so the stamps rise with the index: comment 75 gets 00:01:15 and the
        // last, 999, gets 00:16:39.
        comment.created_at = fmt::format("2024-01-01T00:{:02}:{:02}Z", i / 60 % 60, i % 60);
        loaded.comments.push_back(std::move(comment));
    }
    return loaded;
}

// Times the apply and the first frame after it together. The load is built once and handed over as
// a const reference, so each iteration starts from the same data.
void BM_ApplyAndDrawLargePull(benchmark::State& state) {
    Setup setup(0, std::chrono::milliseconds(0));
    runtime::TestApp app;
    theme::Themes::init(app);
    kit::use_builtin_icons();
    // std::get throws if the lookup returned something other than a RepoLink, so a broken account
    // setup ends the benchmark here.
    auto link = std::get<pulls::RepoLink>(pulls::account_repo(setup.db, "127.0.0.1", "octo", "cat"));
    auto model = pulls::PullView::create(app, setup.db, link, 7);
    // The model's own start-up work is settled first, so that it does not run inside the timed
    // loop or after the prepared load is applied.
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

// A patch of one hunk: `lines` lines, a third of them added, some indented by tabs.
std::string long_patch(int lines) {
    std::string patch = fmt::format("@@ -1,{0} +1,{0} @@\n", lines);
    for (int i = 0; i < lines; ++i) {
        const char mark = i % 3 == 0 ? '+' : ' ';
        patch += fmt::format("{}\tint value_{} = compute({}, \"some text\");\n", mark, i, i * 7);
    }
    // Drops the last newline so the patch does not end in an empty line. The header ends in one
    // too, so there is a character to remove even for zero lines.
    patch.pop_back();
    return patch;
}

pulls::LoadedPull files_pull(int files, int lines) {
    pulls::LoadedPull loaded;
    loaded.pull.number = 7;
    loaded.pull.title = "A large change";
    loaded.pull.state = "open";
    // The same sha that PageSetup stores its review under, so the findings belong to the head
    // commit of this load.
    loaded.pull.head.sha = "abc1234";
    for (int i = 0; i < files; ++i) {
        github::PullFile file;
        file.filename = fmt::format("src/file_{}.cpp", i);
        file.sha = fmt::format("s{}", i);
        file.additions = static_cast<std::uint64_t>(lines / 3);
        file.patch = long_patch(lines);
        loaded.files.push_back(file);
        // The file was copied into the list, not moved, because its patch is still read here.
        loaded.diffs.push_back(pulls::file_diff(file));
    }
    return loaded;
}

// Members are destroyed in reverse: theme, window, model, app, then the server and database, so
// nothing outlives what it was built on. The window and theme are pointers because they can only
// be made in the constructor body, after the page exists.
struct PageSetup {
    Setup setup{0, std::chrono::milliseconds(0)};
    runtime::TestApp app;
    runtime::Entity<pulls::PullView> model;
    std::unique_ptr<gui::testing::TestWindow> window;
    // Declared after the window, so it goes first.
    std::unique_ptr<kit::WindowTheme> look;

    explicit PageSetup(const std::vector<store::PrFinding>& findings = {}) {
        theme::Themes::init(app);
        kit::use_builtin_icons();
        // The review is stored before the model is created, so the findings are in the database
        // when the model starts. Its host, owner, repo and number must match the link and pull 7
        // below. With no findings, no project or review is made.
        if (!findings.empty()) {
            auto project = store::open_project(setup.db, setup.dir);
            auto made = store::insert_review(setup.db, project.value().id,
                                             {.host = "127.0.0.1", .owner = "octo", .repo = "cat", .number = 7}, "t",
                                             "abc1234", "full", "Claude");
            bench_support::must(
                store::finish_review(setup.db, made.value().id, "Summary.", "request_changes", findings),
                "finishing the review");
        }
        auto link = std::get<pulls::RepoLink>(pulls::account_repo(setup.db, "127.0.0.1", "octo", "cat"));
        model = pulls::PullView::create(app, setup.db, link, 7);
        app.run_until_idle();
        auto page = pull_views::PullPage::create(app, model);
        window = std::make_unique<gui::testing::TestWindow>(app, page, QSizeF(900, 1000));
        look = std::make_unique<kit::WindowTheme>(window->window(),
                                                  [](const runtime::App&) { return theme::AppearanceChoice::dark(); });
    }
};

// Takes the frames by value because it sorts them. No frames means no counters, since back() needs
// an element.
void report_frames(benchmark::State& state, std::vector<double> frames) {
    std::sort(frames.begin(), frames.end());
    if (frames.empty()) return;
    state.counters["max_ms"] = frames.back();
    // With 600 frames the index is 600 * 95 / 100 = 570, so 29 frames are as slow or slower. A
    // single frame gives index 0, the same value as the maximum.
    state.counters["p95_ms"] = frames[std::min(frames.size() - 1, frames.size() * 95 / 100)];
    state.counters["frames"] = static_cast<double>(frames.size());
    state.counters["over_16ms"] =
        static_cast<double>(std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 16; }));
}

using Clock = std::chrono::steady_clock;

// The files tab of 300 files with 300-line patches, scrolled a wheel notch
// a frame from the top; the aim is no frame over 16 ms.
void BM_ScrollFilesTab300x300(benchmark::State& state) {
    PageSetup page;
    const pulls::LoadedPull loaded = files_pull(300, 300);
    page.model.update(page.app, [&](pulls::PullView& v, auto& cx) {
        v.apply_load(cx, loaded);
        v.select_tab(cx, pulls::PullTab::Files);
    });
    // Draws once before the loop so that "pull-files" has been laid out when its bounds are asked
    // for.
    page.window->draw();
    std::vector<double> frames;
    for (auto _ : state) {
        const QPointF at = page.window->bounds("pull-files").center();
        // A distance far beyond the list's length puts it back at the top, outside the timed
        // steps.
        page.window->window().dispatch_scroll_wheel({at, QPointF(0, 1e6), {}, true});
        page.window->window().draw_frame();
        for (int step = 0; step < 600; ++step) {
            // A frame is timed from the wheel event through the foreground work it causes to the
            // end of drawing, so a slow handler counts as much as a slow paint.
            const auto start = Clock::now();
            page.window->window().dispatch_scroll_wheel({at, QPointF(0, -120), {}, true});
            page.app.run_foreground_until_idle();
            page.window->window().draw_frame();
            frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    report_frames(state, std::move(frames));
}
// One iteration already yields 600 frames. The counters hold the result; the reported time is that
// of the whole scroll.
BENCHMARK(BM_ScrollFilesTab300x300)->Unit(benchmark::kMillisecond)->Iterations(1);

// The diffs of a 1,000-file listing read from GitHub's patches, as the
// background read does after a load or a comparison; the aim is 30 ms.
void BM_ReadDiffsOf1000Files(benchmark::State& state) {
    std::vector<github::PullFile> files;
    for (int i = 0; i < 1000; ++i) {
        github::PullFile file;
        file.filename = fmt::format("src/dir_{}/file_{}.cpp", i % 40, i);
        file.patch = long_patch(30);
        files.push_back(std::move(file));
    }
    for (auto _ : state) {
        std::vector<std::optional<git::DiffFile>> diffs;
        // Reserved up front so that growing the vector is not part of the time.
        diffs.reserve(files.size());
        for (const github::PullFile& file : files) diffs.push_back(pulls::file_diff(file));
        benchmark::DoNotOptimize(diffs);
    }
}
BENCHMARK(BM_ReadDiffsOf1000Files)->Unit(benchmark::kMillisecond);

std::vector<store::PrFinding> many_findings(int count) {
    std::vector<store::PrFinding> rows;
    const char* severities[] = {"critical", "major", "minor", "nit"};
    for (int i = 0; i < count; ++i) {
        store::PrFinding f;
        f.label = f.key = fmt::format("F{}", i + 1);
        f.severity = severities[i % 4];
        f.path = fmt::format("src/file_{}.cpp", i % 30);
        f.line = static_cast<std::int64_t>(10 + i);
        f.title = fmt::format("Finding number {} loses the value it was handed", i + 1);
        f.body = "What happens: the value is dropped. Why it matters: the caller waits forever.";
        f.status = "open";
        f.agents = "Claude";
        rows.push_back(std::move(f));
    }
    return rows;
}

// Drawing the findings tab with 200 finding cards; the aim is 4 ms.
void BM_DrawFindings200(benchmark::State& state) {
    PageSetup page(many_findings(200));
    page.model.update(page.app, [&](pulls::PullView& v, auto& cx) {
        // One file of three lines keeps the rest of the page small, so the frame's cost comes from
        // the cards.
        v.apply_load(cx, files_pull(1, 3));
        v.select_tab(cx, pulls::PullTab::Findings);
    });
    page.window->draw();
    for (auto _ : state) {
        page.window->window().redraw();
        page.window->window().draw_frame();
    }
}
BENCHMARK(BM_DrawFindings200)->Unit(benchmark::kMillisecond);

// One finding judged, with its store write on the writer lane (run here on
// this thread, as the test application runs it) and the rows read back,
// among 200; the aim is 5 ms.
void BM_JudgeFindingWithStoreWrite(benchmark::State& state) {
    PageSetup page(many_findings(200));
    auto findings = *page.model.read(page.app).findings;
    bool fixed = false;
    for (auto _ : state) {
        // Flipped each time so that a judgement changes the stored status: first "fixed", then
        // "open" again.
        fixed = !fixed;
        findings.update(page.app,
                        [&](pulls::FindingsView& f, auto& cx) { f.judge(cx, "F100", fixed ? "fixed" : "open"); });
        // Kept inside the loop so that the queued store write and the reading back are part of the
        // measured time.
        page.app.run_until_idle();
    }
}
BENCHMARK(BM_JudgeFindingWithStoreWrite)->Unit(benchmark::kMillisecond);

}  // namespace

// BENCHMARK_MAIN would not set up a Qt application, which the windows here need.
int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
