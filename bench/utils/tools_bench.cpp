// The text, time and crypto tools, each against a bare baseline in the same
// run:
// - a regex search of \w+@\w+\.com over 20 MB against a bare pcre2_match
//   loop with the same compiled pattern (goal: at most 1.3 times its time);
// - the unified diff of two 100,000-line files, 1% changed, against
//   `diff -u` on the same files (goal: at most 3 times);
// - the runs of `0 0 30 2 *` (1830 days searched) against 1830 bare day
//   steps in a zone (goal: at most 5 times);
// - the five digests of a 400 MB file against `sha256sum` (at most 2 times);
// - Base64 of 20 MB against `base64 -w0` (at most 2 times);
// - 10,000 UUID v7 against 10,000 getrandom calls of 10 bytes (at most 1.5
//   times);
// - a version-40 QR picture against the encoding alone (at most 10 times).

#define PCRE2_CODE_UNIT_WIDTH 8
#include <benchmark/benchmark.h>
#include <pcre2.h>
#include <qrencode.h>
#include <sys/random.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <date/tz.h>

#include "base/base64.h"
#include "scratch_files.h"
#include "utils/cert_qr.h"
#include "utils/cron.h"
#include "utils/hash.h"
#include "utils/regex.h"
#include "utils/secrets.h"
#include "utils/text.h"

namespace {

namespace fs = std::filesystem;

// About 20 MB of words from a generator with a fixed seed, so both searches walk the same text in
// each run. It is built once, on the first call.
const std::string& mail_text() {
    static const std::string text = [] {
        std::mt19937 random(11);
        // Under a thousand addresses, so that the search walks the whole text.
        const char* const words[] = {"hello", "write", "to", "bob@test.org", "lorem", "ipsum", "x@y"};
        std::string out;
        while (out.size() < 20'000'000) {
            out += random() % 4000 == 0 ? "ann@example.com" : words[random() % std::size(words)];
            out += random() % 9 == 0 ? '\n' : ' ';
        }
        return out;
    }();
    return text;
}

constexpr std::string_view mail_pattern = R"(\w+@\w+\.com)";

void BM_RegexSearch(benchmark::State& state) {
    // Compiled before the loop, so only the search is timed. The bare loop below does the same.
    auto regex = utils::compile_regex(mail_pattern, {});
    const std::string& text = mail_text();
    for (auto _ : state) benchmark::DoNotOptimize(utils::find_regex_matches(*regex, text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RegexSearch)->Unit(benchmark::kMillisecond);

void BM_BarePcre2Loop(benchmark::State& state) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // The pattern is passed with its length, so it needs no zero byte at its end.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(mail_pattern.data()), mail_pattern.size(),
                                     PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    // Sized from the pattern. It has no groups, so there is one pair of offsets, for the whole
    // match.
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    const std::string& text = mail_text();
    for (auto _ : state) {
        std::size_t at = 0;
        std::size_t found = 0;
        // A match gives a positive count, and no match gives a negative code, which ends the loop.
        // The whole text is passed each time with a start offset instead of a shortened text, so
        // the offsets count from its beginning.
        while (pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), at, 0, data, nullptr) > 0) {
            const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
            at = ovector[1] > ovector[0] ? ovector[1] : ovector[1] + 1;
            ++found;
        }
        benchmark::DoNotOptimize(found);
    }
    pcre2_match_data_free(data);
    pcre2_code_free(code);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BarePcre2Loop)->Unit(benchmark::kMillisecond);

// Keeps the two texts in memory for the library's diff and names the folder with the same texts as
// files for the diff program.
struct DiffFiles {
    std::string before;
    std::string after;
    fs::path folder;
};
const DiffFiles& diff_files() {
    static const DiffFiles files = [] {
        DiffFiles out;
        std::mt19937 random(5);
        for (int i = 0; i < 100'000; ++i) {
            const std::string line = "line " + std::to_string(i) + " of the text with some words\n";
            out.before += line;
            // About one line in a hundred gets a word in front. No line is added or left out, so
            // both texts have 100,000 lines and the changes are spread over the whole length.
            out.after += random() % 100 == 0 ? "changed " + line : line;
        }
        out.folder = fs::temp_directory_path() / "qm-utils-bench-diff";
        // The folder has to exist before the two streams open files in it.
        bench_support::scratch_folders(out.folder);
        bench_support::scratch_stream(out.folder / "before", std::ios::binary) << out.before;
        bench_support::scratch_stream(out.folder / "after", std::ios::binary) << out.after;
        return out;
    }();
    return files;
}

void BM_UnifiedDiff(benchmark::State& state) {
    const DiffFiles& files = diff_files();
    for (auto _ : state) benchmark::DoNotOptimize(utils::unified_diff(files.before, files.after, 3, false));
}
BENCHMARK(BM_UnifiedDiff)->Unit(benchmark::kMillisecond);

void BM_DiffProgram(benchmark::State& state) {
    const DiffFiles& files = diff_files();
    // The quotes keep a temporary folder with spaces in its path as one argument. The output is
    // thrown away, but starting the shell and diff and reading both files is within the time.
    const std::string command =
        "diff -u '" + (files.folder / "before").string() + "' '" + (files.folder / "after").string() + "' > /dev/null";
    for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
}
BENCHMARK(BM_DiffProgram)->Unit(benchmark::kMillisecond);

