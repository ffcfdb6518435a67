// Project search beside the bare tools on the same data: the text search
// over a 100,000-file tree and over 2,000 larger files against rg, the file index against find and
// rg --files, quick open's ranking of 200,000 paths against fzf --filter.
// A comparison whose tool is missing is skipped with a message.

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "search/file_index.h"
#include "search/quick_open_ranking.h"
#include "search/text_search.h"

namespace {

namespace fs = std::filesystem;

// 100,000 small source files in 1,000 folders of a repository whose
// ".gitignore" hides a tenth of them; one file in a thousand holds
// "RareWord", which stays below the 500 hits at which the search stops, so
// that both tools read every file. One line in fifty holds "Needle": the
// search stops at its 500th hit, and rg is stopped at its 500th line.
struct Tree {
    fs::path root;
    Tree() {
        std::string pattern = (fs::temp_directory_path() / "qm-search-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        fs::create_directories(root / ".git");
        std::ofstream(root / ".gitignore") << "*.gen\n";
        for (int a = 0; a < 1000; ++a) {
            auto dir = root / fmt::format("pkg{}/src{}", a / 50, a);
            fs::create_directories(dir);
            for (int b = 0; b < 100; ++b) {
                std::string text = (a * 100 + b) % 1000 == 7 ? "// RareWord\n" : "";
                for (int l = 0; l < 12; ++l)
                    text += (a * 100 + b * 12 + l) % 50 == 0
                                ? fmt::format("    let value = Needle::new({});\n", l)
                                : fmt::format("    let item_{} = compute({}, {});\n", l, a, b);
                std::ofstream(dir / fmt::format("file{}.{}", b, b % 10 == 0 ? "gen" : "rs")) << text;
            }
        }
    }
    ~Tree() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Tree& tree() {
    static Tree t;
    return t;
}

// 2,000 files of about 128 KiB of source-like lines in 40 folders (250 MB),
// where reading and scanning cost more than opening: one file in a hundred
// holds "RareWord" once, and no file "NoSuchWord".
struct LargeTree {
    fs::path root;
    LargeTree() {
        std::string pattern = (fs::temp_directory_path() / "qm-search-bench-large-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        fs::create_directories(root / ".git");
        for (int a = 0; a < 40; ++a) {
            auto dir = root / fmt::format("lib{}", a);
            fs::create_directories(dir);
            for (int b = 0; b < 50; ++b) {
                std::string text;
                for (int l = 0; text.size() < 128 * 1024; ++l) {
                    if (l == 700 && (a * 50 + b) % 100 == 3) text += "    // RareWord: see the notes\n";
                    text += fmt::format(
                        "    if (self.count_{} > limit) {{ return Err(Error::new(\"value {} out of "
                        "range\", line)); }}\n",
                        l % 97, a * b + l);
                }
                std::ofstream(dir / fmt::format("file{}.rs", b)) << text;
            }
        }
    }
    ~LargeTree() {
        std::error_code ec;
        fs::remove_all(root, ec);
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

void BM_TextSearch(benchmark::State& state, const char* query) {
    auto& t = tree();
    std::atomic<bool> cancel = false;
    for (auto _ : state) {
        auto result = search::search_text(t.root, query, cancel);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK_CAPTURE(BM_TextSearch, rare_exact_case, "RareWord")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_TextSearch, rare_ignore_case, "rareword")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_TextSearch, first_500_exact_case, "Needle")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_TextSearch, first_500_ignore_case, "needle")->Unit(benchmark::kMillisecond)->Iterations(3);

std::string rg_command(const char* query, const fs::path& root) {
    return fmt::format("rg --no-config -F -S --hidden --no-mmap -n -e '{}' '{}'", query, root.string());
}

// rg sizes its pool by the cores it may use, as the search does: pin the
// benchmark (taskset -c 0-6) and both run on the same cores.
void BM_Rg(benchmark::State& state, const char* query) {
    run_tool(state, "rg", rg_command(query, tree().root) + " >/dev/null");
}
BENCHMARK_CAPTURE(BM_Rg, rare_exact_case, "RareWord")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Rg, rare_ignore_case, "rareword")->Unit(benchmark::kMillisecond)->Iterations(3);

// rg has no cap over all files (its -m counts one file's lines), so the
// search's 500 hits are its first 500 lines: once head has them and ends,
// rg's next write fails and rg stops.
void BM_RgFirst500(benchmark::State& state, const char* query) {
    run_tool(state, "rg",
             fmt::format("{} | head -n {} >/dev/null", rg_command(query, tree().root), search::MAX_TEXT_HITS));
}
BENCHMARK_CAPTURE(BM_RgFirst500, first_500_exact_case, "Needle")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_RgFirst500, first_500_ignore_case, "needle")->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LargeTextSearch(benchmark::State& state, const char* query) {
    auto& t = large_tree();
    std::atomic<bool> cancel = false;
    for (auto _ : state) {
        auto result = search::search_text(t.root, query, cancel);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK_CAPTURE(BM_LargeTextSearch, exact_case, "RareWord")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_LargeTextSearch, ignore_case, "rareword")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_LargeTextSearch, no_hit, "NoSuchWord")->Unit(benchmark::kMillisecond)->Iterations(5);
// Every line holds "Error::new", the needle's ASCII stretch, but none the needle.
BENCHMARK_CAPTURE(BM_LargeTextSearch, ignore_case_near_miss, "error::news")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_LargeRg(benchmark::State& state, const char* query) {
    run_tool(state, "rg", rg_command(query, large_tree().root) + " >/dev/null");
}
BENCHMARK_CAPTURE(BM_LargeRg, exact_case, "RareWord")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_LargeRg, ignore_case, "rareword")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_LargeRg, no_hit, "NoSuchWord")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_LargeRg, ignore_case_near_miss, "error::news")->Unit(benchmark::kMillisecond)->Iterations(5);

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
        std::ofstream out(file);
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
