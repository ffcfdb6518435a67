/*
 * Checks which comment syntax a path selects and how toggling comments changes a text and its
 * selection. Table rows are marked texts: parse_marked splits one into plain text and selection
 * offsets, toggle_comment answers with a LineEdit, and applied combines text and edit into a
 * marked text again for the comparison. The random test applies the edits by hand instead, and
 * expects a second toggle to undo the first whenever the first one added tokens.
 */
#include "editing/comments.h"

#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "marked_text.h"

namespace editing {
namespace {

using testing::applied;
using testing::crlf;
using testing::parse_marked;

constexpr CommentSyntax k_slashes = CommentSyntax::line("//");
constexpr CommentSyntax k_hash = CommentSyntax::line("#");
constexpr CommentSyntax k_css = CommentSyntax::block("/*", "*/");
constexpr CommentSyntax k_markup = CommentSyntax::block("<!--", "-->");

// Extensions match in either case, as TSX, BAT and MD show. An unknown or empty extension gives no
// syntax, so such rows expect nullopt.
TEST(CommentSyntaxFor, keys_by_extension_or_whole_name) {
    struct Case {
        const char* path;
        std::optional<CommentSyntax> syntax;
    };
    const Case cases[] = {
        {"src/main.rs", k_slashes},
        {"lib/app.TSX", k_slashes},
        {"build.gradle", k_slashes},
        {"tool.py", k_hash},
        {"Makefile", k_hash},
        {"Dockerfile", k_hash},
        {".gitignore", k_hash},
        {"app.properties", k_hash},  // a key of exactly ten bytes
        {"q.sql", CommentSyntax::line("--")},
        {"init.el", CommentSyntax::line(";")},
        {"run.BAT", CommentSyntax::line("REM")},
        {"vimrc.vim", CommentSyntax::line("\"")},
        {"style.scss", k_css},
        {"README.MD", k_markup},
        {"App.csproj", k_markup},
        {"notes.TXT", std::nullopt},
        {"trailing.", std::nullopt},
        {"x.abcdefghijk", std::nullopt},  // eleven bytes
        // A name without an extension counts only alone: the whole path is the key.
        {"src/Makefile", std::nullopt},
        {"a.d/Dockerfile", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(comment_syntax_for(c.path), c.syntax) << c.path;
}

TEST(CommentSyntaxFor, a_makefile_in_a_subfolder_is_known_by_its_file_name) {
    // The file view hands over the file name, so that folders never hide the name.
    const std::filesystem::path path = "tools/build/Makefile";
    // filename() leaves "Makefile", which is a key by itself, while a path with its folder finds
    // nothing, as the "src/Makefile" row above shows.
    EXPECT_EQ(comment_syntax_for(path.filename().string()), k_hash);
}

// The selection is written into the texts: "[" and "]" enclose it, and a lone "|" is an empty
// selection, the cursor.
struct Row {
    const char* name;
    CommentSyntax syntax;
    const char* before;
    const char* after;
};

// In the first row the indentations are 4 and 8, so the token and one space go in at column 4 of
// both lines and b keeps its other four blanks behind them. Uncommenting needs a token on the
// other lines too: "// a" next to a bare "b" is commented once more.
const Row k_rows[] = {
    {"the token stands at the least indented line's column", k_slashes, "[    a\n        b]",
     "[    // a\n    //     b]"},
    {"uncommenting restores both lines", k_slashes, "[    // a\n    //     b]", "[    a\n        b]"},
    {"a blank middle line stays", k_hash, "[a\n\nb]", "[# a\n\n# b]"},
    {"blank lines only are left alone", k_hash, "[  \n\t]", "[  \n\t]"},
    {"one commented line among others gets a second token", k_slashes, "[// a\nb]", "[// // a\n// b]"},
    {"a block wraps the text with its trailing blanks", k_css, "x  |", "/* x   */|"},
    {"a block without spaces uncomments to the text alone", k_css, "/*x*/|", "x|"},
    {"blanks after the close token go", k_markup, "  <!-- x -->  |", "  x|"},
    {"the token and no space", k_hash, "#x|", "x|"},
    {"the token and one of two spaces", k_hash, "#  x|", " x|"},
    {"a cursor before the text stays before it", k_slashes, "    // |x", "    |x"},
    {"a cursor between token and space ends at the indentation", k_slashes, "    //| x", "    |x"},
    {"a cursor inside the indentation stays", k_slashes, "  |  // x", "  |  x"},
    {"a cursor moves with the text after the token", k_slashes, "a|b", "// a|b"},
};

TEST(ToggleComment, table_in_lf_and_crlf_form) {
    for (const Row& row : k_rows) {
        for (const bool windows : {false, true}) {
            // The line breaks are converted before parsing, so that start and end are offsets into
            // the CR LF text and not into the shorter LF one.
            const testing::Marked m = parse_marked(windows ? crlf(row.before) : row.before);
            const std::string after = windows ? crlf(row.after) : row.after;
            EXPECT_EQ(applied(m.text, toggle_comment(m.text, m.start, m.end, row.syntax)), after)
                << row.name << (windows ? " (CR LF)" : "");
        }
    }
}

TEST(ToggleComment, a_crlf_line_keeps_its_cr_after_the_close_token) {
    // The selection covers all four bytes. The CR belongs to the line break, so the close token
    // goes between x and CR; counted as text, the CR would end up inside the comment.
    const LineEdit edit = toggle_comment("x\r\ny", 0, 4, k_markup);
    EXPECT_EQ(edit.text, "<!-- x -->\r\n<!-- y -->");
}

TEST(ToggleComment, toggling_twice_restores_the_text) {
    // Single token characters and whole tokens are mixed so that some lines already look commented
    // or half commented before the first toggle.
    static constexpr std::string_view pieces[] = {"a", " ", "\t", "/", "*", "#", "<!--", "-->", "\xC3\xA9"};
    const CommentSyntax syntaxes[] = {k_slashes, k_hash, k_css, k_markup};
    std::mt19937 rng(11);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int lines = std::uniform_int_distribution(1, 4)(rng);
        const bool windows = rng() % 2 == 0;
        for (int i = 0; i < lines; ++i) {
            if (i > 0) text += windows ? "\r\n" : "\n";
            // A line may get no pieces at all, which brings in empty lines, also as the first or
            // last one.
            for (int k = std::uniform_int_distribution(0, 4)(rng); k > 0; --k)
                text += pieces[rng() % std::size(pieces)];
        }
        const CommentSyntax& syntax = syntaxes[rng() % std::size(syntaxes)];
        // A text of blank lines only comes back with its length unchanged, so the size check below
        // skips it along with the uncommented ones.
        const LineEdit once = toggle_comment(text, 0, text.size(), syntax);
        // Commenting makes the block longer; uncommenting forgets how many
        // spaces followed the token, so only commenting is undone exactly.
        if (once.text.size() <= once.range_end - once.range_start) continue;
        std::string commented = text;
        commented.replace(once.range_start, once.range_end - once.range_start, once.text);
        // The selection is taken anew over the longer text; the old size would leave the end of
        // the last line outside it.
        const LineEdit again = toggle_comment(commented, 0, commented.size(), syntax);
        std::string back = commented;
        back.replace(again.range_start, again.range_end - again.range_start, again.text);
        EXPECT_EQ(back, text) << "syntax " << syntax.open;
    }
}

}  // namespace
}  // namespace editing
