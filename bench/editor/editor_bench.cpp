/*
 * Measures a rope against a plain std::string as the text of an editor: random edits of one byte,
 * opening, and the rope's line and UTF-16 conversions. source_text() and edits() build their data
 * once from fixed seeds, so both structures start from the same bytes and take the same edits. The
 * offsets hold only when the whole list is applied in order to a fresh copy of source_text(). The
 * editing benchmarks call edits() before their loops, which keeps the making of the data out of
 * the measured time.
 */
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_timing.h"
#include "editor/rope.h"

namespace {

constexpr std::size_t edit_count = 100000;

// 100,000 lines of code-like text, 4 MiB in all, with a few characters of
// several bytes.
const std::string& source_text() {
    static const std::string text = [] {
        std::string out;
        std::mt19937 random(42);
        const char* words[] = {"let", "value", "=", "compute(", "items,", "42);", "// note", "é", "→", "if", "{", "}"};
        // 4,194,304 / 100,000 rounds down to 41 bytes a line, newline included.
        const std::size_t per_line = (4u << 20) / 100000;
        for (int line = 0; line < 100000; ++line) {
            std::string row(static_cast<std::size_t>(line % 4) * 4, ' ');
            // Words stop once the row has 33 bytes. From 32, the longest word and its space reach
            // 41, so the resize to 40 drops at most that space and cannot cut a character of
            // several bytes.
            while (row.size() + 8 < per_line) {
                row += words[random() % std::size(words)];
                row += ' ';
            }
            row.resize(per_line - 1, ' ');
            out += row;
            out += '\n';
        }
        // The rows come to 4,100,000 bytes; the other 94,304 are a last run of x without a
        // newline.
        out.resize(4u << 20, 'x');
        return out;
    }();
    return text;
}

// The same random edits for both texts: an offset and whether to insert a
// character there or delete the byte after it.
struct SingleEdit {
    std::size_t at;
    bool insert;
};

const std::vector<SingleEdit>& edits() {
    static const std::vector<SingleEdit> list = [] {
        std::vector<SingleEdit> out;
        std::mt19937_64 random(7);
        std::size_t size = source_text().size();
        for (std::size_t k = 0; k < edit_count; ++k) {
            const bool insert = (random() & 1) != 0;
            // An insert may land at the very end, while a delete needs a byte after its offset.
            // For a size of 10 that gives 0 to 10 against 0 to 9.
            const std::size_t at = random() % (insert ? size + 1 : size);
            out.push_back({at, insert});
            // Adding -1 wraps around in std::size_t and so takes one away. The size stays far
            // above 0, as there are only 100,000 edits to 4 MiB.
            size += insert ? 1 : -1;
        }
        return out;
    }();
    return list;
}

// Rope::erase is given the start and end of the range, std::string::erase a start and a count;
// both calls remove one byte.
void edit_rope(editor::Rope& rope) {
    for (const SingleEdit& e : edits()) {
        if (e.insert)
            rope.insert(e.at, "x");
        else
            rope.erase(e.at, e.at + 1);
    }
}

void edit_string(std::string& text) {
    for (const SingleEdit& e : edits()) {
        if (e.insert)
            text.insert(e.at, 1, 'x');
        else
            text.erase(e.at, 1);
    }
}

void BM_RopeRandomEdits(benchmark::State& state) {
    edits();
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass needs an unedited rope, because the offsets were drawn for one. Building it is
        // not timed, but its destruction at the end of the pass is.
        editor::Rope rope(source_text());
        state.ResumeTiming();
        edit_rope(rope);
        benchmark::DoNotOptimize(rope.size());
        state.counters["memory_ratio"] = static_cast<double>(rope.memory_bytes()) / static_cast<double>(rope.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * edit_count));
}
BENCHMARK(BM_RopeRandomEdits)->Unit(benchmark::kMillisecond);

// As above while a reader (the highlighter, the language server) holds the
// version before each edit, so that no chunk can change in place.
void BM_RopeRandomEditsWithSnapshots(benchmark::State& state) {
    edits();
    for (auto _ : state) {
        state.PauseTiming();
        editor::Rope rope(source_text());
        state.ResumeTiming();
        editor::Rope held;
        for (const SingleEdit& e : edits()) {
            // Drops the version held for the previous edit, so one older version at most is held
            // at a time. The assignment is timed along with the edit.
            held = rope;
            if (e.insert)
                rope.insert(e.at, "x");
            else
                rope.erase(e.at, e.at + 1);
        }
        benchmark::DoNotOptimize(rope.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * edit_count));
}
BENCHMARK(BM_RopeRandomEditsWithSnapshots)->Unit(benchmark::kMillisecond);

void BM_StringRandomEdits(benchmark::State& state) {
    edits();
    for (auto _ : state) {
        state.PauseTiming();
        std::string text = source_text();
        state.ResumeTiming();
        edit_string(text);
        benchmark::DoNotOptimize(text.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * edit_count));
}
BENCHMARK(BM_StringRandomEdits)->Unit(benchmark::kMillisecond);

// Both runs side by side: the rope's speed-up over the string, and its memory
// against the text's bytes after the edits.
void BM_EditsRopeAgainstString(benchmark::State& state) {
    // The rope runs first, so without this call its time would include making the list.
    edits();
    for (auto _ : state) {
        double rope_seconds = 0;
        double memory_ratio = 0;
        {
            // The block destroys the rope before the string is copied and timed.
            editor::Rope rope(source_text());
            rope_seconds = bench_support::seconds_of([&] { edit_rope(rope); }, 1);
            memory_ratio = static_cast<double>(rope.memory_bytes()) / static_cast<double>(rope.size());
        }
        std::string text = source_text();
        const double string_seconds = bench_support::seconds_of([&] { edit_string(text); }, 1);
        // Above 1 the rope is faster: 2 s for the string against 0.1 s for the rope gives 20.
        state.counters["speedup"] = string_seconds / rope_seconds;
        state.counters["memory_ratio"] = memory_ratio;
    }
}
BENCHMARK(BM_EditsRopeAgainstString)->Unit(benchmark::kMillisecond)->Iterations(1);

// Opening: the rope made from the whole text, against a copy of its bytes.
void BM_RopeOpen(benchmark::State& state) {
    const std::string& text = source_text();
    for (auto _ : state) {
        editor::Rope rope(text);
        benchmark::DoNotOptimize(rope.line_count());
        state.counters["memory_ratio"] = static_cast<double>(rope.memory_bytes()) / static_cast<double>(rope.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RopeOpen)->Unit(benchmark::kMillisecond);

void BM_StringCopyOpen(benchmark::State& state) {
    const std::string& text = source_text();
    for (auto _ : state) {
        std::string copy = text;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StringCopyOpen)->Unit(benchmark::kMillisecond);

// Where a keystroke looks first: line and UTF-16 conversions at random places.
void BM_RopeConversions(benchmark::State& state) {
    const editor::Rope rope(source_text());
    std::mt19937_64 random(3);
    for (auto _ : state) {
        const std::size_t at = random() % rope.size();
        const editor::Point point = rope.point_of(at);
        // Goes from an offset to its line and UTF-16 column and back, so one iteration times three
        // conversions.
        benchmark::DoNotOptimize(rope.offset_of_utf16(point.line, rope.utf16_column(at)));
    }
}
BENCHMARK(BM_RopeConversions);

}  // namespace

BENCHMARK_MAIN();
