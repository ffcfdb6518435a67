// The review's hot paths against their budgets: a review prompt (1 ms), the
// answer of a 1 MB reply (10 ms), taking an answer of 200 findings with its
// store transaction (50 ms), the body of 200 findings and the data block's
// encoding and decoding (5 ms each), and reading 1,000 conversation comments
// back, the CPU part without the requests (20 ms).

#include <filesystem>
#include <random>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "review/answer.h"
#include "review/data_block.h"
#include "review/prompts.h"
#include "review/replies.h"
#include "review/review_body.h"
#include "review/take.h"
#include "scratch_files.h"
#include "store/projects.h"

namespace {

// Builds invented findings, replies and comments in memory and times the review functions on them.
// finding and findings supply the stored side and answer_json the agent's side, and both depend
// only on their arguments, so runs can be compared. The benchmarks prepare their input before the
// timed loop and hand the results to DoNotOptimize, so that the compiler cannot drop the work.
// Only the store benchmark touches the disk: it needs a scratch folder and a new review round
// before each take.
store::PrFinding finding(int i) {
    store::PrFinding f;
    f.label = fmt::format("F{}", i + 1);
    f.key = fmt::format("a.cpp:finding-{}", i);
    f.severity = i % 4 == 0 ? "major" : "minor";
    f.status = i % 5 == 0 ? "fixed" : "open";
    f.path = fmt::format("src/module_{}/file_{}.cpp", i % 7, i);
    f.line = 10 + i;
    f.end_line = 12 + i;
    f.title = fmt::format("A saved cart {} cannot be restored after the session expired", i);
    f.body = std::string(300, 'b');
    f.evidence = "restore(cart, session);";
    f.suggestion = "Check the session before restoring the cart.";
    f.suggested_code = "if (session.valid()) restore(cart, session);";
    f.agents = "Claude";
    return f;
}

std::vector<store::PrFinding> findings(int n) {
    std::vector<store::PrFinding> out;
    for (int i = 0; i < n; ++i) out.push_back(finding(i));
    return out;
}

// Joins n findings into a fenced reply, with pad filler bytes in each finding's details to set the
// size. Line ranges overlap: i = 0 gives "1-3" and i = 1 gives "2-4". The comma between the
// closing bracket and brace is not strict JSON, so parsing this reply takes some leniency.
std::string answer_json(int n, std::size_t pad) {
    std::string items;
    for (int i = 0; i < n; ++i) {
        if (i > 0) items += ",";
        items += fmt::format(
            R"({{"path": "src/f{0}.cpp", "line": "{0}-{1}", "title": "Finding number {0} loses an order", )"
            R"("what": "It drops the order.", "why": "Shoppers lose carts.", "impact": "wrong", "likelihood": "common", )"
            R"("details": "{2}"}})",
            i + 1, i + 3, std::string(pad, 'd'));
    }
    return "```json quillmarch-review\n{\"summary\": \"s\", \"findings\": [" + items + "],}\n```\n";
}

void BM_ReviewPrompt(benchmark::State& state) {
    const review::PullRequestFacts facts{
        42, "Cache the tree", std::string(2000, 'd'), "octo", "acme", "shop", "main", "cache", "abc123"};
    // The filler dominates the prompt's input: 8,000 + 12,000 + 20,000 bytes here and 2,000 in the
    // facts make 42,000, before the 30 earlier findings with their 300-byte bodies.
    const review::RepoRules rules{.not_problems = {"Tabs are fine."},
                                  .notes = {{"AGENTS.md", std::string(8000, 'n')}},
                                  .rule_files = {{"REVIEW.md", std::string(12000, 'r')}},
                                  .issues = {},
                                  .review_md = std::string(20000, 'q')};
    const auto listed = findings(30);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            review::review_prompt(facts, review::ReviewKind::Followup, "0ld", "Look hard.", rules, listed));
}

void BM_ParseAnswerOf1MB(benchmark::State& state) {
    // 400 findings with 2,200 bytes of details make 880,000 bytes. The leading 20,000 and roughly
    // 210 bytes of other text per finding bring the reply just under a million, which the bytes
    // counter shows exactly.
    const std::string reply = std::string(20000, 'x') + "\n" + answer_json(400, 2200);
    state.counters["bytes"] = static_cast<double>(reply.size());
    for (auto _ : state) benchmark::DoNotOptimize(review::parse_answer(reply));
}

