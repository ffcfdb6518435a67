// The file previews' readers beside the bare work on the same input:
// reading a 100 MB coloured log into styled lines against splitting it at
// its line feeds with memchr; listing a 100,000-entry ZIP against
// `bsdtar -tf` of it; drawing a PDF page through the preview's document
// against a bare QPdfDocument::render of the same page and size, and four
// pages drawn at once against one after another (the renderer holds one
// lock for all documents).

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>

#include <benchmark/benchmark.h>

#include "bare_text.h"
#include "bench_timing.h"
#include "documents/viewers/archive_listing.h"
#include "documents/viewers/pdf_document.h"
#include "preview/ansi.h"
#include "qt_bench_main.h"

namespace {

namespace fs = std::filesystem;
using bench_support::seconds_of;

struct Folder {
    fs::path path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "qm-previews-bench-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string coloured_log(std::size_t size) {
    std::string text;
    text.reserve(size + 256);
    for (int i = 0; text.size() < size; ++i) {
        text += "2026-12-28T09:00:00Z \x1b[32mINFO\x1b[0m request ";
        text += std::to_string(i);
        text += " served in \x1b[1;33m";
        text += std::to_string(i % 997);
        text += " ms\x1b[0m from cache shard " + std::to_string(i % 16) + "\n";
    }
    return text;
}

void BM_ansi_text_of_100_mb_vs_memchr_split(benchmark::State& state) {
    const std::string text = coloured_log(100'000'000);
    for (auto _ : state) {
        // The lines are kept, as the log view keeps them: their freeing is
        // not part of the reading.
        preview::AnsiText kept;
        const double ours = seconds_of([&] { kept = preview::ansi_text(text); }, 1);
        benchmark::DoNotOptimize(kept);
        const double bare = seconds_of(
            [&] {
                std::size_t lines = 0;
                const char* at = text.data();
                const char* end = at + text.size();
                while (at < end) {
                    const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
                    if (!found) break;
                    at = static_cast<const char*>(found) + 1;
                    ++lines;
                }
                benchmark::DoNotOptimize(lines);
            },
            3);
        state.counters["ours_mb_s"] = 100 / ours;
        state.counters["bare_mb_s"] = 100 / bare;
        state.counters["throughput_ratio"] = bare / ours;
    }
}
BENCHMARK(BM_ansi_text_of_100_mb_vs_memchr_split)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_zip_listing_of_100000_entries_vs_bsdtar(benchmark::State& state) {
    Folder folder;
    const fs::path zip = folder.path / "many.zip";
    const std::string make =
        "python3 -c \"import zipfile\nwith zipfile.ZipFile('" + zip.string() +
        "', 'w') as z:\n    for i in range(100000): z.writestr('dir/entry-%06d.txt' % i, b'x')\n\"";
    if (std::system(make.c_str()) != 0) {
        state.SkipWithError("python3 could not write the ZIP");
        return;
    }
    for (auto _ : state) {
        const double ours = seconds_of([&] { benchmark::DoNotOptimize(documents::list_archive(zip)); }, 3);
        const std::string bsdtar = "bsdtar -tf " + zip.string() + " > /dev/null";
        const double bare = seconds_of([&] { benchmark::DoNotOptimize(std::system(bsdtar.c_str())); }, 3);
        state.counters["ours_ms"] = ours * 1000;
        state.counters["bsdtar_ms"] = bare * 1000;
        state.counters["ratio"] = ours / bare;
    }
}
BENCHMARK(BM_zip_listing_of_100000_entries_vs_bsdtar)->Iterations(1)->Unit(benchmark::kMillisecond);

fs::path write_pdf(const fs::path& path, int pages) {
    QPdfWriter writer(QString::fromStdString(path.string()));
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    for (int p = 0; p < pages; ++p) {
        if (p > 0) writer.newPage();
        for (int i = 0; i < 60; ++i) {
            painter.setPen(QColor(20 * (i % 12), 90, 200));
            bench_support::bare_draw_text(painter, QPointF(200, 200 + i * 150),
                                          QStringLiteral("Line %1 of page %2, with some words to draw").arg(i).arg(p));
            painter.drawRect(100 + i * 20, 100 + i * 40, 800, 300);
        }
    }
    painter.end();
    return path;
}

void BM_pdf_page_vs_bare_render(benchmark::State& state) {
    Folder folder;
    const fs::path file = write_pdf(folder.path / "pages.pdf", 4);
    auto opened = documents::open_pdf(file);
    if (!opened) {
        state.SkipWithError(opened.error().with_causes().c_str());
        return;
    }
    QPdfDocument bare_document;
    bare_document.load(QString::fromStdString(file.string()));
    constexpr float scale = 1.5f;
    const QSizeF points = bare_document.pagePointSize(0);
    const QSize pixels(static_cast<int>(std::lround(points.width() * scale)),
                       static_cast<int>(std::lround(points.height() * scale)));
    for (auto _ : state) {
        // The renderer's first page in a process sets up its caches: each
        // side draws once untimed, then they take turns, so that neither
        // meets a quieter or busier machine alone.
        benchmark::DoNotOptimize(opened->document->render_page(0, scale));
        benchmark::DoNotOptimize(bare_document.render(0, pixels));
        double ours = 0;
        double bare = 0;
        for (int turn = 0; turn < 10; ++turn) {
            ours += seconds_of([&] { benchmark::DoNotOptimize(opened->document->render_page(0, scale)); }, 1) / 10;
            bare += seconds_of([&] { benchmark::DoNotOptimize(bare_document.render(0, pixels)); }, 1) / 10;
        }
        // Four pages on four threads over the one document, against the
        // same four one after another.
        const double serial = seconds_of(
            [&] {
                for (int p = 0; p < 4; ++p) benchmark::DoNotOptimize(opened->document->render_page(p, scale));
            },
            3);
        const double parallel = seconds_of(
            [&] {
                std::vector<std::thread> threads;
                for (int p = 0; p < 4; ++p)
                    threads.emplace_back([&, p] { benchmark::DoNotOptimize(opened->document->render_page(p, scale)); });
                for (auto& t : threads) t.join();
            },
            3);
        state.counters["ours_ms"] = ours * 1000;
        state.counters["bare_ms"] = bare * 1000;
        state.counters["ratio"] = ours / bare;
        state.counters["four_serial_ms"] = serial * 1000;
        state.counters["four_parallel_ms"] = parallel * 1000;
    }
}
BENCHMARK(BM_pdf_page_vs_bare_render)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
