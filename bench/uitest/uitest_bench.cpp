// The UI tests' readers and the suite runner beside the bare loops on the
// same input: a 200-step test file against parsing its JSON alone (at most
// 2x), 50,000 lines of cargo test output against splitting them into lines
// into texts (at most 3x), and 50 MB of output through the runner against reading the
// same pipe into a buffer (at most 1.3x).

#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/json.h"
#include "base/text.h"
#include "platform/process.h"
#include "uitest/suite_read.h"
#include "uitest/suite_run.h"
#include "uitest/test_case.h"

namespace {

using namespace uitest;

// Builds a test of 200 steps, 50 of each of four kinds, and writes it out with test_case_text, so
// that the reader gets the very form the program itself writes. Most texts carry their index, so
// the steps differ from each other.
std::string test_file_text() {
    TestCase test{"Checkout", "pays with a card", Target::web("http://localhost:3000"), {}, {}};
    for (int i = 0; i < 200; ++i) {
        switch (i % 4) {
            case 0:
                test.steps.push_back(steps::Click{Element{"button", fmt::format("Item {}", i), {}, 1, {}}});
                break;
            case 1:
                test.steps.push_back(steps::Type{fmt::format("text {}", i), Element{{}, {}, {}, {}, "#q"}, true});
                break;
            case 2:
                // Only even i come here, so x runs in whole numbers from 12.5 * 2 = 25 up to 12.5
                // * 198 = 2475.
                test.steps.push_back(steps::ClickAt{12.5 * i, 40});
                break;
            default:
                test.steps.push_back(steps::ExpectLook{fmt::format("look-{}", i), {{0, 0, 10, 10}}});
        }
    }
    return test_case_text(test);
}

// The text is made once before the loop. The baseline below builds the same text, so the
// difference between the two is the work of turning parsed JSON into steps.
void BM_ReadTestFile(benchmark::State& state) {
    const std::string text = test_file_text();
    for (auto _ : state) benchmark::DoNotOptimize(parse_test_case(text));
}
BENCHMARK(BM_ReadTestFile);

void BM_ParseJsonOfTestFile(benchmark::State& state) {
    const std::string text = test_file_text();
    for (auto _ : state) benchmark::DoNotOptimize(base::parse_json(text));
}
BENCHMARK(BM_ParseJsonOfTestFile);

// Makes output in the form of cargo test: 3 opening lines, 43,000 result lines, 3 lines around the
// heading and 1,000 failure sections of 7 lines, blank line included. That is 50,006 lines. Every
// hundredth case fails, which makes 430 result lines with FAILED.
std::string cargo_output() {
    std::string out = "     Running unittests src/lib.rs (target/debug/deps/shop-1a2b3c)\n\nrunning 43000 tests\n";
    for (int i = 0; i < 43000; ++i)
        out += fmt::format("test cart::case_{} ... {}\n", i, i % 100 == 0 ? "FAILED" : "ok");
    out += "\nfailures:\n\n";
    for (int i = 0; i < 1000; ++i)
        out += fmt::format(
            "---- cart::case_{0} stdout ----\nthread 'cart::case_{0}' panicked at src/lib.rs:{0}:5:\n"
            "assertion failed\nleft: 1\nright: 2\nnote: run with backtrace\n\n",
            i * 100);
    return out;
}

void BM_ReadCargoOutput(benchmark::State& state) {
    const std::string text = cargo_output();
    for (auto _ : state) benchmark::DoNotOptimize(read_cargo_test(text));
    // Counted after the loop, so that the extra splitting adds nothing to the measured time.
    state.counters["lines"] = static_cast<double>(base::split_lines(text).size());
}
BENCHMARK(BM_ReadCargoOutput)->Unit(benchmark::kMillisecond);

// The bare loop keeps each line as a text of its own, as the cases keep
// their names.
void BM_SplitCargoOutputIntoLines(benchmark::State& state) {
    const std::string text = cargo_output();
    for (auto _ : state) {
        std::vector<std::string> lines;
        // split_lines gives views, so emplace_back makes an owned copy of each one.
        for (std::string_view line : base::split_lines(text)) lines.emplace_back(line);
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_SplitCargoOutputIntoLines)->Unit(benchmark::kMillisecond);

// `yes` prints "y" and a line feed without end, and head stops after 50,000,000 bytes, which are
// 25,000,000 lines. When head leaves, the broken pipe ends `yes`. Both benchmarks below run this
// same text.
constexpr const char* kYes = "yes | head -c 50000000";

void BM_SuiteRunOf50MB(benchmark::State& state) {
    const Suite suite{"yes", "yes", kYes, std::filesystem::temp_directory_path(), false, SuiteKind::Other};
    // The process id in the name keeps two programs running at the same time out of each other's
    // results.
    const auto results = std::filesystem::temp_directory_path() / fmt::format("qm-uitest-bench-{}", ::getpid());
    for (auto _ : state) {
        // Each run gets a handle of its own, so that no state of a finished run reaches the next
        // one.
        SuiteRunHandle handle;
        benchmark::DoNotOptimize(run_suite(suite, {}, std::nullopt, results, handle));
    }
    // With an error code, remove_all reports a failure there instead of throwing out of the
    // benchmark.
    std::error_code ec;
    std::filesystem::remove_all(results, ec);
}
BENCHMARK(BM_SuiteRunOf50MB)->Unit(benchmark::kMillisecond);

void BM_ReadPipeOf50MB(benchmark::State& state) {
    for (auto _ : state) {
        // The command goes through /bin/sh because it contains a pipe, which only a shell
        // understands. Starting the shell is part of the measured time.
        platform::ProcessSpec spec{.program = "/bin/sh", .arguments = {"-c", kYes}};
        spec.environment = platform::current_environment();
        auto child = platform::ChildProcess::spawn(spec);
        std::string all;
        std::array<char, 16384> buffer;
        auto pipe = child->take_stdout();
        // Reads until an error or until zero bytes, which mark the end of the output. The pipe has
        // to be drained before the wait below: a child blocked on a full pipe would not exit, and
        // the wait would not return.
        while (true) {
            auto read = pipe->read_some(buffer);
            if (!read || *read == 0) break;
            all.append(buffer.data(), *read);
        }
        benchmark::DoNotOptimize(all);
        (void)child->wait();
    }
}
BENCHMARK(BM_ReadPipeOf50MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
