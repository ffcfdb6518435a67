// The GitHub view's model on every draw and every refresh: applying a
// search result of 450 pull requests (2 ms at most), the pull requests a
// tab shows out of 450 (0.2 ms at most, it runs on every draw) and the
// review queue's sections and order for 150 pull requests (0.5 ms at most).
//
//   build/bench/github_view/qm_github_view_bench

#include <cstdlib>
#include <filesystem>
#include <map>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "github_view/inbox.h"
#include "github_view/queue.h"
#include "github_view/queue_model.h"
#include "runtime/test_app.h"
#include "scratch_files.h"
#include "test_support/environment.h"

namespace {

using namespace github_view;

// Times the view's model at three points: taking in a search result, listing the pull requests of
// a tab, and dividing them into the queue's sections. The entries are generated from a running
// number, so each run sees the same mix. Each benchmark sets up its own app, database and view
// outside the timed loop; the first changes the view in each round, while the other two fill it
// once and then only read it.
InboxPull listed(std::uint64_t n) {
    InboxPull entry{"github.com", {}};
    entry.pull.owner = fmt::format("owner{}", n % 7);
    entry.pull.name = fmt::format("repo{}", n % 11);
    entry.pull.number = n;
    entry.pull.title = fmt::format("Change number {}", n);
    // The remainders here and below mix the cases. Number 117 is by the bot, a draft (9 * 13), has
    // failing checks and is dated 2024-01-06. As 9 is a multiple of 3, each of the bot's pull
    // requests has failing checks.
    entry.pull.author.login = n % 9 == 0 ? "renovate[bot]" : "someone";
    entry.pull.draft = n % 13 == 0;
    entry.pull.updated_at = fmt::format("2024-01-{:02}T00:00:00Z", 1 + n % 28);
    github::PullDetails details;
    // Forty hexadecimal digits, the length of a SHA-1: 255 becomes 38 zeros and ff.
    details.head_sha = fmt::format("{:040x}", n);
    details.files = {"src/auth/login.cpp", "README.md", "Cargo.lock"};
    details.additions = n * 3;
    details.checks = n % 3 == 0 ? github::ChecksState::Failing : github::ChecksState::Passing;
    entry.pull.details = std::move(details);
    return entry;
}

InboxSearchResult result_of(std::size_t per_tab) {
    InboxSearchResult result;
    // The number runs on from group to group, so no two entries of a result are the same pull
    // request.
    std::uint64_t n = 1;
    for (InboxGroup group : inbox_groups)
        for (std::size_t i = 0; i < per_tab; ++i) result.groups[group].pulls.push_back(listed(n++));
    return result;
}

struct Setup {
    // Declared before db because members are set up in this order and the database is opened
    // inside this folder. The process id keeps two runs apart.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / fmt::format("qm-github-view-bench-{}", ::getpid());
    runtime::TestApp app;
    store::StoreHandle db;
    std::optional<runtime::Entity<GithubView>> view;

    // The comma expression makes the folder first and then opens the database in it, since db
    // already needs its value here.
    Setup() : db((bench_support::scratch_folders(dir), store::StoreHandle::open(dir / "q.db").value())) {
        // Set before the view is created, so that a lookup of the data folder finds the scratch
        // one.
        qm_test::set_env_var("QUILLMARCH_DATA_DIR", dir.string());
        view = app.new_entity<GithubView>([&] { return GithubView(db); });
    }
    ~Setup() {
        // The view goes first, while the app and the database it was made from are still alive;
        // those two are destroyed after this body.
        view.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

void BM_ApplyRefresh(benchmark::State& state) {
    Setup setup;
    const InboxSearchResult result = result_of(150);
    for (auto _ : state) {
        state.PauseTiming();
        // apply takes the result by move, so each round needs a fresh copy, made while the timer
        // is paused.
        InboxSearchResult copy = result;
        state.ResumeTiming();
        setup.view->update(setup.app,
                           [&](GithubView& v, runtime::Context<GithubView>& cx) { v.apply(std::move(copy), cx); });
        state.PauseTiming();
        // Work that apply left queued runs here, untimed, so it cannot pile up or slow the next
        // round.
        setup.app.run_until_idle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ApplyRefresh)->Unit(benchmark::kMillisecond);

void BM_InboxPulls(benchmark::State& state) {
    Setup setup;
    setup.view->update(setup.app, [&](GithubView& v) {
        // result_of(450) fills each group, but only one is taken, so the tab holds exactly 450
        // entries.
        v.inbox[InboxGroup::ReviewRequested].pulls = result_of(450).groups[InboxGroup::ReviewRequested].pulls;
    });
    const GithubView& view = setup.view->read(setup.app);
    for (auto _ : state) benchmark::DoNotOptimize(view.inbox_pulls(InboxGroup::ReviewRequested));
}
BENCHMARK(BM_InboxPulls)->Unit(benchmark::kMicrosecond);

void BM_QueueSections(benchmark::State& state) {
    Setup setup;
    const InboxSearchResult result = result_of(150);
    std::map<PullKey, ReviewHints> hints = hints_of(setup.db, result.groups);
    setup.view->update(setup.app, [&](GithubView& v) {
        v.inbox = result.groups;
        v.review_first = true;
        v.hints = std::move(hints);
    });
    const GithubView& view = setup.view->read(setup.app);
    // These are pointers and not copies, so the view's entries must stay in place while the loop
    // below uses them.
    const std::vector<const InboxPull*> shown = view.inbox_pulls(InboxGroup::ReviewRequested);
    for (auto _ : state) benchmark::DoNotOptimize(queue::sections(view, setup.app, InboxGroup::ReviewRequested, shown));
}
BENCHMARK(BM_QueueSections)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
