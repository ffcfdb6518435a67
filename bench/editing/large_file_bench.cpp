// The large-file line index and search beside the bare tools on the same
// file in the page cache: `wc -l` for counting lines, `grep -F -c` for
// searching, and a jump to a line of a 10 GB sparse file. The index's first
// pass, over a file just dropped from the page cache (posix_fadvise
// DONTNEED after a sync), is reported apart from the later ones, beside a
// first pass of `wc -l`, and once for each of a few read sizes. The file is
// 1 GiB of 100-byte lines (QM_BENCH_LARGE_MIB changes its size) and is
// removed at the end.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench_timing.h"
#include "editing/large/file_reads.h"
#include "editing/large/line_index.h"
#include "editing/large/search.h"
#include "scratch_files.h"

namespace {

namespace fs = std::filesystem;
using bench_support::seconds_of;

struct LargeFile {
    fs::path dir;
    fs::path file;
    int fd = -1;
    std::uint64_t size = 0;

    LargeFile() {
        std::string pattern = (fs::temp_directory_path() / "qm-editing-bench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        file = dir / "large.txt";
        const char* mib = std::getenv("QM_BENCH_LARGE_MIB");
        const std::uint64_t target = (mib ? std::strtoull(mib, nullptr, 10) : 1024) << 20;
        std::string block;
        for (int i = 0; block.size() < (8 << 20); ++i) {
            block += fmt::format(
                "{:08} the quick brown fox jumps over the lazy dog; Lorem ipsum dolor sit amet {:012}\n", i, i * 7919);
        }
        std::ofstream out = bench_support::scratch_stream(file, std::ios::binary);
        for (std::uint64_t written = 0; written < target; written += block.size()) out << block;
        out.close();
        size = bench_support::scratch_size(file);
        fd = bench_support::bare_open(file, O_RDONLY | O_CLOEXEC);
        // Into the page cache before anything is measured.
        shell("cat '{}' > /dev/null");
    }
    ~LargeFile() {
        ::close(fd);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The next read of the file comes from the disk, as on its first open.
    void drop_from_page_cache() const {
        if (::fdatasync(fd) != 0 || ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) std::abort();
    }
    void shell(const std::string& command) const {
        const std::string full = fmt::format(fmt::runtime(command), file.string());
        if (std::system(full.c_str()) != 0) std::abort();
    }
};

LargeFile& large() {
    static LargeFile instance;
    return instance;
}

void report(benchmark::State& state, double ours, double bare) {
    state.counters["ours_s"] = ours;
    state.counters["bare_s"] = bare;
    state.counters["ratio"] = ours / bare;
}

void BM_line_index_vs_wc_l(benchmark::State& state) {
    LargeFile& f = large();
    const auto index_file = [&] {
        editing::large::LineIndex index;
        const std::atomic<bool> stop{false};
        benchmark::DoNotOptimize(editing::large::build_index(f.fd, index, stop, f.size));
    };
    const auto wc_l = [&] { f.shell("wc -l '{}' > /dev/null"); };
    for (auto _ : state) {
        // The first pass reads the disk; the later ones the page cache.
        f.drop_from_page_cache();
        const double first = seconds_of(index_file, 1);
        f.drop_from_page_cache();
        const double first_bare = seconds_of(wc_l, 1);
        const double ours = seconds_of(index_file, 3);
        const double bare = seconds_of(wc_l, 3);
        report(state, ours, bare);
        state.counters["first_s"] = first;
        state.counters["first_bare_s"] = first_bare;
        state.counters["first_ratio"] = first / first_bare;
    }
}
BENCHMARK(BM_line_index_vs_wc_l)->Iterations(1)->Unit(benchmark::kMillisecond);

// The index's loop with reads of the given size, on a file just dropped from
// the page cache, on a fresh copy (in the page cache as just written), and
// then in the cache: how the build's read size was chosen.
void BM_first_pass_by_read_size(benchmark::State& state) {
    LargeFile& f = large();
    const auto index_file = [&](int fd) {
        std::string buffer(static_cast<std::size_t>(state.range(0)), '\0');
        editing::large::LineIndex index;
        for (std::uint64_t at = 0; at < f.size;) {
            auto read = editing::large::read_at(fd, buffer.data(), buffer.size(), at);
            if (!read || *read == 0) std::abort();
            index.apply(at, std::string_view(buffer.data(), *read));
            at += *read;
        }
        benchmark::DoNotOptimize(index.line_count());
    };
    for (auto _ : state) {
        f.drop_from_page_cache();
        state.counters["first_s"] = seconds_of([&] { index_file(f.fd); }, 1);
        const fs::path copy = f.dir / "fresh.txt";
        fs::copy_file(f.file, copy, fs::copy_options::overwrite_existing);
        const int fresh = bench_support::bare_open(copy, O_RDONLY | O_CLOEXEC);
        state.counters["fresh_s"] = seconds_of([&] { index_file(fresh); }, 1);
        ::close(fresh);
        fs::remove(copy);
        state.counters["cached_s"] = seconds_of([&] { index_file(f.fd); }, 3);
    }
}
BENCHMARK(BM_first_pass_by_read_size)
    ->Arg(16 << 10)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A text that the file does not hold, so that both read all of it.
void BM_find_forward_vs_grep(benchmark::State& state) {
    LargeFile& f = large();
    const bool ignore_case = state.range(0) != 0;
    const auto query = *editing::large::FindQuery::create(ignore_case ? "no such needle" : "No such needle");
    for (auto _ : state) {
        const std::atomic<bool> cancel{false};
        const double ours = seconds_of(
            [&] { benchmark::DoNotOptimize(editing::large::find_forward(f.fd, f.size, query, 0, cancel)); }, 3);
        const double bare = seconds_of([&] { f.shell("grep -F -c 'No such needle' '{}' > /dev/null || true"); }, 3);
        report(state, ours, bare);
    }
}
BENCHMARK(BM_find_forward_vs_grep)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// A 10 GB sparse file with a short line every MiB (the rest zeros, which
// take no disk): after indexing, reading one random line from its nearest
// checkpoint.
void BM_jump_to_random_line_of_sparse_10_gb(benchmark::State& state) {
    std::string pattern = (fs::temp_directory_path() / "qm-editing-sparse-XXXXXX").string();
    const fs::path dir = ::mkdtemp(pattern.data());
    const fs::path file = dir / "sparse.bin";
    constexpr std::uint64_t size = 10'000'000'000ULL;
    {
        const int fd = bench_support::bare_open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) std::abort();
        for (std::uint64_t at = 1 << 20; at < size; at += 1 << 20) {
            if (::pwrite(fd, "line\n", 5, static_cast<off_t>(at)) != 5) std::abort();
        }
        ::close(fd);
    }
    const int fd = bench_support::bare_open(file, O_RDONLY | O_CLOEXEC);
    editing::large::LineIndex index;
    const std::atomic<bool> stop{false};
    const double indexing =
        seconds_of([&] { benchmark::DoNotOptimize(editing::large::build_index(fd, index, stop, size)); }, 1);
    const std::uint64_t total = index.line_count();
    std::uint64_t seed = 88172645463325252ULL;
    const auto jump = [&](std::size_t rows) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        const std::uint64_t line = seed % total;
        const auto from = index.checkpoint_for_line(line);
        benchmark::DoNotOptimize(editing::large::read_lines(fd, size, from.line, from.offset, line, rows));
    };
    for (auto _ : state) {
        // The line alone (go to line), and a page of 40 rows of 1 MiB lines.
        state.counters["line_ms"] = seconds_of([&] { jump(1); }, 100) * 1000;
        state.counters["page_ms"] = seconds_of([&] { jump(40); }, 20) * 1000;
        state.counters["indexing_s"] = indexing;
        state.counters["lines"] = static_cast<double>(total);
    }
    ::close(fd);
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_jump_to_random_line_of_sparse_10_gb)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
