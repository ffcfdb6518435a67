// The deck kind beside bare loops on the same input: the page's reading of
// a 200-slide deck against read() of the same files into strings and one
// JSON dump, one slide's change against writing the same bytes atomically,
// and the refresh of the unchanged deck against read() of its files.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>

#include "artifacts/manifest.h"
#include "base/json.h"
#include "scratch_files.h"
#include "slides/deck_kind.h"
#include "slides/live_deck.h"

namespace {

namespace fs = std::filesystem;

// A deck of 200 slides in a scratch folder, laid out as root/site/slides. Its kind and room live
// as long as the folder does, so whatever they hold carries over from one ask to the next.
struct Deck {
    fs::path root;
    // Paths relative to root/site: 200 slides, then deck.json and deck.css, so a bare loop over
    // them reads 202 files.
    std::vector<std::string> names;
    slides::DeckKind kind{slides::DeckKindOptions{}};
    artifacts::Room room;
    Deck() {
        // Needs to be a writable string, as mkdtemp puts the name it chose over the X's in place.
        std::string pattern = (fs::temp_directory_path() / "qm-slides-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        bench_support::scratch_folders(root / "site/slides");
        base::Json list = base::Json::array();
        for (int i = 0; i < 200; ++i) {
            const std::string name = "slides/s" + std::to_string(i) + ".html";
            names.push_back(name);
            bench_support::scratch_stream(root / "site" / name)
                << "<section class=\"slide\">\n  <h2>Slide " << i << "</h2>\n  <p>" << std::string(600, 'w')
                << "</p>\n</section>\n";
            // The manifest lists the slides in the order they are made, under the same relative
            // paths as names.
            list.push_back({{"file", name}});
        }
        names.push_back("deck.json");
        names.push_back("deck.css");
        bench_support::scratch_stream(root / "site/deck.json")
            << base::to_json_text({{"title", "Bench"}, {"slides", std::move(list)}}) << "\n";
        bench_support::scratch_stream(root / "site/deck.css") << std::string(4800, 'c');
    }
    ~Deck() {
        // With an error code given, a removal that fails is ignored instead of throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Hands the request straight to the kind, with no server or socket between, as an owner who
    // may change the deck. The result is dereferenced at once, so the path has to be one the kind
    // answers.
    artifacts::HttpResponse ask(const std::string& method, const std::string& path, std::string body = {}) {
        artifacts::HttpRequest request{method, path, "", {}, std::move(body), false};
        const artifacts::KindRequest asked{.page = std::nullopt,
                                           .artifact_id = "bench1",
                                           .folder = root,
                                           .request = request,
                                           .room = room,
                                           .owner = true,
                                           .may_change = true};
        return *kind.serve(asked);
    }
};

// Built at the first call and shared by all the benchmarks, so what one writes the later ones
// find. Each benchmark fetches it before its loop, which keeps the building out of the timing.
Deck& deck() {
    static Deck d;
    return d;
}

void BM_DeckReading(benchmark::State& state) {
    Deck& d = deck();
    for (auto _ : state) benchmark::DoNotOptimize(d.ask("GET", "/_artifact/slides/deck"));
}
BENCHMARK(BM_DeckReading);

void BM_BareReadingAndDump(benchmark::State& state) {
    Deck& d = deck();
    for (auto _ : state) {
        base::Json files = base::Json::object();
        for (const std::string& name : d.names) {
            const int fd = bench_support::bare_open((d.root / "site" / name), O_RDONLY | O_CLOEXEC);
            std::string text;
            char buffer[65536];
            // A slide of some 665 bytes fits the buffer, so it takes two reads: one for the text
            // and one that gives 0 and ends the loop.
            for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(got));
            ::close(fd);
            files[name] = std::move(text);
        }
        benchmark::DoNotOptimize(files.dump());
    }
}
BENCHMARK(BM_BareReadingAndDump);

// The body of a request that replaces one slide whole. Files count from 0, so s7.html is the
// eighth slide, as the label says.
std::string change_of(int n) {
    base::Json change = base::Json::object();
    change["changes"] = base::Json::array(
        {{{"path", "slides/s7.html"},
          {"text", "<section class=\"slide\"><h2>Typed " + std::to_string(n) + "</h2></section>\n"}}});
    change["label"] = "Edited text on slide 8";
    return change.dump();
}

void BM_PageChange(benchmark::State& state) {
    Deck& d = deck();
    int n = 0;
    // Counting up gives each iteration of a run a text unlike the one before. Building the JSON
    // body is part of the time measured.
    for (auto _ : state) benchmark::DoNotOptimize(d.ask("POST", "/_artifact/slides/change", change_of(++n)));
}
BENCHMARK(BM_PageChange);

void BM_BareAtomicWrite(benchmark::State& state) {
    Deck& d = deck();
    int n = 0;
    for (auto _ : state) {
        const std::string text = "<section class=\"slide\"><h2>Typed " + std::to_string(++n) + "</h2></section>\n";
        // The same text as change_of makes for an equal n, but put in s8.html, so the two
        // benchmarks write different slides.
        benchmark::DoNotOptimize(artifacts::write_library_file(d.root / "site/slides/s8.html", text));
    }
}
BENCHMARK(BM_BareAtomicWrite);

void BM_RefreshUnchanged(benchmark::State& state) {
    Deck& d = deck();
    // Loaded once, outside the timing; nothing writes to the files during the loop, so each
    // refresh meets them unchanged.
    const auto live = slides::LiveDeck::load("bench1", d.root / "site");
    for (auto _ : state) benchmark::DoNotOptimize(slides::refresh_deck_files(*live));
}
BENCHMARK(BM_RefreshUnchanged);

void BM_BareReading(benchmark::State& state) {
    Deck& d = deck();
    for (auto _ : state) {
        // Only the sizes are summed and no text is kept, which leaves out the copying and the dump
        // that BM_BareReadingAndDump pays for.
        std::size_t bytes = 0;
        for (const std::string& name : d.names) {
            const int fd = bench_support::bare_open((d.root / "site" / name), O_RDONLY | O_CLOEXEC);
            char buffer[65536];
            for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes += std::size_t(got);
            ::close(fd);
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_BareReading);

}  // namespace

BENCHMARK_MAIN();
