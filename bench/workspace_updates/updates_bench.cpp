// The self-update's SHA-256 while a 200 MB release file streams in from a
// loopback HTTPS server (download, digest and the part file, as the updater
// does it) beside `sha256sum` of the same file, and the digest alone over the
// same bytes in 256 KiB chunks; the agents' version check of five fake CLIs
// (the four with an npm package asked, and the registry on the loopback
// server) beside running those four CLIs directly. The ratios are reported,
// with no aim to meet.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "github/testing/fake_github.h"
#include "scratch_files.h"
#include "test_support/command_line.h"
#include "test_support/temp_dir.h"
#include "workspace/agent_updates/agent_versions.h"
#include "workspace/updates/download.h"
#include "workspace/updates/tests/https_front.h"

namespace {

namespace fs = std::filesystem;
using namespace workspace;

// A multiple of 8, so the fill loop in Release, which writes 8 bytes a pass, leaves no zero tail:
// 25,000,000 words exactly.
constexpr std::size_t release_size = 200'000'000;

using qm_test::shell_output;

// Holds what the three digest benchmarks share: the bytes in memory, the same bytes on disk, and a
// server that hands them out. Member order matters, since https is built from server.port() and so
// must come after server, and it is torn down before it.
struct Release {
    qm_test::TempDir dir;
    github::testing::FakeGitHub server;
    updates::testing::HttpsFront https{server.port()};
    std::string bytes;
    std::string sha256;
    updates::FeedConfig config;

    Release() {
        bytes.resize(release_size);
        // The fixed seed gives the same bytes, and so the same digest, on every run.
        std::mt19937_64 random(7);
        for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            const std::uint64_t word = random();
            // memcpy writes the word without treating the string's char buffer as an array of
            // 64-bit integers.
            std::memcpy(bytes.data() + i, &word, 8);
        }
        const fs::path file = dir.write("release.AppImage", bytes);
        // sha256sum prints the digest first and the file name after it. 32 bytes in hex are 64
        // characters, so the first 64 are the digest alone.
        sha256 = shell_output("sha256sum '" + file.string() + "'").substr(0, 64);
        server.on("GET", "/releases/v1.0.0/quillmarch.AppImage",
                  github::testing::FakeReply{.status = 200, .headers = {}, .body = bytes, .delay = {}});
        // Each configured source gets the loopback addresses, so the request's source index 0
        // leads to this server.
        for (auto& source : config.sources) {
            source.name = "loopback";
            source.feed = https.url("/latest/latest.json");
            source.downloads = https.url("/releases/");
        }
        config.http.ca_file = https.ca_file();
    }
    fs::path file() const { return dir.path() / "release.AppImage"; }
};

// Built at the first call and kept until the program ends. The benchmarks call it before their
// timed loops, so making 200 MB and hashing it is not measured, and a run filtered to the agent
// checks does not build it.
Release& release() {
    static Release made;
    return made;
}