void BM_TakeAnswerOf200(benchmark::State& state) {
    // The random suffix keeps two runs at the same time from sharing, and then deleting, one
    // folder.
    const auto folder =
        std::filesystem::temp_directory_path() / fmt::format("qm-review-bench-{}", std::random_device{}());
    bench_support::scratch_folders(folder);
    {
        // The inner block ends the handle's life before remove_all deletes the folder that holds
        // its database file.
        auto db = store::StoreHandle::open(folder / "q.db").value();
        const auto project = store::open_project(db, folder).value();
        const std::string reply = answer_json(200, 200);
        for (auto _ : state) {
            // Every take needs a round of its own, inserted while the clock is stopped so that
            // only the take is measured. The rounds all belong to the same pull request and stay
            // in the database, so later iterations work on a fuller store than the first.
            state.PauseTiming();
            const auto round = store::insert_review(db, project.id, {"github.com", "o", "r", 1}, "t", "", "full", "A");
            state.ResumeTiming();
            benchmark::DoNotOptimize(review::take_review_answer(db, *round, reply, folder, "A"));
        }
    }
    std::filesystem::remove_all(folder);
}

void BM_BodyOf200(benchmark::State& state) {
    store::PrReview row;
    row.head_sha = "0123456789abcdef0123456789abcdef01234567";
    row.round = 2;
    row.summary = "It caches.";
    const review::BodyContext context{row, 5, "https://github.com/o/r", "Claude", "me"};
    // The rules in finding make 50 of these 200 major (i % 4 == 0) and 40 fixed (i % 5 == 0), so
    // the body is built from a mix of severities and states.
    const auto listed = findings(200);
    for (auto _ : state) benchmark::DoNotOptimize(review::review_body(context, listed));
}

void BM_DataBlockEncode(benchmark::State& state) {
    store::PrReview row;
    row.head_sha = "0123456789abcdef0123456789abcdef01234567";
    const auto listed = findings(200);
    for (auto _ : state) benchmark::DoNotOptimize(review::write_data_block(row, "comment", "me", listed, 10'000));
}

void BM_DataBlockDecode(benchmark::State& state) {
    store::PrReview row;
    row.head_sha = "0123456789abcdef0123456789abcdef01234567";
    // Encoding happens once, outside the loop, with the same arguments as in BM_DataBlockEncode,
    // so the two benchmarks cover the same block from both ends.
    const std::string body =
        "<!-- quillmarch-review v1 -->\n" + review::write_data_block(row, "comment", "me", findings(200), 10'000);
    for (auto _ : state) benchmark::DoNotOptimize(review::read_data_block(body));
}

void BM_ReadBack1000Comments(benchmark::State& state) {
    auto listed = findings(200);
    // The findings get comment ids 10,000 to 10,199. Replies start at 20,000 and conversation
    // comments at 30,000, so no id occurs twice.
    for (std::size_t i = 0; i < listed.size(); ++i) {
        listed[i].comment_kind = "line";
        listed[i].comment_id = static_cast<std::int64_t>(10'000 + i);
    }
    std::vector<github::ReviewComment> lines;
    std::vector<github::IssueComment> conversation;
    for (int i = 0; i < 500; ++i) {
        github::ReviewComment c;
        c.id = 20'000 + static_cast<std::uint64_t>(i);
        // Points at an existing finding's comment. With 500 replies over 200 findings, the first
        // 100 findings get three replies and the other 100 get two.
        c.in_reply_to_id = 10'000 + static_cast<std::uint64_t>(i % 200);
        c.user.login = "author";
        c.body = "Fixed because the session is checked now.";
        lines.push_back(std::move(c));
        github::IssueComment d;
        d.id = 30'000 + static_cast<std::uint64_t>(i);
        d.user.login = "maria";
        // The + 1 matches finding's labels, which start at F1: i = 199 names F200 and i = 200
        // names F1 again.
        d.body = fmt::format("**F{}**: Won't fix - out of scope", i % 200 + 1);
        conversation.push_back(std::move(d));
    }
    std::string summary;
    // Every box is ticked as fixed although only 40 findings have that status, so the summary
    // disagrees with the other 160.
    for (const auto& f : listed) summary += fmt::format("- [x] Fixed <!-- qm:{}:fixed -->\n", f.label);
    for (auto _ : state) {
        benchmark::DoNotOptimize(review::box_changes(summary, listed));
        benchmark::DoNotOptimize(review::collect_replies(listed, lines, conversation, 0, "me"));
    }
}

}  // namespace

BENCHMARK(BM_ReviewPrompt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseAnswerOf1MB)->Unit(benchmark::kMillisecond);
// A fixed count also limits how many rounds pile up in the database during the measurement.
BENCHMARK(BM_TakeAnswerOf200)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BodyOf200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataBlockEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataBlockDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBack1000Comments)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
