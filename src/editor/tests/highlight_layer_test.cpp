/*
 * Checks that the styled runs an editor draws for each line agree with the text it holds now. One
 * test makes random edits while highlighting lags behind, then compares every line with what a new
 * highlighter finds in the final text alone. The other reads the runs between an edit and the
 * catch-up. Both rely on run_until_idle to let pending highlighting finish, so where it is called
 * decides what is tested.
 */
#include <gtest/gtest.h>

#include <random>

#include "base/json.h"
#include "editor/tests/editor_fixture.h"
#include "kit/highlight.h"
#include "syntax/bundled.h"
#include "syntax/languages.h"
#include "syntax/registry.h"
#include "theme/appearance.h"

namespace editor::tests {
namespace {

theme::AppliedTheme theme_with_styles() {
    auto styles = theme::SyntaxStyles::from_json(*base::parse_json(R"j({
        "keyword": {"color": "#ff0000"},
        "comment": {"color": "#00ff00"},
        "string": {"color": "#0000ff"},
        "number": {"color": "#00ffff"}
    })j"));
    theme::AppliedTheme applied;
    theme::HighlightStyle highlight;
    highlight.syntax = *styles;
    applied.highlight = highlight;
    return applied;
}

// The runs of every line of `text` from a highlighter that saw only it.
std::vector<std::vector<kit::StyledRun>> fresh_runs(runtime::TestApp& app, const std::string& text) {
    auto grammar = app.global<syntax::Grammars>().registry->grammar(syntax::language_for_name("cpp")->scope_name);
    EXPECT_TRUE(grammar.has_value());
    syntax::Highlighter highlighter(app, *grammar, [](std::size_t, std::size_t) {});
    highlighter.set_text(text);
    app.run_until_idle();
    std::vector<std::vector<kit::StyledRun>> out;
    const theme::AppliedTheme theme = theme_with_styles();
    const auto& styles = theme.highlight->syntax;
    for (std::size_t i = 0; i < highlighter.line_count(); ++i) {
        std::vector<kit::StyledRun> line;
        // A line without tokens still adds an empty entry, which keeps the index in the result
        // equal to the line number.
        if (const auto* tokens = highlighter.tokens(i)) kit::append_line_runs(line, *tokens, 0, styles);
        out.push_back(std::move(line));
    }
    return out;
}

// Turns runs into text such as "0-3:#ff0000 " so that a mismatch can be read. Only range and
// colour take part; a difference in another style field would go unnoticed.
std::string describe(const std::vector<kit::StyledRun>& runs) {
    std::string out;
    for (const auto& r : runs)
        out += std::to_string(r.start) + "-" + std::to_string(r.end) + ":" +
               (r.style.color ? r.style.color->name().toStdString() : std::string("none")) + " ";
    return out;
}

struct HighlightFixture : EditorFixture {
    // Grammars and theme are in place before the language is set, and the first highlight has
    // finished before a test reads or edits anything.
    HighlightFixture(std::string_view text) : EditorFixture(text) {
        syntax::install_bundled_grammars(app);
        app.set_global(theme_with_styles());
        update([](CodeEditor& e, runtime::Context<CodeEditor>& cx) { e.set_language("cpp", cx); });
        app.run_until_idle();
    }
    std::vector<kit::StyledRun> runs(std::size_t line) const { return e().line_runs(line, app); }
};

TEST(EditorHighlighting, styles_after_random_edits_equal_a_fresh_highlight_of_the_same_text) {
    HighlightFixture f("int main() {\n  return 42; // answer\n}\n/* a\n   block */ char* s = \"x\";\n");
    std::mt19937 random(7);
    // Comment marks and quotes can restyle lines far below the edit, and "é" takes two bytes,
    // which is why random offsets are rounded down to a character boundary.
    const std::vector<std::string> pieces = {"int ", "/*", "*/", "\"", "// c", "\n", "\r\n", "0x1F", "é", " return"};
    for (int step = 0; step < 60; ++step) {
        f.update([&](CodeEditor& e, runtime::Context<CodeEditor>& cx) {
            const Rope& text = e.text();
            const std::size_t at =
                text.floor_char_boundary(std::uniform_int_distribution<std::size_t>(0, text.size())(random));
            if (random() % 5 == 0) {
                // Two cursors typing at once: one change of two edits.
                const std::size_t other =
                    text.floor_char_boundary(std::uniform_int_distribution<std::size_t>(0, text.size())(random));
                const std::size_t a = std::min(at, other), b = std::max(at, other);
                const std::string& piece = pieces[random() % pieces.size()];
                (void)e.buffer().edit({Splice{{a, a}, piece}, Splice{{b, b}, piece}});
            } else if (random() % 3 == 0 && at < text.size()) {
                // Removes one whole character. At the end of the text there is none, so that case
                // falls through to an insertion.
                const std::size_t end = text.next_char_boundary(at);
                (void)e.buffer().edit({Splice{{at, end}, ""}});
            } else {
                (void)e.buffer().edit({Splice{{at, at}, pieces[random() % pieces.size()]}});
            }
            e.take_changes(cx);
        });
        // Now and then the highlighter catches up between edits.
        if (step % 4 == 0) f.app.run_until_idle();
    }
    // The last catch-up in the loop comes at step 56, so the edits of steps 57 to 59 may still be
    // waiting.
    f.app.run_until_idle();
    const std::string text = f.text();
    const auto expected = fresh_runs(f.app, text);
    ASSERT_EQ(expected.size(), f.e().text().line_count());
    for (std::size_t line = 0; line < expected.size(); ++line) {
        SCOPED_TRACE("line " + std::to_string(line) + ": " + f.e().text().line_text(line));
        EXPECT_EQ(describe(f.runs(line)), describe(expected[line]));
    }
}

TEST(EditorHighlighting, styles_of_an_older_text_are_never_drawn_over_a_changed_line) {
    HighlightFixture f("int a = 1;\nint b = 2;\nint c = 3;\n");
    ASSERT_FALSE(f.runs(2).empty());
    const std::uint64_t version = f.e().buffer().version();
    // An edit of line 1 opens a comment that runs to the end: until the
    // highlighter has the new text, lines from 1 on show no styles at all.
    f.editor.update(f.app, [](CodeEditor& e, runtime::Context<CodeEditor>& cx) {
        (void)e.buffer().edit({Splice{{11, 11}, "/*"}});
        e.take_changes(cx);
    });
    // The result of the edit is discarded above, so the changed version is what shows that it took
    // place.
    EXPECT_NE(f.e().buffer().version(), version);
    EXPECT_FALSE(f.runs(0).empty());
    EXPECT_TRUE(f.runs(1).empty());
    EXPECT_TRUE(f.runs(2).empty());
    f.app.run_until_idle();
    ASSERT_EQ(f.runs(2).size(), 1u);
    EXPECT_EQ(f.runs(2)[0].style.color, QColor("#00ff00"));
}

}  // namespace
}  // namespace editor::tests
