// The text search against ripgrep on a generated tree with ignore files:
// below the cap, both must find the same (path, line, text) triples.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <tuple>

#include "base/text.h"
#include "base/utf8.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "search/text_search.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Triple = std::tuple<std::string, std::uint64_t, std::string>;

// Gives no value only when rg cannot be started. The exit status is left unread, because rg also
// exits with a failure code when it merely finds nothing.
std::optional<std::set<Triple>> rg_hits(const fs::path& folder, const std::string& query) {
    // The options mirror the search under test: a literal needle, smart case, and hidden files
    // included but .git left out. --no-config keeps the user's own settings from changing the
    // result, --null ends the path with a NUL so that a colon in a name cannot be taken for a
    // separator, and -e lets a query begin with a dash.
    platform::ProcessSpec spec{
        .program = "rg",
        .arguments = {"--no-config", "-F", "-S", "--hidden", "-g", "!.git", "-n", "--no-heading", "--with-filename",
                      "--null", "--color", "never", "--no-messages", "-e", query},
        .working_dir = folder,
        .environment = platform::current_environment(),
        .stderr_mode = platform::Stdio::Null};
    auto child = platform::ChildProcess::spawn(spec);
    if (!child) return std::nullopt;
    std::string out;
    // The pipe is read to its end before the wait; the other way round, rg could block on a full
    // pipe and never exit.
    if (auto* pipe = child->stdout_pipe())
        if (auto text = pipe->read_to_end()) out = std::move(*text);
    (void)child->wait();
    std::set<Triple> hits;
    for (auto line : base::split_lines(out)) {
        // A line reads as path, NUL, number, colon, text. The colon is sought from the NUL on, so
        // the first one found ends the number, and later colons belong to the text.
        auto nul = line.find('\0');
        auto colon = line.find(':', nul);
        if (nul == std::string_view::npos || colon == std::string_view::npos) continue;
        auto number = base::parse_i64(line.substr(nul + 1, colon - nul - 1));
        // Brings the text to the form our hits have: trailing blanks off first, then the cut to
        // the length limit. Cutting first could trim a blank that merely stood at the cut.
        auto text = base::first_chars(base::trim_unicode_space_end(line.substr(colon + 1)), search::MAX_HIT_TEXT_CHARS);
        // A number that does not parse becomes 0, which equals no real line since lines count from
        // 1, so the comparison fails instead of passing over it.
        hits.emplace(std::string(line.substr(0, nul)), number.value_or(0), std::string(text));
    }
    return hits;
}

// False both when rg cannot be started and when it starts but fails, so the tests skip in either
// case.
bool rg_present() {
    platform::ProcessSpec spec{.program = "rg",
                               .arguments = {"--version"},
                               .environment = platform::current_environment(),
                               .stdout_mode = platform::Stdio::Null,
                               .stderr_mode = platform::Stdio::Null};
    auto child = platform::ChildProcess::spawn(spec);
    if (!child) return false;
    auto status = child->wait();
    return status && status->success();
}

// Folders and files named from a small alphabet, lines of words with capitals,
// CRLF endings and trailing blanks, and ignore files that hide some of them.
void generate(const fs::path& root, std::mt19937& random) {
    // The dot, parentheses and brackets would show a needle read as a pattern, and the blanks
    // after tail would show hit text left untrimmed at a line's end. The words outside ASCII come
    // in case pairs whose forms can differ in byte length.
    const std::vector<std::string> words{"alpha",
                                         "Beta",
                                         "gamma",
                                         "delta",
                                         "ERROR",
                                         "error",
                                         "Error",
                                         "foo",
                                         "foo bar",
                                         "a.b",
                                         "(x)",
                                         "[y]",
                                         "\xC3\xA9t\xC3\xA9",
                                         "\xC3\x89T\xC3\x89",
                                         "tail  ",
                                         "x",
                                         "naïve",
                                         "kelvin",
                                         "\xE2\x84\xAA"
                                         "elvin",  // the Kelvin sign, a capital K
                                         "sun_set",
                                         "\xC5\xBF"
                                         "un_SET",  // a long s
                                         "stra\xC3\x9F"
                                         "e",
                                         "STRA\xE1\xBA\x9E"
                                         "E",  // the capital sharp s
                                         "STRASSE",
                                         "\xCF\x83\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82",
                                         "\xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3",
                                         "\xCE\x90",  // equal to the next by full folding alone
                                         "\xE1\xBF\x93",
                                         "\xEF\xAC\x85",  // the ligatures of long s and t, and of s and t
                                         "\xEF\xAC\x86"};
    const std::vector<std::string> dirs{"", "src/", "src/deep/", ".hidden/", "build/", "docs/", "vendor/lib/"};
    auto pick = [&](const auto& list) { return list[random() % list.size()]; };
    // ripgrep heeds .gitignore files only inside a repository, so this folder must exist for the
    // rules below to apply.
    fs::create_directories(root / ".git");
    auto write = [&](const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    };
    // Holds a word that is searched for, so a search that entered .git would report an extra hit.
    write(root / ".git" / "HEAD", "foo in git\n");
    write(root / ".gitignore", "build/\n*.log\n");
    // A nested ignore file with an exception: src/keep.tmp stays visible while other .tmp files
    // below src are hidden.
    write(root / "src" / ".gitignore", "*.tmp\n!keep.tmp\n");
    write(root / "docs" / ".ignore", "secret*\n");
    for (int f = 0; f < 60; ++f) {
        std::string name = pick(dirs) + "file" + std::to_string(f) +
                           std::string(pick(std::vector<std::string>{".txt", ".log", ".tmp", ".c"}));
        // Files 0, 17, 34 and 51 go where the docs/.ignore rule hides them.
        if (f % 17 == 0) name = "docs/secret" + std::to_string(f) + ".md";
        // Makes sure the one name the exception spares exists in every tree.
        if (f == 5) name = "src/keep.tmp";
        std::string text;
        int line_count = static_cast<int>(random() % 30);
        for (int l = 0; l < line_count; ++l) {
            // Zero words are possible, which gives empty lines, just as a line count of zero gives
            // empty files.
            int word_count = static_cast<int>(random() % 8);
            for (int w = 0; w < word_count; ++w) text += (w ? " " : "") + pick(words);
            text += random() % 5 == 0 ? "\r\n" : "\n";
        }
        write(root / name, text);
    }
}

