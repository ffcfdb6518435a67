// The agents' usage logs and session files, each beside a bare loop in the
// same run:
// - a cold usage scan (nothing cached) of generated Claude Code logs on up to
//   8 workers, against `xargs -P8 cat` of the same files;
// - following a long session log after one appended line, against a bare
//   stat of the file.
// The data is generated in a temporary folder: 128 MiB of logs and a 32 MiB
// session by default; QM_USAGE_BENCH_FULL=1 (or --full) makes them 1 GiB and
// 200 MiB. QM_USAGE_BENCH_DIR picks the folder.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "agent/cli_sessions/follower.h"
#include "agent/cli_sessions/usage_scan.h"
#include "scratch_files.h"

namespace {

namespace fs = std::filesystem;

// The generated sizes depend on this flag, which usage_logs() and session_log() read once, on
// their first call. main() therefore sets it before running a benchmark; a later change would
// leave files already written at their old size.
bool g_full = false;

// Owns the folder that holds the logs, the session file and the scan's cache. Destroying it
// deletes the whole tree.
struct Scratch {
    fs::path root;
    Scratch() {
        const char* chosen = std::getenv("QM_USAGE_BENCH_DIR");
        // mkdtemp overwrites the six X's in place, so the template must be a writable string; on
        // success that same string is the new folder's name.
        std::string pattern =
            ((chosen ? fs::path(chosen) : fs::temp_directory_path()) / "qm-usage-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) root = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(root, ec);
    }
};

// The folder is created on the first call and removed at normal exit. The path statics below call
// this while they are being built, so it outlives them.
Scratch& scratch() {
    static Scratch s;
    return s;
}

// A reply line like Claude Code writes: text, a tool call, usage counts.
std::string claude_line(std::size_t n) {
    // The line depends on n alone, so each run generates the same data. For n = 1234 the session
    // is s-1, the seconds are 34, the padding is 34 x's and the input tokens are 70. Doubled
    // braces are fmt's escape for a single one, and the \n inside the raw string stays a
    // two-character JSON escape; only the last "\n" ends the line.
    return fmt::format(
        R"({{"parentUuid":"p{0}","isSidechain":false,"userType":"external","cwd":"/home/me/project","sessionId":"s-{1}","version":"2.0.1","type":"assistant","uuid":"u{0}","timestamp":"2026-01-02T03:04:{2:02}.123Z","requestId":"req_{0}","message":{{"id":"msg_{0}","type":"message","role":"assistant","model":"claude-opus","content":[{{"type":"text","text":"Looking at the parser: the state machine drops the last token when the input ends inside a string, so the fix belongs in the lexer's end-of-input branch. {3}"}},{{"type":"tool_use","id":"toolu_{0}","name":"Edit","input":{{"file_path":"/home/me/project/src/lexer.rs","old_string":"Some(tok) => tok,","new_string":"Some(tok) => tok,\n    None => return self.finish(),"}}}}],"stop_reason":"tool_use","usage":{{"input_tokens":{4},"cache_creation_input_tokens":120,"cache_read_input_tokens":48000,"output_tokens":310}}}}}})"
        "\n",
        n, n / 1000, n % 60, std::string(n % 400, 'x'), n % 97);
}

// Generation runs inside the static's initializer, so both benchmarks over these logs share one
// set of files, and it takes place before their timed loops.
const fs::path& usage_logs() {
    static fs::path folder = [] {
        fs::path dir = scratch().root / "claude";
        // Files are filled to just over 16 MiB each, which gives 8 files for 128 MiB and 64 files
        // for 1 GiB.
        const std::uint64_t total = g_full ? (1ull << 30) : (128ull << 20);
        const std::uint64_t per_file = 16ull << 20;
        std::uint64_t written = 0;
        std::size_t n = 0;
        for (int file = 0; written < total; ++file) {
            // Files go round eight project folders: file 9 becomes
            // -home-me-project-1/session-9.jsonl. A default run has one file in each folder, a
            // full run eight.
            fs::path path = dir / fmt::format("-home-me-project-{}", file % 8) / fmt::format("session-{}.jsonl", file);
            bench_support::scratch_folders(path.parent_path());
            std::ofstream out = bench_support::scratch_stream(path, std::ios::binary);
            std::uint64_t in_file = 0;
            std::string chunk;
            while (in_file < per_file) {
                // n keeps counting from one file to the next, so message and request ids do not
                // repeat across files.
                chunk += claude_line(n++);
                // in_file grows only when a chunk is written out, so the loop can end only right
                // after a flush. No generated line is left behind in chunk.
                if (chunk.size() > (1 << 20)) {
                    out << chunk;
                    in_file += chunk.size();
                    chunk.clear();
                }
            }
            written += in_file;
        }
        return dir;
    }();
    return folder;
}

// Sums the sizes on disk, which run a little over the nominal total. Both log benchmarks call it
// after their loops, so their bytes per second rest on the same figure and the walk is not timed.
std::uint64_t folder_bytes(const fs::path& folder) {
    std::uint64_t bytes = 0;
    for (const fs::path& file : bench_support::scratch_files_below(folder)) bytes += bench_support::scratch_size(file);
    return bytes;
}

void BM_ColdUsageScan(benchmark::State& state) {
    const fs::path& logs = usage_logs();
    // The cache sits beside the "claude" folder, not in it, so it adds nothing to folder_bytes().
    const fs::path cache = scratch().root / "data/usage-files.json";
    agent::UsageRoots4 roots{std::vector<fs::path>{logs}, {}, {}, {}};
    // Milliseconds since the epoch. The generated replies are stamped 2026-01-02, a day later, so
    // they fall inside the period.
    constexpr std::int64_t since = 1'767'225'600'000;  // 2026-01-01
    std::size_t records = 0;
    for (auto _ : state) {
        // A scan whose period starts after every file drops them all from
        // the cache, so the measured scan reads every file from its start.
        state.PauseTiming();
        agent::UsageProgress drop;
        // This start, in milliseconds, lies in the year 2096.
        agent::scan_usage_files(roots, INT64_C(4'000'000'000'000), drop, cache);
        state.ResumeTiming();
        agent::UsageProgress progress;
        // Overwritten on each pass, so the "records" counter shows one scan's count, not a sum
        // over the iterations.
        records = agent::scan_usage_files(roots, since, progress, cache).records.size();
        benchmark::DoNotOptimize(records);
    }
    state.counters["records"] = static_cast<double>(records);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * folder_bytes(logs)));
}
// Real time is used because the scan's workers run on other threads, whose work the main thread's
// CPU time would not show.
BENCHMARK(BM_ColdUsageScan)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XargsCatOfTheSameFiles(benchmark::State& state) {
    const fs::path& logs = usage_logs();
    // find selects the .jsonl suffix that usage_logs() writes. -print0 with -0 separates names by
    // zero bytes, and the quotes keep a folder name with spaces in one piece.
    const std::string command =
        fmt::format("find '{}' -name '*.jsonl' -print0 | xargs -0 -P8 cat > /dev/null", logs.string());
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("xargs -P8 cat failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * folder_bytes(logs)));
}
BENCHMARK(BM_XargsCatOfTheSameFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// The session file lies outside the "claude" folder, so the lines appended to it below never
// enlarge the data of the usage scan.
const fs::path& session_log() {
    static fs::path file = [] {
        fs::path path = scratch().root / "session.jsonl";
        const std::uint64_t total = g_full ? (200ull << 20) : (32ull << 20);
        std::ofstream out = bench_support::scratch_stream(path, std::ios::binary);
        std::string chunk;
        std::uint64_t written = 0;
        for (std::size_t n = 0; written < total; ++n) {
            chunk += claude_line(n);
            if (chunk.size() > (1 << 20)) {
                out << chunk;
                written += chunk.size();
                chunk.clear();
            }
        }
        // The stream is closed as the lambda returns, so the last chunk has reached the file
        // before a caller gets the path.
        return path;
    }();
    return file;
}

void BM_FollowAfterOneAppendedLine(benchmark::State& state) {
    const fs::path& path = session_log();
    agent::CliTranscriptFollower follower;
    follower.path = path;
    // Takes in the whole existing log before timing starts, leaving the timed calls only what was
    // appended since. The file outlives one run of this function, so a later run also finds the
    // lines earlier runs added.
    follower.refresh(agent::TranscriptFormat::Claude);
    const std::string line = claude_line(7);
    // O_APPEND puts each write at the current end of the file, so no seek is needed.
    int fd = bench_support::bare_open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    for (auto _ : state) {
        state.PauseTiming();
        // A short write counts as a failure, since it would leave a line without its end. The
        // append happens while timing is paused, so only the refresh is measured.
        if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            state.SkipWithError("appending failed");
        state.ResumeTiming();
        if (!follower.refresh(agent::TranscriptFormat::Claude)) state.SkipWithError("the line was not read");
    }
    ::close(fd);
    state.counters["turns"] = static_cast<double>(follower.transcript.turns.size());
}
BENCHMARK(BM_FollowAfterOneAppendedLine)->UseRealTime();

void BM_BareStatOfTheLog(benchmark::State& state) {
    const fs::path& path = session_log();
    struct stat st {};
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench_support::bare_stat(path, st));
    }
}
BENCHMARK(BM_BareStatOfTheLog)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const char* full = std::getenv("QM_USAGE_BENCH_FULL");
    // A set variable turns the full size on unless its value is exactly "0".
    g_full = full && std::strcmp(full, "0") != 0;
    // --full is taken out because the library would report it as unrecognized. With `bench --full
    // --benchmark_filter=Stat`, rest holds two entries; Initialize consumes the filter and count
    // drops to 1, the program name.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--full") == 0)
            g_full = true;
        else
            rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
