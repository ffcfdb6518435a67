// A document's load and save beside the bare system calls on the same file
// system: loading 4 MiB against one read() into a buffer of its size,
// saving 4 MiB against one write() and fsync(), the bytes a 100 MB file
// costs before it is handed to the large-file viewer, and the unsaved test
// of a keystroke against a length compare and a memcmp.

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_timing.h"
#include "documents/disk.h"
#include "scratch_files.h"

namespace {

namespace fs = std::filesystem;
using bench_support::seconds_of;

// Holds the scratch directory for one benchmark. Each benchmark declares it before anything that
// uses the path, so it is destroyed last.
struct Folder {
    fs::path path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "qm-documents-bench-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so it needs a writable string and
        // not a constant.
        path = ::mkdtemp(pattern.data());
    }
    ~Folder() {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string text_of(std::size_t size) {
    std::string text;
    text.reserve(size);
    // Appends whole numbered lines until the size is reached, and the resize then cuts the excess,
    // so the last line may end midway. For a size of 30, two lines of 26 bytes make 52, cut to 30.
    for (int i = 0; text.size() < size; ++i) text += "let value_" + std::to_string(i) + " = compute(" + "x);\n";
    text.resize(size);
    return text;
}

// Bytes this process has read so far (the kernel's count).
std::uint64_t bytes_read() {
    std::ifstream io = bench_support::scratch_input("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    // The file is made of name and number pairs. rchar counts what read calls returned, page cache
    // included, so cached reads show up too. Without that key the result is 0.
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

void BM_load_4_mib_vs_read(benchmark::State& state) {
    Folder folder;
    const fs::path file = folder.path / "four.txt";
    bench_support::scratch_stream(file, std::ios::binary) << text_of(documents::text_limit);
    for (auto _ : state) {
        const double ours = seconds_of([&] { benchmark::DoNotOptimize(documents::load_file(file)); }, 20);
        const double bare = seconds_of(
            [&] {
                int fd = bench_support::bare_open(file, O_RDONLY | O_CLOEXEC);
                // Allocating and zeroing the buffer falls inside the timed part, so the bare
                // figure pays for its memory as well.
                std::string buffer(documents::text_limit, '\0');
                benchmark::DoNotOptimize(::read(fd, buffer.data(), buffer.size()));
                ::close(fd);
            },
            20);
        state.counters["ours_ms"] = ours * 1000;
        state.counters["bare_ms"] = bare * 1000;
        state.counters["ratio"] = ours / bare;
    }
}
// One iteration is enough because seconds_of repeats the work, and each pass of the loop
// overwrites the counters.
BENCHMARK(BM_load_4_mib_vs_read)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_open_100_mb_reads_at_most_8_kib(benchmark::State& state) {
    Folder folder;
    const fs::path file = folder.path / "large.log";
    {
        // The inner block closes the stream, so the text has reached the file before it is resized
        // and loaded.
        std::ofstream out = bench_support::scratch_stream(file, std::ios::binary);
        out << text_of(1 << 20);
    }
    // Growing the file fills the rest with zeros without writing them.
    fs::resize_file(file, 100'000'000);
    for (auto _ : state) {
        // What reading the counter itself costs, taken off the figure.
        const std::uint64_t first = bytes_read();
        const std::uint64_t counter = bytes_read() - first;
        const std::uint64_t before = bytes_read();
        auto outcome = documents::load_file(file);
        // If one counter read costs 100 bytes and before is 5200, a load of 8192 bytes makes the
        // next reading 13492; less 5200 and 100, that leaves 8192.
        const std::uint64_t read = bytes_read() - before - counter;
        benchmark::DoNotOptimize(outcome);
        state.counters["bytes_read"] = static_cast<double>(read);
        state.counters["too_large"] = std::holds_alternative<documents::load::TooLarge>(outcome) ? 1 : 0;
    }
}
BENCHMARK(BM_open_100_mb_reads_at_most_8_kib)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_save_4_mib_vs_write_fsync(benchmark::State& state) {
    Folder folder;
    const fs::path file = folder.path / "saved.txt";
    const std::string text = text_of(documents::text_limit);
    // The file must exist before the loop, since the bare open below passes no O_CREAT.
    bench_support::scratch_stream(file, std::ios::binary) << text;
    const editor::Rope rope(text);
    for (auto _ : state) {
        const double ours = seconds_of(
            [&] {
                documents::SaveRequest request{.path = file,
                                               .within = platform::Unconfined{file},
                                               .text = rope,
                                               .stamp = documents::stamp_of(file)};
                benchmark::DoNotOptimize(documents::save_file(request));
            },
            10);
        const double bare = seconds_of(
            [&] {
                int fd = bench_support::bare_open(file, O_WRONLY | O_TRUNC | O_CLOEXEC);
                benchmark::DoNotOptimize(::write(fd, text.data(), text.size()));
                ::fsync(fd);
                ::close(fd);
            },
            10);
        state.counters["ours_ms"] = ours * 1000;
        state.counters["bare_ms"] = bare * 1000;
        state.counters["ratio"] = ours / bare;
    }
}
BENCHMARK(BM_save_4_mib_vs_write_fsync)->Iterations(1)->Unit(benchmark::kMillisecond);

// The unsaved test a document runs on every keystroke: ropes of different
// lengths cost a compare of sizes; equal lengths compare the bytes.
void BM_unsaved_test_vs_memcmp(benchmark::State& state) {
    const std::string text = text_of(documents::text_limit);
    const editor::Rope saved(text);
    editor::Rope typed = saved;
    typed.insert(text.size() / 2, "x");
    editor::Rope same = saved;
    // Puts the same byte back, so the edited rope still equals the saved one and the comparison
    // finds no difference to stop at.
    same.replace(10, 11, text.substr(10, 1));
    // A second buffer, so that memcmp gets two different addresses.
    const std::string copy = text;
    for (auto _ : state) {
        // The sizes differ by one, so && stops before the ropes are compared.
        const double longer =
            seconds_of([&] { benchmark::DoNotOptimize(typed.size() == saved.size() && typed == saved); }, 100000);
        const double equal =
            seconds_of([&] { benchmark::DoNotOptimize(same.size() == saved.size() && same == saved); }, 50);
        const double bare =
            seconds_of([&] { benchmark::DoNotOptimize(std::memcmp(copy.data(), text.data(), text.size()) == 0); }, 50);
        state.counters["length_differs_ns"] = longer * 1e9;
        state.counters["equal_length_ms"] = equal * 1000;
        state.counters["memcmp_ms"] = bare * 1000;
        state.counters["ratio"] = equal / bare;
    }
}
BENCHMARK(BM_unsaved_test_vs_memcmp)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