TEST(RipgrepComparison, the_same_hits_as_ripgrep_below_the_cap) {
    if (!rg_present()) GTEST_SKIP() << "rg is not installed";
    for (unsigned seed : {1u, 2u, 3u}) {
        qm_test::TempDir dir;
        std::mt19937 random(seed);
        generate(dir.path(), random);
        // Queries without capitals match in any case, while Error and É must match exactly. The
        // blank at the end of "foo " is part of the needle, and strasse must find STRASSE but not
        // the forms with a sharp s.
        for (std::string query : {"foo",
                                  "foo ",
                                  "error",
                                  "Error",
                                  "a.b",
                                  "(",
                                  "\xC3\xA9t\xC3\xA9",
                                  "\xC3\x89",
                                  "ta",
                                  "naïve",
                                  "foo bar",
                                  "kelvin",
                                  "elvin",
                                  "sun_set",
                                  "un_set",
                                  "stra\xC3\x9F"
                                  "e",
                                  "\xCF\x83\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82",
                                  "\xCF\x82",
                                  "\xCE\x90",
                                  "\xEF\xAC\x86",
                                  "strasse"}) {
            std::atomic<bool> cancel = false;
            auto ours = search::search_text(dir.path(), query, cancel);
            ASSERT_TRUE(ours.has_value());
            // A capped result holds only part of the hits, so it cannot equal ripgrep's full set.
            if (ours->capped) continue;
            // Sets, because ripgrep searches files in parallel and prints them in no fixed order.
            std::set<Triple> mine;
            for (const auto& hit : ours->hits) mine.emplace(hit.path, hit.line, hit.text);
            auto theirs = rg_hits(dir.path(), query);
            ASSERT_TRUE(theirs.has_value());
            EXPECT_EQ(mine, *theirs) << "seed " << seed << ", query '" << query << "'";
            // Two empty sets would be equal too, so this keeps a query that finds nothing from
            // passing unnoticed.
            EXPECT_FALSE(mine.empty()) << "seed " << seed << ", query '" << query << "'";
        }
    }
}

// Lines where the reads split a file: a hit line across the first block's
// end, a line longer than a block with its hit at its end, a last line
// without a line feed; CRLF lines, and a file with a NUL that both skip as
// binary.
TEST(RipgrepComparison, the_same_hits_across_blocks_and_binary_files) {
    if (!rg_present()) GTEST_SKIP() << "rg is not installed";
    qm_test::TempDir dir;
    const std::size_t block = 1024 * 1024;
    std::string big;
    // Adds whole lines until the size is reached, so it can overshoot by less than one line.
    auto fill_to = [&](std::size_t size) {
        for (int i = 0; big.size() < size; ++i) big += "filler line " + std::to_string(i) + " of plain words\n";
    };
    // A filler line here has at most 33 bytes, so the text stays more than 60 bytes short of the
    // block's end and the padding length below cannot wrap below zero.
    fill_to(block - 100);
    // The hit line starts ten bytes before the first block ends.
    big += std::string(block - 10 - big.size() - 1, 'p') + "\n";
    // "across the" fills the last ten bytes of the first block, so the line is split there and
    // Needle lies wholly in the second.
    big +=
        "across the block Needle and stra\xC3\x9F"
        "e\n";
    fill_to(block + 4000);
    big +=
        "\xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3 STRA\xE1\xBA\x9E"
        "E needle\r\n";
    // A line of a block and a quarter cannot fit in one block, and its needle comes only after all
    // of the x bytes. The reported text is cut long before the needle.
    big += std::string(block + block / 4, 'x') + " needle at the end of a long line\n";
    fill_to(big.size() + 5000);
    // The capitals make this line a hit for needle but not for Needle.
    big += "the last NEEDLE without a line feed";
    dir.write("big.txt", big);
    dir.write("crlf.txt",
              "Needle\r\nneedle one\r\n\r\nstra\xC3\x9F"
              "e\r\n");
    // The NUL is added as a counted string because it would end a plain literal. It follows a
    // matching line, so that earlier hit must be dropped as well.
    dir.write("binary.dat", "needle before a NUL\n" + std::string(1, '\0') + "needle after\n");
    for (std::string query : {"needle", "Needle",
                              "stra\xC3\x9F"
                              "e",
                              "\xCF\x83\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82"}) {
        std::atomic<bool> cancel = false;
        auto ours = search::search_text(dir.path(), query, cancel);
        ASSERT_TRUE(ours.has_value());
        std::set<Triple> mine;
        for (const auto& hit : ours->hits) mine.emplace(hit.path, hit.line, hit.text);
        auto theirs = rg_hits(dir.path(), query);
        ASSERT_TRUE(theirs.has_value());
        EXPECT_EQ(mine, *theirs) << "query '" << query << "'";
        EXPECT_FALSE(mine.empty()) << "query '" << query << "'";
        // Checked apart from the comparison, which would still pass if both searches reported the
        // binary file.
        for (const auto& hit : mine) EXPECT_NE(std::get<0>(hit), "binary.dat");
    }
}

}  // namespace