void BM_DownloadWithDigest(benchmark::State& state) {
    Release& r = release();
    const updates::Asset asset{
        .url = r.https.url("/releases/v1.0.0/quillmarch.AppImage"), .sha256 = r.sha256, .size = release_size};
    for (auto _ : state) {
        // A new folder each time, so no pass finds the file of the one before. Making and removing
        // the folder counts in the measured time.
        qm_test::TempDir data;
        // The platform_key has to equal the key used in platforms, since that is how the asset
        // with its address, digest and size is named.
        const updates::DownloadRequest request{.kind = updates::InstallKind::LinuxAppImage,
                                               .version = "1.0.0",
                                               .platforms = {{"linux-x86_64-appimage", asset}},
                                               .source = 0,
                                               .updates_folder = data.path(),
                                               .platform_key = "linux-x86_64-appimage",
                                               .progress = std::make_shared<std::atomic<std::uint64_t>>(0)};
        auto staged = updates::download_update(request, r.config);
        // A failed download is reported as an error with its text, so that a quick failure does
        // not pass for a fast download.
        if (!staged) state.SkipWithError(staged.error().with_causes().c_str());
    }
    // Turns the time into bytes per second; three passes count as 600,000,000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * release_size));
}
// Wall time is used because much of the work happens outside this thread's CPU time, in waiting
// for the server and the disk.
BENCHMARK(BM_DownloadWithDigest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DigestAlone(benchmark::State& state) {
    const std::string& bytes = release().bytes;
    for (auto _ : state) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        // 200,000,000 bytes make 763 updates: 762 full chunks of 262,144 bytes and a last one of
        // 246,272, which std::min keeps within the string.
        for (std::size_t at = 0; at < bytes.size(); at += 256 * 1024)
            EVP_DigestUpdate(ctx, bytes.data() + at, std::min<std::size_t>(256 * 1024, bytes.size() - at));
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx, digest, &length);
        EVP_MD_CTX_free(ctx);
        // Without this the compiler could treat the digest as an unused result.
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * release_size));
}
BENCHMARK(BM_DigestAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The measured time includes starting the shell and the sha256sum process as well as reading the
// file.
void BM_Sha256sumOfTheFile(benchmark::State& state) {
    const std::string command = "sha256sum '" + release().file().string() + "'";
    for (auto _ : state) benchmark::DoNotOptimize(shell_output(command));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * release_size));
}
BENCHMARK(BM_Sha256sumOfTheFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Five CLIs that print their versions as the real ones do; the registry
// knows a newer version of each.
struct Agents {
    qm_test::TempDir bin;
    github::testing::FakeGitHub registry;
    updates::testing::HttpsFront https{registry.port()};
    agent_updates::AgentCheckSetup setup;
    // The CLIs that have a package in the registry, which BM_RunTheClisDirectly starts; agy is
    // left out so that both benchmarks weigh the same four.
    std::vector<fs::path> asked;

    Agents() {
        const std::pair<const char*, const char*> clis[] = {{"claude", "echo '2.0.14 (Claude Code)'"},
                                                            {"codex", "echo codex-cli 0.46.0"},
                                                            {"gemini", "echo 0.9.0"},
                                                            {"cline", "echo 2.9.9"},
                                                            {"agy", "echo 1.11.0"}};
        // Mode 0755 lets the scripts be started as programs. They print the same line whatever
        // arguments they get, so "--version" needs no handling.
        for (auto [name, body] : clis) bin.write(name, std::string("#!/bin/sh\n") + body + "\n", 0755);
        // A scoped package keeps its slash in the path, as in "/@openai/codex/latest".
        for (const char* package : {"@anthropic-ai/claude-code", "@openai/codex", "@google/gemini-cli", "cline"})
            registry.on("GET", std::string("/") + package + "/latest",
                        github::testing::FakeGitHub::json(200, R"({"version":"9.9.9"})"));
        // Looks in the scratch folder alone, so CLIs installed on the machine do not change the
        // result. The folder is captured by value, and the lambda holds no reference to this
        // object.
        setup.find_program = [dir = bin.path()](std::string_view name) -> std::optional<fs::path> {
            const fs::path p = dir / std::string(name);
            return bench_support::scratch_exists(p) ? std::optional(p) : std::nullopt;
        };
        setup.registry = https.url();
        setup.http.ca_file = https.ca_file();
        for (const char* name : {"claude", "codex", "gemini", "cline"}) asked.push_back(bin.path() / name);
    }
};

// Made once, before the timed loops of both agent benchmarks, so writing the scripts and starting
// the servers is not measured.
Agents& agents() {
    static Agents made;
    return made;
}

void BM_AgentCheck(benchmark::State& state) {
    Agents& a = agents();
    for (auto _ : state) {
        auto behind = agent_updates::check_all(a.setup);
        // The registry offers 9.9.9 for four packages, which is above 2.0.14, 0.46.0, 0.9.0 and
        // 2.9.9. Another count means the check was cut short or went wrong, and its time would say
        // nothing.
        if (behind.size() != 4) state.SkipWithError("the check did not find the four agents behind");
    }
}
BENCHMARK(BM_AgentCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The CLIs run one after another, so the time is the sum of four shell starts.
void BM_RunTheClisDirectly(benchmark::State& state) {
    Agents& a = agents();
    for (auto _ : state)
        for (const fs::path& cli : a.asked) benchmark::DoNotOptimize(shell_output("'" + cli.string() + "' --version"));
}
BENCHMARK(BM_RunTheClisDirectly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
