// The explanation view's load of a repository with 2,000 changed files
// beside bare `git status --porcelain=v1 -z` and one `git hash-object
// --stdin-paths` over the same files, and the reading of a folder of 500
// shared explanations beside a bare loop that opens and reads them.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "git/runner.h"
#include "git_bench_folder.h"
#include "repo_views/explanation_view.h"
#include "review/explanation_files.h"
#include "scratch_files.h"
#include "store/records.h"

namespace {

namespace fs = std::filesystem;

using qm_bench::shell;

// Spread over 40 folders, so keep it a multiple of 40. The explanation below names 50 files of d0,
// which takes at least 2,000 files in all.
constexpr int changed_files = 2000;
constexpr int shared_files = 500;

// A repository whose files are all committed and then changed, with a store holding one finished
// explanation. A failure to hash the files or to store the explanation aborts, as the load would
// otherwise be measured without it.
struct Changed : qm_bench::GitBenchFolder {
    store::StoreHandle store = *store::StoreHandle::open(":memory:");

    Changed() : GitBenchFolder("qm-explanations-bench") {
        for (int d = 0; d < 40; ++d) {
            bench_support::scratch_folders(repo / fmt::format("d{}", d));
            for (int f = 0; f < changed_files / 40; ++f)
                bench_support::scratch_stream(repo / fmt::format("d{}/f{}.txt", d, f))
                    << fmt::format("file {} {}\n", d, f);
        }
        // Automatic upkeep is turned off so that git does not start it during a measured loop. The
        // name and address are passed with -c, so the commit does not depend on the user's git
        // settings.
        shell(repo,
              "git init -q && git config gc.auto 0 && git config maintenance.auto false && git add -A && "
              "git -c user.name=b -c user.email=b@b commit -qm init");
        // Appending after the commit makes git status list every file as modified.
        for (int d = 0; d < 40; ++d)
            for (int f = 0; f < changed_files / 40; ++f)
                bench_support::scratch_stream(repo / fmt::format("d{}/f{}.txt", d, f), std::ios::app) << "changed\n";
        // One explanation of a part of the work, so that the load finds and
        // compares one.
        std::string paths;
        for (int f = 0; f < 50; ++f) paths += fmt::format("d0/f{}.txt\n", f);
        // Hashes the files as they stand after the change, in the order of the paths given.
        const auto blobs = git::git_output_with_input(repo, {"hash-object", "--stdin-paths"}, paths);
        if (!blobs) std::abort();
        std::vector<store::ExplanationFile> files;
        for (int f = 0; f < 50; ++f)
            files.push_back({fmt::format("d0/f{}.txt", f), blobs->substr(static_cast<std::size_t>(f) * 41, 40)});
        const auto id = store::add_explanation(store, repo.string(), "changes", "Codex", "[]", files);
        if (!id || !store::finish_explanation(store, *id, "Some", "Words.", std::nullopt)) std::abort();
    }
};

// Built on the first call and shared by both benchmarks of changed files, which call it before
// their loops so that the setup is not timed.
Changed& changed() {
    static Changed made;
    return made;
}

void BM_LoadChanges(benchmark::State& state) {
    Changed& c = changed();
    for (auto _ : state) {
        auto found = repo_views::find_explanation(c.repo, std::nullopt, c.store);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_LoadChanges)->Unit(benchmark::kMillisecond);

void BM_BareStatusAndHash(benchmark::State& state) {
    Changed& c = changed();
    for (auto _ : state) {
        // With -z, entries end in a zero byte and paths are not quoted, so they can be passed on
        // as they are.
        auto status = git::git_output(c.repo, {"status", "--porcelain=v1", "-z", "--untracked-files=all"});
        std::string paths;
        for (std::size_t at = 0; status && at < status->size();) {
            const std::size_t end = status->find('\0', at);
            // An entry is two status letters, a space and the path. For " M d0/f0.txt" at 0, end
            // is 12, and the 9 bytes from 3 are the path. Nothing is renamed here, so no entry is
            // followed by a second path.
            paths += status->substr(at + 3, end - at - 3) + "\n";
            at = end + 1;
        }
        auto hashes = git::git_output_with_input(c.repo, {"hash-object", "--stdin-paths"}, paths);
        benchmark::DoNotOptimize(hashes);
    }
}
BENCHMARK(BM_BareStatusAndHash)->Unit(benchmark::kMillisecond);

struct Shared : qm_bench::GitBenchFolder {
    // The base class is constructed before this member, so repo is already set. The benchmark
    // passes only repo to the reader, so the files must lie where it looks for them.
    fs::path folder = repo / ".quillmarch/explanations";

    Shared() : GitBenchFolder("qm-shared-bench") {
        bench_support::scratch_folders(folder);
        for (int i = 0; i < shared_files; ++i) {
            // A body of about 4 KB and 20 file entries; the number in the title and the written
            // time differ from file to file.
            review::ExplanationFile file{.body = fmt::format("# Explanation {}\n\n{}", i, std::string(4000, 'w')),
                                         .author = "Ann",
                                         .agent = "Codex",
                                         .files = {},
                                         .written = 1'700'000'000 + i};
            for (int f = 0; f < 20; ++f) file.files.push_back({fmt::format("src/f{}.cpp", f), std::string(40, 'b')});
            bench_support::scratch_stream(folder / fmt::format("2024-01-01-explanation-{}.md", i))
                << review::render_explanation_file(file);
        }
    }
};

Shared& shared() {
    static Shared made;
    return made;
}

void BM_ReadShared(benchmark::State& state) {
    Shared& s = shared();
    for (auto _ : state) {
        auto read = review::read_shared_explanations(s.repo);
        // Reports an error if files are missing, since reading fewer would pass for a faster run.
        if (read.size() != shared_files) state.SkipWithError("not every file was read");
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_ReadShared)->Unit(benchmark::kMillisecond);

void BM_BareOpenAndRead(benchmark::State& state) {
    Shared& s = shared();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const fs::path& entry : bench_support::scratch_entries(s.folder)) {
            const int fd = bench_support::bare_open(entry, O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            // One read per file is enough, as the buffer is many times larger than the bodies
            // written above.
            std::string text(64 * 1024, '\0');
            const ssize_t n = ::read(fd, text.data(), text.size());
            ::close(fd);
            // A failed read returns -1, which must not reach the cast, where it would become a
            // huge count.
            bytes += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_BareOpenAndRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
