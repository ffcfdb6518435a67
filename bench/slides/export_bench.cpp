// The export beside bare work on the same input: the ZIP writer over a
// 50 MB package against bare raw Deflate of the same parts at the same
// level, and the single web page of a deck with 20 MB of media against a
// bare Base64 encoding of the same files.

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <benchmark/benchmark.h>

#include "base/base64.h"
#include "scratch_files.h"
#include "slides/export/read_file.h"
#include "slides/export/web_page.h"
#include "slides/live_deck.h"
#include "slides/pptx/zip_writer.h"

namespace {

namespace fs = std::filesystem;

// Slide-like XML parts and media that hardly compresses, about 50 MB.
const std::vector<std::pair<std::string, std::string>>& package_parts() {
    // Built on the first call and kept for the life of the program, so the ZIP writer and the bare
    // Deflate are given the very same bytes.
    static const auto parts = [] {
        std::vector<std::pair<std::string, std::string>> made;
        // The fixed seed gives the same sequence on each run, so times from different runs are for
        // the same input.
        std::mt19937 random(7);
        for (int i = 0; i < 20; ++i) {
            std::string xml;
            // A part ends with the first shape that takes it to 1,000,000 bytes or past. 20 such
            // parts make about 20 MB, and the six media parts of 5 MB bring the sum to about 50
            // MB.
            while (xml.size() < 1'000'000)
                xml += "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(random() % 1000) +
                       "\" name=\"Text\"/></p:nvSpPr><a:t>Quarterly results " + std::to_string(random()) +
                       "</a:t></p:sp>";
            made.emplace_back("ppt/slides/slide" + std::to_string(i + 1) + ".xml", std::move(xml));
        }
        for (int i = 0; i < 6; ++i) {
            std::string media(5'000'000, '\0');
            // Only the low byte of each draw is kept. Such noise has next to no repeats, so
            // Deflate leaves it about as long as it was.
            for (char& c : media) c = static_cast<char>(random());
            made.emplace_back("ppt/media/image" + std::to_string(i + 1) + ".png", std::move(media));
        }
        return made;
    }();
    return parts;
}

void ZipWriterPackage(benchmark::State& state) {
    for (auto _ : state) {
        slides::ZipWriter zip;
        for (const auto& [name, bytes] : package_parts()) (void)zip.add(name, bytes);
        benchmark::DoNotOptimize(std::move(zip).finish());
    }
}
BENCHMARK(ZipWriterPackage)->Unit(benchmark::kMillisecond);

void BareDeflatePackage(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& [name, bytes] : package_parts()) {
            z_stream z{};
            // The negative window size asks zlib for a raw stream without its own header and
            // checksum, the form in which ZIP entries hold their data.
            deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
            // deflateBound gives the longest output these settings can produce, so it comes after
            // deflateInit2, and the one Z_FINISH call below has room to end the stream.
            std::string out(deflateBound(&z, uLong(bytes.size())), '\0');
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
            z.avail_in = uInt(bytes.size());
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            deflate(&z, Z_FINISH);
            deflateEnd(&z);
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BareDeflatePackage)->Unit(benchmark::kMillisecond);

// A deck of 20 slides, each showing a 1 MB picture of its own.
struct MediaDeck {
    fs::path root;
    std::vector<fs::path> media;
    MediaDeck() {
        std::string pattern = (fs::temp_directory_path() / "qm-export-bench-XXXXXX").string();
        // mkdtemp writes the chosen letters over the Xs in place, so it needs a buffer it may
        // change.
        root = ::mkdtemp(pattern.data());
        bench_support::scratch_folders(root / "slides");
        bench_support::scratch_folders(root / "media");
        std::mt19937 random(9);
        std::string list;
        for (int i = 0; i < 20; ++i) {
            const std::string n = std::to_string(i);
            std::string bytes(1'000'000, '\0');
            for (char& c : bytes) c = static_cast<char>(random());
            media.push_back(root / ("media/p" + n + ".png"));
            bench_support::scratch_stream(media.back(), std::ios::binary) << bytes;
            bench_support::scratch_stream(root / ("slides/s" + n + ".html"))
                << "<section class=\"slide\"><h2>Slide " << n << "</h2><img src=\"media/p" << n
                << ".png\"></section>\n";
            list += std::string(list.empty() ? "" : ",") + "{\"file\":\"slides/s" + n + ".html\"}";
        }
        bench_support::scratch_stream(root / "deck.json") << "{\"title\":\"Bench\",\"slides\":[" << list << "]}\n";
        bench_support::scratch_stream(root / "deck.css") << ".slide { color: #222; }\n";
    }
    ~MediaDeck() {
        // With an error code to fill, remove_all reports a failure there instead of throwing out
        // of a destructor, which would end the program.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

MediaDeck& media_deck() {
    static MediaDeck deck;
    return deck;
}

void WebPageWithMedia(benchmark::State& state) {
    auto live = slides::LiveDeck::load("bench", media_deck().root);
    for (auto _ : state) benchmark::DoNotOptimize(slides::deck_web_page(*live, media_deck().root));
}
BENCHMARK(WebPageWithMedia)->Unit(benchmark::kMillisecond);

void BareBase64OfMedia(benchmark::State& state) {
    for (auto _ : state)
        for (const fs::path& file : media_deck().media) {
            // The file is read again on each pass, so the reading is timed together with the
            // encoding. Base64 turns 3 bytes into 4 characters, so a picture of 1,000,000 bytes
            // becomes 1,333,336.
            benchmark::DoNotOptimize(base::base64_encode(slides::read_export_file(media_deck().root, file).value()));
        }
}
BENCHMARK(BareBase64OfMedia)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
