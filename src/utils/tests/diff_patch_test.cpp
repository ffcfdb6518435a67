// The text diff's patches checked by the tools that apply patches: every
// patch of a generated pair, applied with `patch` and with `git apply`,
// turns the before text into the after text.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "test_support/command_line.h"
#include "test_support/temp_dir.h"
#include "utils/text.h"

namespace utils {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Pair {
    std::string before;
    std::string after;
};

// Small texts of few distinct lines, so that pairs share lines and differ
// in where their last line ends; line feeds, CR LF and lone CRs mixed. A
// pair that differs only in a final line feed gets no patch.
std::vector<Pair> generated_pairs() {
    static constexpr std::string_view pieces[] = {"X", "l", ";", "XXXXX", " ", "\n", "\n", "\n", "\r\n", "\r"};
    std::mt19937_64 random(119);
    const auto text = [&] {
        std::string out;
        for (std::size_t n = random() % 9; n > 0; --n) out += pieces[random() % std::size(pieces)];
        return out;
    };
    std::vector<Pair> pairs = {
        {";\nl\nX", "XXXXX\n\n\nX\n\n\n"}, {"x\na", "y\na\n"}, {"a\rb\n", "a\rc\n"}, {"", "a"}, {"a", ""}};
    while (pairs.size() < 400) pairs.push_back({text(), text()});
    return pairs;
}

// Texts the diff takes for the same: equal once a text that does not end
// with a line feed gets one.
bool same_but_the_final_line_feed(const Pair& pair) {
    const auto completed = [](std::string text) {
        if (!text.empty() && !text.ends_with('\n')) text += '\n';
        return text;
    };
    return completed(pair.before) == completed(pair.after);
}

// One patch for every pair that differs, each file named as git names them.
std::string combined_patch(const std::vector<Pair>& pairs, std::uint64_t context) {
    std::string out;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const std::string patch = unified_diff(pairs[i].before, pairs[i].after, context, false);
        if (patch.empty()) {
            EXPECT_TRUE(same_but_the_final_line_feed(pairs[i])) << pairs[i].before << " / " << pairs[i].after;
            continue;
        }
        const std::string head = "--- before\n+++ after\n";
        EXPECT_TRUE(patch.starts_with(head)) << patch;
        const std::string name = "f" + std::to_string(i);
        out += "diff --git a/" + name + " b/" + name + "\n--- a/" + name + "\n+++ b/" + name + "\n";
        out += patch.substr(head.size());
    }
    return out;
}

void write_befores(const qm_test::TempDir& dir, const std::vector<Pair>& pairs) {
    for (std::size_t i = 0; i < pairs.size(); ++i) dir.write("f" + std::to_string(i), pairs[i].before);
}

void expect_afters(const qm_test::TempDir& dir, const std::vector<Pair>& pairs, std::string_view tool) {
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (same_but_the_final_line_feed(pairs[i])) continue;
        EXPECT_EQ(read_file(dir.path() / ("f" + std::to_string(i))), pairs[i].after)
            << tool << " on f" << i << ": " << ::testing::PrintToString(pairs[i].before) << " to "
            << ::testing::PrintToString(pairs[i].after);
    }
}

TEST(TextDiffPatch, every_patch_applies_with_patch_and_git_apply) {
    const std::vector<Pair> pairs = generated_pairs();
    for (const std::uint64_t context : {std::uint64_t{3}, std::uint64_t{1}}) {
        const std::string patch = combined_patch(pairs, context);
        {
            qm_test::TempDir dir;
            write_befores(dir, pairs);
            dir.write("all.patch", patch);
            const std::string said = qm_test::shell_output("cd '" + dir.path().string() +
                                                           "' && patch -p1 --batch --silent --no-backup-if-mismatch "
                                                           "-i all.patch 2>&1; echo \"status $?\"");
            EXPECT_TRUE(said.ends_with("status 0\n")) << "patch, context " << context << ": " << said;
            expect_afters(dir, pairs, "patch");
        }
        {
            qm_test::TempDir dir;
            write_befores(dir, pairs);
            dir.write("all.patch", patch);
            const std::string said = qm_test::shell_output(
                "cd '" + dir.path().string() + "' && git apply --whitespace=nowarn all.patch 2>&1; echo \"status $?\"");
            EXPECT_TRUE(said.ends_with("status 0\n")) << "git apply, context " << context << ": " << said;
            expect_afters(dir, pairs, "git apply");
        }
    }
}

}  // namespace
}  // namespace utils
