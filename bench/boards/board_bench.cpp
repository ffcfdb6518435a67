// The board kind beside bare loops on the same input: the save of a 3 MB
// board of 20,000 notes against a bare read, FNV-1a and atomic replace of
// the same bytes, and the agents' summary against a bare parse.

#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>

#include "base/json.h"
#include "boards/board_kind.h"
#include "boards/document.h"
#include "boards/summary.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"
#include "scratch_files.h"

namespace {

namespace fs = std::filesystem;

// Lays the notes out in 200 columns and 100 rows, 220 apart: note 4321 lands at x 121 * 220 =
// 26620 and y 21 * 220 = 4620. The variant is added to every y. As each y ends in 0, variant 1
// changes a digit in every note but never adds one, so both texts have the same length.
std::string big_board(int variant) {
    base::Json board = base::Json::object();
    board["version"] = 1;
    board["title"] = "Bench";
    base::Json elements = base::Json::array();
    for (int i = 0; i < 20000; ++i)
        elements.push_back({{"id", "n" + std::to_string(i)},
                            {"type", "sticky"},
                            {"x", (i % 200) * 220},
                            {"y", (i / 200) * 220 + variant},
                            {"w", 200},
                            {"h", 200},
                            {"text", "A note of a few words " + std::to_string(i) + " about the plan and its steps"},
                            {"color", "yellow"}});
    board["elements"] = std::move(elements);
    return board.dump(2) + "\n";
}

// The board folder and the two texts the save loops alternate between. The file starts out as
// texts[0], which is why both loops start with at = 0.
struct Board {
    fs::path root;
    boards::BoardKind kind{boards::BoardKindOptions{}};
    artifacts::Room room;
    std::string texts[2] = {big_board(0), big_board(1)};
    Board() {
        std::string pattern = (fs::temp_directory_path() / "qm-boards-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        bench_support::scratch_folders(root / "site");
        bench_support::scratch_stream(root / "site/board.json") << texts[0];
    }
    ~Board() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Hands the request straight to the kind, with no server or socket between, so the time is
    // that of the save alone. The result is dereferenced unchecked, which requires that the kind
    // answers this path.
    artifacts::HttpResponse save(std::string body) {
        artifacts::HttpRequest request{"POST", "/_artifact/whiteboard/save", "", {}, std::move(body), false};
        const artifacts::KindRequest asked{.page = std::nullopt,
                                           .artifact_id = "bench1",
                                           .folder = root,
                                           .request = request,
                                           .room = room,
                                           .owner = true,
                                           .may_change = true};
        return *kind.serve(asked);
    }
};

void save_call(benchmark::State& state) {
    Board board;
    // What the page sends: the next text against the mark of the one on disk.
    std::string bodies[2];
    // bodies[0] carries texts[1] with the mark of texts[0], and bodies[1] the reverse. Both are
    // built before the loop, so their JSON encoding is not timed.
    for (int at = 0; at < 2; ++at) {
        base::Json body = base::Json::object();
        body["text"] = board.texts[1 - at];
        body["base"] = boards::file_mark(board.texts[at]);
        bodies[at] = base::to_json_text(body);
    }
    int at = 0;
    for (auto _ : state) {
        auto answer = board.save(bodies[at]);
        if (answer.status != 200) state.SkipWithError("the save was refused");
        // The file now holds the other text, so the next body must be the one whose base marks it.
        // Sending the same body twice would give a base that no longer matches the file.
        at = 1 - at;
    }
    // Counts the board's text alone, without the JSON around it. One size serves for both texts
    // because they are equally long.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(board.texts[0].size()));
}
BENCHMARK(save_call)->Unit(benchmark::kMillisecond);

// The bare loop: what a save cannot do without.
void bare_save(benchmark::State& state) {
    Board board;
    int at = 0;
    for (auto _ : state) {
        auto text = platform::read_regular_file(board.root / "site/board.json", boards::board_file_limit + 1);
        // Hashes the text on disk and then the new one; DoNotOptimize keeps the compiler from
        // dropping results nobody reads.
        benchmark::DoNotOptimize(boards::fnv1a(*text));
        benchmark::DoNotOptimize(boards::fnv1a(board.texts[1 - at]));
        if (!platform::replace_file(platform::Unconfined{board.root / "site/board.json"}, board.texts[1 - at]))
            state.SkipWithError("the file could not be written");
        // Swapping the texts makes every replace write bytes that differ from those on disk, as in
        // save_call.
        at = 1 - at;
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(board.texts[0].size()));
}
BENCHMARK(bare_save)->Unit(benchmark::kMillisecond);

// Works from text in memory, built before the loop, so neither the disk nor big_board is in the
// measured time.
void summary(benchmark::State& state) {
    const std::string text = big_board(0);
    for (auto _ : state) benchmark::DoNotOptimize(boards::board_summary(text));
}
BENCHMARK(summary)->Unit(benchmark::kMillisecond);

// Uses the same text as summary, so the two times can be set side by side.
void bare_parse(benchmark::State& state) {
    const std::string text = big_board(0);
    for (auto _ : state) benchmark::DoNotOptimize(boards::parse_board(text));
}
BENCHMARK(bare_parse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
