/*
 * Times reading a change set of marks, applying it and writing a large edit as JSON, and measures
 * how much memory the edit history takes. Inputs are built before the timed loops. The parse-only
 * and dump-only benchmarks use the same input as the fuller ones, so the gap within a pair is the
 * cost of the work around the bare JSON call. The history benchmark's result is a counter taken
 * from the process's resident memory, not its time.
 */
#include <unistd.h>

#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "base/json.h"
#include "scratch_files.h"
#include "studio/edit/image_changes.h"
#include "studio/history.h"

namespace {

using studio::ImageEdit;

// A change set adding as many marks as a picture takes, of every box kind.
std::string add_marks_text() {
    std::string text = R"({"add":[)";
    for (std::size_t i = 0; i < studio::picture_most_marks; ++i) {
        if (i) text += ",";
        text += R"({"type":"rect","x":)" + std::to_string(i) +
                R"(,"y":20,"width":40,"height":30,"color":"#00ff00","stroke":3,"fill":null})";
    }
    return text + "]}";
}

void BM_AddMarksChangeSet(benchmark::State& state) {
    const std::string text = add_marks_text();
    for (auto _ : state) {
        // A new edit each pass, because the text alone already brings as many marks as a picture
        // takes.
        ImageEdit edit;
        auto labels = studio::apply_image_changes(edit, base::Json::parse(text), 4000, 3000);
        benchmark::DoNotOptimize(labels);
    }
}
BENCHMARK(BM_AddMarksChangeSet);

void BM_ParseAddMarksText(benchmark::State& state) {
    const std::string text = add_marks_text();
    for (auto _ : state) benchmark::DoNotOptimize(base::Json::parse(text));
}
BENCHMARK(BM_ParseAddMarksText);

// Five hundred pen marks of 5000 points each.
ImageEdit long_strokes() {
    ImageEdit edit;
    std::vector<studio::Point> points;
    // x runs from 0 to 2499.5 in half steps while y climbs 0 to 96 and starts over, so point 100
    // is (50, 3).
    for (int i = 0; i < 5000; ++i) points.push_back({static_cast<float>(i) * 0.5f, static_cast<float>(i % 97)});
    for (std::uint32_t id = 1; id <= 500; ++id)
        edit.marks.push_back({id, studio::MarkKind{studio::MarkKind::Pen{studio::SharedPoints(points)}}});
    return edit;
}

std::size_t resident_bytes() {
    std::ifstream statm = bench_support::scratch_input("/proc/self/statm");
    // The first two numbers in statm are total and resident size, both in pages. The first is read
    // only to reach the second.
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The memory 200 slider steps add, as a share of one edit's own bytes.
void BM_HistoryOfSliderSteps(benchmark::State& state) {
    const ImageEdit edit = long_strokes();
    const double edit_bytes = 500.0 * 5000 * sizeof(studio::Point);
    double share = 0;
    for (auto _ : state) {
        const std::size_t before = resident_bytes();
        studio::EditHistory<ImageEdit> history(std::make_shared<runtime::SystemClock>(), edit);
        for (int i = 0; i < 200; ++i) {
            ImageEdit next = history.edit();
            next.adjust.brightness = static_cast<float>(i % 100);
            // The division by 200 below counts on every record staying a step of its own, though
            // all carry the same name.
            history.break_merge();
            history.record("Brightness", std::move(next));
        }
        // Taken while the history is still alive. A step that duplicated all the points would give
        // about 1, and one that shared them a value near 0. Each pass overwrites the last, so the
        // counter shows the final pass.
        share = static_cast<double>(resident_bytes() - before) / 200 / edit_bytes;
        benchmark::DoNotOptimize(history);
    }
    state.counters["added_per_step_over_edit"] = share;
}
BENCHMARK(BM_HistoryOfSliderSteps)->Iterations(3);

void BM_WriteEditJson(benchmark::State& state) {
    const ImageEdit edit = long_strokes();
    for (auto _ : state) benchmark::DoNotOptimize(edit.to_json().dump());
}
BENCHMARK(BM_WriteEditJson);

void BM_BareDumpOfTheSameJson(benchmark::State& state) {
    // Converted once, outside the loop, so only the dump is timed; BM_WriteEditJson pays for
    // to_json on every pass.
    const base::Json value = long_strokes().to_json();
    for (auto _ : state) benchmark::DoNotOptimize(value.dump());
}
BENCHMARK(BM_BareDumpOfTheSameJson);

}  // namespace

BENCHMARK_MAIN();