void BM_CronNeverFires(benchmark::State& state) {
    // The schedule asks for midnight on 30 February, a day that doesn't exist. No run is ever
    // found, so each call searches all the way to its limit, which is the slowest case.
    auto schedule = utils::cron_schedule("0 0 30 2 *");
    const date::time_zone* zone = date::locate_zone("Europe/Berlin");
    for (auto _ : state) benchmark::DoNotOptimize(utils::cron_runs_after(*schedule, 10, zone, 1'798'761'600));
}
BENCHMARK(BM_CronNeverFires)->Unit(benchmark::kMicrosecond);

void BM_BareDaySteps(benchmark::State& state) {
    const date::time_zone* zone = date::locate_zone("Europe/Berlin");
    for (auto _ : state) {
        // The instant is a midnight in UTC, which is 01:00 in Berlin in winter. Flooring drops
        // that hour and leaves the local day to start from.
        auto day = date::floor<date::days>(zone->to_local(date::sys_seconds{std::chrono::seconds{1'798'761'600}}));
        std::int64_t sum = 0;
        for (int i = 0; i < 1830; ++i) {
            day += date::days{1};
            // Turning the day count into year, month and day is the work being measured. Summing
            // the days of the month gives it a result that is used, so that the compiler can't
            // drop it.
            const date::year_month_day civil{day};
            sum += static_cast<unsigned>(civil.day());
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_BareDaySteps)->Unit(benchmark::kMicrosecond);

const fs::path& big_file() {
    static const fs::path path = [] {
        const fs::path file = fs::temp_directory_path() / "qm-utils-bench-400mb";
        // The file is kept between runs of the program and written again only if it is missing or
        // has another size, for example after a run that was stopped while writing it.
        if (!bench_support::scratch_exists(file) || bench_support::scratch_size(file) != 400'000'000) {
            std::ofstream out = bench_support::scratch_stream(file, std::ios::binary);
            std::string block(1 << 20, '\0');
            std::mt19937 random(3);
            for (char& c : block) c = static_cast<char>(random());
            // Repeats one random block of 1 MiB, which is quicker than making 400 MB of random
            // bytes. After 381 whole blocks, 399,507,456 bytes, std::min cuts the last write to
            // the 492,544 that are left, so the size is exactly the one checked above.
            for (std::size_t written = 0; written < 400'000'000; written += block.size())
                out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), 400'000'000 - written)));
        }
        return file;
    }();
    return path;
}

void BM_HashFile(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(utils::hash_file(big_file()));
}
BENCHMARK(BM_HashFile)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Sha256sum(benchmark::State& state) {
    const std::string command = "sha256sum '" + big_file().string() + "' > /dev/null";
    for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
}
BENCHMARK(BM_Sha256sum)->Unit(benchmark::kMillisecond)->Iterations(2);

// Writes the file anew in each run of the program, with the same bytes because of the fixed seed.
// The stream closes when the lambda returns, so the file is complete before a caller gets its
// path.
const fs::path& base64_input() {
    static const fs::path path = [] {
        const fs::path file = fs::temp_directory_path() / "qm-utils-bench-20mb";
        std::ofstream out = bench_support::scratch_stream(file, std::ios::binary);
        std::mt19937 random(9);
        std::string bytes(20'000'000, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        out << bytes;
        return file;
    }();
    return path;
}

void BM_Base64Encode(benchmark::State& state) {
    std::ifstream in = bench_support::scratch_input(base64_input(), std::ios::binary);
    // The bytes are read into memory before the loop, so only the encoding is timed. The program
    // below reads the file itself, in each iteration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto _ : state) benchmark::DoNotOptimize(base::base64_encode(bytes));
}
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond);

void BM_Base64Program(benchmark::State& state) {
    // With -w0 the program writes one long line. By default it would put in a line break after
    // every 76 characters.
    const std::string command = "base64 -w0 '" + base64_input().string() + "' > /dev/null";
    for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
}
BENCHMARK(BM_Base64Program)->Unit(benchmark::kMillisecond);

void BM_UuidV7(benchmark::State& state) {
    // One iteration makes 10,000 ids, so the time shown is for the whole batch, as it is for the
    // bare calls below.
    for (auto _ : state)
        for (int i = 0; i < 10'000; ++i) benchmark::DoNotOptimize(utils::make_id(utils::IdKind::UuidV7));
}
BENCHMARK(BM_UuidV7)->Unit(benchmark::kMillisecond);

void BM_BareGetrandom(benchmark::State& state) {
    for (auto _ : state) {
        // A version 7 UUID has 74 random bits besides its time, version and variant, and 10 bytes
        // are the fewest that hold them.
        unsigned char buffer[10];
        for (int i = 0; i < 10'000; ++i) benchmark::DoNotOptimize(getrandom(buffer, sizeof buffer, 0));
    }
}
BENCHMARK(BM_BareGetrandom)->Unit(benchmark::kMillisecond);

// Lower-case letters need the byte mode of a QR code. At the lowest correction level version 39
// holds 2,809 bytes and version 40 holds 2,953, so 2,900 is long enough to need version 40 and
// still fits.
const std::string version_40_text(2900, 'a');

void BM_QrPicture(benchmark::State& state) {
    for (auto _ : state) {
        // Encoding and drawing are both timed, so the difference from the bare benchmark is mostly
        // the cost of making the PNG.
        auto matrix = utils::encode_qr(version_40_text, utils::QrLevel::Low);
        benchmark::DoNotOptimize(utils::qr_png(*matrix, utils::qr_save_scale));
    }
}
BENCHMARK(BM_QrPicture)->Unit(benchmark::kMillisecond);

void BM_BareQrEncode(benchmark::State& state) {
    for (auto _ : state) {
        // Version 0 lets the library choose the smallest version that holds the text. The last
        // argument keeps the case of the letters.
        QRcode* code = QRcode_encodeString(version_40_text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
        benchmark::DoNotOptimize(code);
        // The caller owns the code that the library returns, so it is freed in each iteration, and
        // memory doesn't grow with their number.
        QRcode_free(code);
    }
}
BENCHMARK(BM_BareQrEncode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
