// The PowerPoint import beside bare loops on the same input: reading a
// 100 MB package into the part map against zlib's raw inflate of the same
// entries, and parsing the slides of a 200-slide file against pugixml's own
// load_buffer of the same parts.

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include "scratch_files.h"
#include "slides/import/import_pptx.h"
#include "slides/import/package.h"
#include "slides/import/xml.h"
#include "slides/live_deck.h"

namespace {

namespace fs = std::filesystem;

// What the bare loop needs to inflate a part without reading the ZIP's own directory: where its
// compressed bytes start in the file, how many there are, and how long they become.
struct Entry {
    std::string name;
    std::uint64_t data_at = 0;
    std::uint32_t packed = 0;
    std::uint32_t size = 0;
};

void put16(std::string& out, std::uint16_t v) { out.append({char(v & 0xFF), char(v >> 8)}); }
// ZIP numbers are stored lowest byte first, whatever the machine's own order. 0x04034b50 comes out
// as 50 4b 03 04, the "PK" that opens a local header.
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

std::string raw_deflate(const std::string& data) {
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, data.size()), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    // The buffer was sized for the worst case, so it is cut to the bytes really written. The
    // callers take the compressed size from this length.
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// A package of deflated parts written by hand, with where each part's data
// lies for the bare loop.
struct Package {
    fs::path path;
    std::vector<Entry> entries;
    std::vector<std::string> slides;
    Package(const std::string& file, const std::vector<std::pair<std::string, std::string>>& parts) {
        path = fs::temp_directory_path() / file;
        // One loop fills both strings: the local headers with their data, and the central
        // directory that has to repeat the same checksums and sizes. The directory is joined on at
        // the end.
        std::string zip;
        std::string central;
        for (const auto& [name, data] : parts) {
            const std::string packed = raw_deflate(data);
            // ZIP keeps the checksum of the data before compression, so it is taken from data and
            // not from packed.
            const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
            // Taken before the local header is written, because the directory entry must point at
            // the header's first byte.
            const auto offset = std::uint32_t(zip.size());
            // The signature, version 2.0 needed to extract, no flags, method 8 for Deflate, then
            // time and date as zero in one 32-bit write.
            put32(zip, 0x04034b50), put16(zip, 20), put16(zip, 0), put16(zip, 8), put32(zip, 0);
            put32(zip, std::uint32_t(crc)), put32(zip, std::uint32_t(packed.size())),
                put32(zip, std::uint32_t(data.size()));
            put16(zip, std::uint16_t(name.size())), put16(zip, 0);
            zip += name;
            // At this point the string ends just after the name, which is where the data will
            // start. For the first part, ppt/media/part0.bin, that is 30 bytes of header and 19 of
            // name, so data_at is 49.
            entries.push_back({name, zip.size(), std::uint32_t(packed.size()), std::uint32_t(data.size())});
            zip += packed;
            put32(central, 0x02014b50), put16(central, 20), put16(central, 20), put16(central, 0), put16(central, 8);
            put32(central, 0), put32(central, std::uint32_t(crc)), put32(central, std::uint32_t(packed.size()));
            put32(central, std::uint32_t(data.size())), put16(central, std::uint16_t(name.size()));
            // No extra field, no comment, disk 0, and no internal or external attributes. The
            // fields have fixed places, so the zeros cannot be left out.
            put16(central, 0), put16(central, 0), put16(central, 0), put16(central, 0), put32(central, 0);
            put32(central, offset);
            central += name;
        }
        const auto central_at = std::uint32_t(zip.size());
        zip += central;
        // The end record, from which a reader finds the directory. The part count is written in 16
        // bits and the directory's size and place in 32, so a package made here must stay within
        // those limits.
        put32(zip, 0x06054b50), put16(zip, 0), put16(zip, 0), put16(zip, std::uint16_t(parts.size()));
        put16(zip, std::uint16_t(parts.size())), put32(zip, std::uint32_t(central.size())), put32(zip, central_at);
        put16(zip, 0);
        bench_support::scratch_stream(path, std::ios::binary) << zip;
    }
    ~Package() {
        std::error_code ec;
        fs::remove(path, ec);
    }
};

std::string words(std::mt19937& random, std::size_t bytes) {
    // The draw below takes its remainder by 9, the length of this list, so the two must change
    // together.
    static const char* vocabulary[] = {"revenue ", "grew ",  "in ",    "every ", "region ",
                                       "<a:t>",    "</a:t>", "north ", "12 "};
    std::string out;
    while (out.size() < bytes) out += vocabulary[random() % 9];
    return out;
}

Package& large_package() {
    static Package package = [] {
        std::mt19937 random(7);
        std::vector<std::pair<std::string, std::string>> parts;
        for (int i = 0; i < 100; ++i)
            parts.emplace_back("ppt/media/part" + std::to_string(i) + ".bin", words(random, 1 << 20));
        // Returned as an unnamed value, the package is built straight into the static. A named
        // local that was copied out would run its destructor here and delete the file the static
        // still points to.
        return Package("qm-import-bench-large.pptx", parts);
    }();
    return package;
}

// Makes a slide of 40 text boxes with ids 2 to 41. The slide's number is part of each text, so no
// two slides have the same bytes.
std::string slide_xml(int n) {
    std::string shapes;
    for (int i = 0; i < 40; ++i)
        shapes += "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(i + 2) +
                  "\" name=\"Box\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"914400\" "
                  "y=\"457200\"/><a:ext cx=\"1828800\" cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\"/></p:spPr>"
                  "<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\" sz=\"2400\" b=\"1\"/><a:t>Slide " +
                  std::to_string(n) + " box " + std::to_string(i) + "</a:t></a:r></a:p></p:txBody></p:sp>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><p:sld "
           "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><p:cSld><p:spTree>" +
           shapes + "</p:spTree></p:cSld></p:sld>";
}

std::vector<std::string>& slide_parts() {
    static std::vector<std::string> parts = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 200; ++i) out.push_back(slide_xml(i + 1));
        return out;
    }();
    return parts;
}

