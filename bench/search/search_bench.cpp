// Project search beside the bare tools on the same data: the text search
// over a 100,000-file tree and over 2,000 larger files against rg, through
// the search itself and through the window's own door (the find-in-project
// model from Enter to its last hit); the scan of a block just read against
// memchr; the file index against find and rg --files, quick open's ranking
// of 200,000 paths against fzf --filter.
// Each text search runs rg after itself in every iteration and reports
// `x_rg`, the median of its time over rg's, `cpu_x_rg`, the same of their
// processor time, `cpu_ms`, its own processor time, and `rg_ms`, so that a
// busy machine weighs on both alike. A comparison whose tool is missing is
// skipped with a message saying so. Measure on two cores: taskset -c 10,11.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "platform/listed_file.h"
#include "platform/path_facts.h"
#include "runtime/test_app.h"
#include "scratch_files.h"
#include "scratch_tree.h"
#include "search/file_index.h"
#include "search/find_in_project.h"
#include "search/quick_open_ranking.h"
#include "search/text_search.h"

namespace {

namespace fs = std::filesystem;

// 100,000 small source files in 1,000 folders of a repository whose
// ".gitignore" hides a tenth of them; one file in a thousand holds
// "RareWord", which stays below the 500 hits at which the search stops, so
// that both tools read every file. One line in fifty holds "Needle": the
// search stops at its 500th hit, and rg is stopped at its 500th line. One
// file in a thousand holds a German and a Greek word in capitals, for the
// caseless queries outside ASCII.
struct Tree {
    bench_support::ScratchTree made{"qm-search-bench"};
    fs::path root = made.path();
    Tree() {
        bench_support::scratch_folders(root / ".git");
        bench_support::scratch_stream(root / ".gitignore") << "*.gen\n";
        for (int a = 0; a < 1000; ++a) {
            auto dir = root / fmt::format("pkg{}/src{}", a / 50, a);
            bench_support::scratch_folders(dir);
            for (int b = 0; b < 100; ++b) {
                std::string text = (a * 100 + b) % 1000 == 7 ? "// RareWord\n" : "";
                if ((a * 100 + b) % 1000 == 11)
                    text +=
                        "// STRA\xE1\xBA\x9E"
                        "E \xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3\n";
                for (int l = 0; l < 12; ++l)
                    text += (a * 100 + b * 12 + l) % 50 == 0
                                ? fmt::format("    let value = Needle::new({});\n", l)
                                : fmt::format("    let item_{} = compute({}, {});\n", l, a, b);
                bench_support::scratch_stream(dir / fmt::format("file{}.{}", b, b % 10 == 0 ? "gen" : "rs")) << text;
            }
        }
    }
};

Tree& tree() {
    static Tree t;
    return t;
}

// 2,000 files of about 128 KiB of source-like lines in 40 folders (250 MB),
// where reading and scanning cost more than opening: one file in a hundred
// holds "RareWord" once, one in a hundred a German and a Greek word, and no
// file "NoSuchWord".
struct LargeTree {
    bench_support::ScratchTree made{"qm-search-bench-large"};
    fs::path root = made.path();
    LargeTree() {
        bench_support::scratch_folders(root / ".git");
        for (int a = 0; a < 40; ++a) {
            auto dir = root / fmt::format("lib{}", a);
            bench_support::scratch_folders(dir);
            for (int b = 0; b < 50; ++b) {
                std::string text;
                for (int l = 0; text.size() < 128 * 1024; ++l) {
                    if (l == 700 && (a * 50 + b) % 100 == 3) text += "    // RareWord: see the notes\n";
                    if (l == 900 && (a * 50 + b) % 100 == 5)
                        text +=
                            "    // Stra\xC3\x9F"
                            "e, \xCF\x83\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82\n";
                    text += fmt::format(
                        "    if (self.count_{} > limit) {{ return Err(Error::new(\"value {} out of "
                        "range\", line)); }}\n",
                        l % 97, a * b + l);
                }
                bench_support::scratch_stream(dir / fmt::format("file{}.rs", b)) << text;
            }
        }
    }
};

LargeTree& large_tree() {
    static LargeTree t;
    return t;
}

bool have(const char* tool) { return std::system(fmt::format("command -v {} >/dev/null 2>&1", tool).c_str()) == 0; }

void run_tool(benchmark::State& state, const char* tool, const std::string& command) {
    if (!have(tool)) {
        fmt::print(stderr, "{} is not installed: its comparison is skipped\n", tool);
        state.SkipWithError(fmt::format("{} is not installed", tool).c_str());
        return;
    }
    for (auto _ : state)
        if (std::system(command.c_str()) < 0) state.SkipWithError("the tool did not start");
}

constexpr const char* STRASSE =
    "stra\xC3\x9F"
    "e";
constexpr const char* SISYPHUS = "\xCF\x83\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82";

std::string rg_command(const char* query, const fs::path& root) {
    return fmt::format("rg --no-config -F -S --hidden -n -e '{}' '{}'", query, root.string());
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The processor time, user and system, of this process's threads or of its
// children that were waited for.
double cpu_seconds(int who) {
    struct rusage usage {};
    ::getrusage(who, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Times `ours` as the iteration and `rg` after it; rg sizes its pool by the
// cores it may use, as the search does, so both run on the same cores.
// `cpu_x_rg` sets the processor time of both side by side (rg's with its
// shell's), which a machine busy with other work sways far less than the
// time on the clock.
// `prepare`, when given, runs before each iteration's clock starts.
void against_rg(benchmark::State& state, const std::function<void()>& ours, const std::string& rg,
                const std::function<void()>& prepare = {}) {
    if (!have("rg")) {
        fmt::print(stderr, "rg is not installed (Debian: ripgrep): the comparison is skipped\n");
        state.SkipWithError("rg is not installed");
        return;
    }
    std::vector<double> mine, theirs, mine_cpu, theirs_cpu;
    for (auto _ : state) {
        if (prepare) prepare();
        auto start = std::chrono::steady_clock::now();
        double cpu = cpu_seconds(RUSAGE_SELF);
        ours();
        mine.push_back(seconds_since(start));
        mine_cpu.push_back(cpu_seconds(RUSAGE_SELF) - cpu);
        state.SetIterationTime(mine.back());
        start = std::chrono::steady_clock::now();
        cpu = cpu_seconds(RUSAGE_CHILDREN);
        if (std::system(rg.c_str()) < 0) state.SkipWithError("rg did not start");
        theirs.push_back(seconds_since(start));
        theirs_cpu.push_back(cpu_seconds(RUSAGE_CHILDREN) - cpu);
    }
    state.counters["rg_ms"] = median(theirs) * 1e3;
    state.counters["x_rg"] = median(mine) / median(theirs);
    state.counters["cpu_x_rg"] = median(mine_cpu) / median(theirs_cpu);
    state.counters["cpu_ms"] = median(mine_cpu) * 1e3;
}

// rg has no cap over all files (its -m counts one file's lines), so the
// search's 500 hits are its first 500 lines: once head has them and ends,
// rg's next write fails and rg stops.
std::string rg_of(const char* query, const fs::path& root, bool capped) {
    return capped ? fmt::format("{} | head -n {} >/dev/null", rg_command(query, root), search::MAX_TEXT_HITS)
                  : rg_command(query, root) + " >/dev/null";
}

// The lines rg reports, as (path relative to `root`, line number), sorted.
std::vector<std::pair<std::string, std::uint64_t>> rg_lines(const char* query, const fs::path& root) {
    std::vector<std::pair<std::string, std::uint64_t>> lines;
    const std::string command =
        fmt::format("rg --no-config -F -S --hidden -n --null --no-heading -e '{}' '{}'", query, root.string());
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return lines;
    const std::string prefix = root.string() + "/";
    std::string line;
    for (int c; (c = std::fgetc(out)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        // "path\0number:text"
        if (auto nul = line.find('\0'); nul != std::string::npos && line.starts_with(prefix))
            lines.emplace_back(line.substr(prefix.size(), nul - prefix.size()),
                               std::strtoull(line.c_str() + nul + 1, nullptr, 10));
        line.clear();
    }
    ::pclose(out);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Whether the search's hits are rg's lines, said as the row's error if not.
void check_hits_against_rg(benchmark::State& state, const std::vector<search::TextHit>& hits, const char* query,
                           const fs::path& root) {
    std::vector<std::pair<std::string, std::uint64_t>> ours;
    for (const auto& hit : hits) ours.emplace_back(hit.path, hit.line);
    std::sort(ours.begin(), ours.end());
    const auto theirs = rg_lines(query, root);
    if (ours != theirs)
        state.SkipWithError(
            fmt::format("the hits differ from rg's: {} lines against rg's {}", ours.size(), theirs.size()).c_str());
}

void BM_TextSearch(benchmark::State& state, const char* query, bool capped) {
    auto& t = tree();
    std::atomic<bool> cancel = false;
    std::vector<search::TextHit> hits;
    against_rg(
        state,
        [&] {
            auto result = search::search_text(t.root, query, cancel);
            benchmark::DoNotOptimize(result);
            if (result) hits = std::move(result->hits);
        },
        rg_of(query, t.root, capped));
    // rg's first 500 lines are not the search's first 500 in path order.
    if (!capped) check_hits_against_rg(state, hits, query, t.root);
}
BENCHMARK_CAPTURE(BM_TextSearch, rare_exact_case, "RareWord", false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_TextSearch, rare_ignore_case, "rareword", false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_TextSearch, rare_ignore_case_german, STRASSE, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_TextSearch, rare_ignore_case_greek, SISYPHUS, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_TextSearch, first_500_exact_case, "Needle", true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_TextSearch, first_500_ignore_case, "needle", true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The window's door: the find-in-project model from Enter until its text
// hits have landed, the file names matched and the file list built on the
// way, as the first search of a workspace does; `warm` runs again on the
// model whose file list is already built, as a later search does. A first
// search's fresh model is made, and the last one let go, before the clock
// starts: neither is part of Enter.
void BM_WindowDoor(benchmark::State& state, const char* query, bool warm) {
    auto& t = tree();
    runtime::TestApp app(runtime::TestApp::Options{.background_threads = 2});
    auto find = search::FindInProject::create(app, {{"tree", t.root}});
    auto fresh_model = [&] {
        find = search::FindInProject::create(app, {{"tree", t.root}});
        app.run_until_idle();
    };
    auto search_once = [&] {
        find.update(app, [&](search::FindInProject& f, runtime::Context<search::FindInProject>& cx) {
            f.set_query(cx, query);
            f.run(cx);
        });
        app.run_until([&] { return !find.read(app).searching; }, std::chrono::minutes(2));
    };
    if (warm) search_once();
    against_rg(state, search_once, rg_of(query, t.root, false), warm ? std::function<void()>{} : fresh_model);
    check_hits_against_rg(state, find.read(app).text_hits, query, t.root);
}
BENCHMARK_CAPTURE(BM_WindowDoor, rare_exact_case, "RareWord", false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_WindowDoor, rare_ignore_case, "rareword", false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_WindowDoor, rare_ignore_case_german, STRASSE, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_WindowDoor, rare_ignore_case_greek, SISYPHUS, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_WindowDoor, rare_ignore_case_warm, "rareword", true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_LargeTextSearch(benchmark::State& state, const char* query) {
    auto& t = large_tree();
    std::atomic<bool> cancel = false;
    std::vector<search::TextHit> hits;
    against_rg(
        state,
        [&] {
            auto result = search::search_text(t.root, query, cancel);
            benchmark::DoNotOptimize(result);
            if (result) hits = std::move(result->hits);
        },
        rg_of(query, t.root, false));
    check_hits_against_rg(state, hits, query, t.root);
}
BENCHMARK_CAPTURE(BM_LargeTextSearch, exact_case, "RareWord")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_LargeTextSearch, ignore_case, "rareword")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_LargeTextSearch, ignore_case_german, STRASSE)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_LargeTextSearch, ignore_case_greek, SISYPHUS)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_LargeTextSearch, no_hit, "NoSuchWord")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
// Every line holds "Error::new", the needle's ASCII stretch, but none the needle.
BENCHMARK_CAPTURE(BM_LargeTextSearch, ignore_case_near_miss, "error::news")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// What the search's open of each file costs: the checked open of a named
// file (no link, a pipe never waited for, fstat for a regular file and its
// size, the descriptor made blocking again) against the listed open the
// search takes, which leaves all of that to its reads.
void BM_FileOpen(benchmark::State& state, bool checked) {
    auto folder = platform::open_named_folder(tree().root / "pkg0" / "src0");
    if (!folder) {
        state.SkipWithError("the tree's first folder does not open");
        return;
    }
    std::vector<std::string> names;
    for (int b = 0; b < 100; ++b) names.push_back(fmt::format("file{}.{}", b, b % 10 == 0 ? "gen" : "rs"));
    for (auto _ : state)
        for (const auto& name : names) {
            if (checked)
                benchmark::DoNotOptimize(platform::open_file_in_folder(*folder, name.c_str()));
            else
                benchmark::DoNotOptimize(platform::ListedFile::open(folder->get(), name.c_str()));
        }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}
BENCHMARK_CAPTURE(BM_FileOpen, checked, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FileOpen, listed, false)->Unit(benchmark::kMicrosecond);

// The scan alone: one look for a match and a NUL over blocks of 128 KiB of
// source-like lines holding neither, as a file just read is looked at while
// the read has left it in the processor's cache, against memchr's look for
// the NUL alone over the same blocks, its floor. `x_memchr` is the median of
// the one's time over the other's. The Greek rows' text is Greek prose, where
// a letter of the needle stands every few bytes.
void BM_Survey(benchmark::State& state, const char* query, bool greek_prose) {
    std::string text;
    for (int l = 0; text.size() < 512 * 1024; ++l)
        text += greek_prose
                    ? fmt::format(
                          "    // \xCE\xB7 \xCE\xB6\xCF\x89\xCE\xAE \xCF\x84\xCE\xBF\xCF\x85 "
                          "\xCF\x83\xCE\xBF\xCF\x86\xCE\xBF\xCF\x8D \xCE\xB5\xCE\xAF\xCE\xBD\xCE\xB1\xCE\xB9 "
                          "\xCF\x83\xCE\xB1\xCE\xBD \xCF\x84\xCE\xBF\xCE\xBD \xCE\xB2\xCF\x81\xCE\xAC\xCF\x87\xCE\xBF "
                          "\xCF\x80\xCE\xBF\xCF\x85 \xCF\x83\xCF\x80\xCF\x81\xCF\x8E\xCF\x87\xCE\xBD\xCE\xB5\xCE\xB9 "
                          "\xCF\x83\xCF\x84\xCE\xB7\xCE\xBD \xCE\xBA\xCE\xBF\xCF\x81\xCF\x85\xCF\x86\xCE\xAE {}\n",
                          l)
                    : fmt::format(
                          "    if (self.count_{} > limit) {{ return Err(Error::new(\"value {} out of range\", "
                          "line)); }}\n",
                          l % 97, l);
    constexpr std::size_t block = 128 * 1024, rounds = 64;
    auto matcher = search::Matcher::literal(query);
    if (!matcher) {
        state.SkipWithError("the query is refused");
        return;
    }
    auto each_block = [&](const auto& look) {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t round = 0; round < rounds; ++round)
            for (std::size_t at = 0; at + block <= text.size(); at += block)
                look(std::string_view(text).substr(at, block));
        return seconds_since(start);
    };
    std::vector<double> ours, floor;
    for (auto _ : state) {
        ours.push_back(each_block([&](std::string_view b) { benchmark::DoNotOptimize(matcher->survey(b)); }));
        state.SetIterationTime(ours.back());
        floor.push_back(
            each_block([&](std::string_view b) { benchmark::DoNotOptimize(std::memchr(b.data(), 0, b.size())); }));
    }
    state.counters["x_memchr"] = median(ours) / median(floor);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rounds * (text.size() / block * block)));
}
BENCHMARK_CAPTURE(BM_Survey, exact_case, "RareWord", false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Survey, ignore_case, "rareword", false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Survey, ignore_case_german, STRASSE, false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Survey, ignore_case_greek, SISYPHUS, false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Survey, ignore_case_greek_in_greek_prose, SISYPHUS, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_FileIndex(benchmark::State& state) {
    auto& t = tree();
    for (auto _ : state) benchmark::DoNotOptimize(search::build_file_index(t.root));
}
BENCHMARK(BM_FileIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FindTypeF(benchmark::State& state) {
    run_tool(state, "find", fmt::format("find '{}' -type f >/dev/null", tree().root.string()));
}
BENCHMARK(BM_FindTypeF)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RgFilesOneThread(benchmark::State& state) {
    run_tool(state, "rg", fmt::format("rg --no-config --files --hidden -j1 '{}' >/dev/null", tree().root.string()));
}
BENCHMARK(BM_RgFilesOneThread)->Unit(benchmark::kMillisecond)->Iterations(3);

// 200,000 paths shaped like a large project's.
struct Paths {
    search::FileList list;
    fs::path file;
    Paths() {
        for (int i = 0; i < 200'000; ++i)
            list.push_back(fmt::format("packages/pkg{}/src/module_{}/component{}View.tsx", i % 97, i % 1013, i));
        std::sort(list.begin(), list.end());
        file = fs::temp_directory_path() / fmt::format("qm-search-bench-paths-{}", ::getpid());
        std::ofstream out = bench_support::scratch_stream(file);
        for (const auto& p : list) out << p << '\n';
    }
    ~Paths() {
        std::error_code ec;
        fs::remove(file, ec);
    }
};

Paths& paths() {
    static Paths p;
    return p;
}

void BM_QuickOpenRanking(benchmark::State& state) {
    auto& p = paths();
    for (auto _ : state) benchmark::DoNotOptimize(search::match_files("cmpview12", p.list));
}
BENCHMARK(BM_QuickOpenRanking)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FzfFilter(benchmark::State& state) {
    run_tool(state, "fzf", fmt::format("fzf --filter cmpview12 < '{}' >/dev/null", paths().file.string()));
}
BENCHMARK(BM_FzfFilter)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