void BM_PackageIntoPartMap(benchmark::State& state) {
    // Fetched before the loop, so that compressing and writing the package stays out of the time.
    Package& package = large_package();
    for (auto _ : state) benchmark::DoNotOptimize(slides::read_package(package.path));
}
BENCHMARK(BM_PackageIntoPartMap)->Unit(benchmark::kMillisecond);

void BM_BareRawInflate(benchmark::State& state) {
    Package& package = large_package();
    for (auto _ : state) {
        const int fd = bench_support::bare_open(package.path, O_RDONLY | O_CLOEXEC);
        std::vector<std::string> out;
        for (const Entry& entry : package.entries) {
            std::string packed(entry.packed, '\0');
            benchmark::DoNotOptimize(::pread(fd, packed.data(), packed.size(), off_t(entry.data_at)));
            // The entry gives the exact length, so one inflate call with Z_FINISH can fill the
            // buffer without growing it.
            std::string data(entry.size, '\0');
            z_stream s{};
            inflateInit2(&s, -MAX_WBITS);
            s.next_in = reinterpret_cast<Bytef*>(packed.data());
            s.avail_in = uInt(packed.size());
            s.next_out = reinterpret_cast<Bytef*>(data.data());
            s.avail_out = uInt(data.size());
            inflate(&s, Z_FINISH);
            inflateEnd(&s);
            // The parts are kept until the end of the pass, so all 100 of them, 1 MiB or slightly
            // more each, are in memory together.
            out.push_back(std::move(data));
        }
        ::close(fd);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_BareRawInflate)->Unit(benchmark::kMillisecond);

void BM_SlidesParsed(benchmark::State& state) {
    for (auto _ : state)
        for (const std::string& text : slide_parts()) benchmark::DoNotOptimize(slides::parse_part_xml(text));
}
BENCHMARK(BM_SlidesParsed)->Unit(benchmark::kMillisecond);

void BM_BareLoadBuffer(benchmark::State& state) {
    for (auto _ : state)
        for (const std::string& text : slide_parts()) {
            // load_buffer parses a copy it makes itself, so the shared text stays whole for the
            // next pass. The document dies at the end of each turn, and freeing its nodes is timed
            // too.
            pugi::xml_document document;
            benchmark::DoNotOptimize(document.load_buffer(text.data(), text.size()));
        }
}
BENCHMARK(BM_BareLoadBuffer)->Unit(benchmark::kMillisecond);

// A whole import of the file QM_IMPORT_BENCH_FILE names (such as the tests'
// fixture made with 200 slides), into a new deck each time; for the record
// beside an office suite's conversion of the same file.
void BM_WholeImport(benchmark::State& state) {
    const char* file = std::getenv("QM_IMPORT_BENCH_FILE");
    if (!file) {
        state.SkipWithError("QM_IMPORT_BENCH_FILE names no file to import");
        return;
    }
    for (auto _ : state) {
        // Making the folder and loading the empty deck are not timed. Each pass gets a new folder,
        // so no import finds slides left by the one before.
        state.PauseTiming();
        std::string pattern = (fs::temp_directory_path() / "qm-import-bench-XXXXXX").string();
        const fs::path site = ::mkdtemp(pattern.data());
        bench_support::scratch_stream(site / "deck.json")
            << "{\"title\": \"\", \"size\": [1920, 1080], \"slides\": []}\n";
        const auto deck = slides::LiveDeck::load("bench", site);
        state.ResumeTiming();
        benchmark::DoNotOptimize(slides::import_pptx(file, *deck, false));
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(site, ec);
        // The timer has to run again here, since the next pass begins by pausing it.
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WholeImport)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
