/*
 * Checks how a stack of scopes becomes a token name and how source text becomes styled runs. One
 * table test hands stacks straight to highlight_name; the others set up a TestApp, call
 * highlight_code or the Markdown hook with a callback, and run the app until it is idle, since the
 * answer does not arrive within the call. Grammars and the applied theme live in the app as
 * globals, so each test installs what it needs before it starts a highlight. Callbacks append to a
 * list or raise a counter where the number of answers matters as much as their contents.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "kit/highlight.h"
#include "kit/theme.h"
#include "runtime/test_app.h"
#include "syntax/bundled.h"
#include "theme/appearance.h"

namespace kit {
namespace {

// Names go in outermost first. push hands back the extended stack, so its result has to be
// assigned each time; an empty list gives an empty stack.
syntax::ScopeStack stack_of(const std::vector<std::string>& names) {
    syntax::ScopeStack out;
    for (const auto& name : names) out = out.push(name);
    return out;
}

TEST(Highlight, the_innermost_scope_that_names_something_names_the_token) {
    struct Case {
        std::vector<std::string> scopes;
        std::optional<std::string_view> name;
    };
    // Some rows differ in one detail to fix which rule wins: comment.block alone gives "comment",
    // while comment.block.documentation gives "comment.doc". Likewise punctuation that begins a
    // string counts as "string", but that of a tag stays "punctuation".
    const std::vector<Case> cases = {
        {{"source.cpp", "keyword.control.return.cpp"}, "keyword"},
        {{"source.cpp", "keyword.operator.assignment.cpp"}, "operator"},
        {{"source.cpp", "comment.block.documentation.cpp"}, "comment.doc"},
        {{"source.cpp", "comment.block.cpp"}, "comment"},
        {{"source.cpp", "string.quoted.double.cpp", "punctuation.definition.string.begin.cpp"}, "string"},
        {{"source.cpp", "string.quoted.double.cpp", "constant.character.escape.cpp"}, "string.escape"},
        {{"source.ts", "meta.var.expr.ts", "storage.type.ts"}, "keyword"},
        {{"source.cpp", "storage.type.primitive.cpp"}, "keyword"},
        {{"source.js", "meta.function.js", "entity.name.function.js"}, "function"},
        {{"source.rust", "punctuation.definition.tag.rust"}, "punctuation"},
        {{"source.python", "constant.language.python"}, "constant"},
        {{"source.ts", "constant.language.boolean.true.ts"}, "boolean"},
        // An inner scope that no rule knows leaves the choice to the outer one.
        {{"source.cpp", "string.quoted.double.cpp", "meta.nothing.cpp"}, "string"},
        {{"source.cpp", "meta.block.cpp"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        // back() on an empty vector is undefined, so the case without scopes gets a label of its
        // own.
        SCOPED_TRACE(c.scopes.empty() ? std::string("none") : c.scopes.back());
        EXPECT_EQ(highlight_name(stack_of(c.scopes)), c.name);
    }
}

// Styles just three token names, each with a different mix of colour, weight and slant, so a test
// can tell from a run's style which name it got. Tokens with other names have no style here.
theme::AppliedTheme theme_with_styles() {
    auto styles = theme::SyntaxStyles::from_json(*base::parse_json(R"j({
        "keyword": {"color": "#ff0000", "font_weight": 700},
        "comment": {"color": "#00ff00", "font_style": "italic"},
        "number": {"color": "#0000ff"}
    })j"));
    theme::AppliedTheme applied;
    theme::HighlightStyle highlight;
    highlight.syntax = *styles;
    applied.highlight = highlight;
    return applied;
}

TEST(Highlight, code_is_highlighted_in_the_background_in_the_theme_s_styles) {
    runtime::TestApp app;
    syntax::install_bundled_grammars(app);
    app.set_global(theme_with_styles());
    // Two tokens stand on the second line to show that offsets count from the start of the whole
    // text: the first line takes 10 characters with its newline, so "return" starts at 12, not at
    // 2.
    const std::string code = "int f() {\n  return 42; // x\n}";
    std::vector<std::vector<StyledRun>> delivered;
    highlight_code(app, "C++", code, [&](std::vector<StyledRun> runs) { delivered.push_back(std::move(runs)); });
    // The answer must not come from inside the call; it waits for the app to run.
    EXPECT_TRUE(delivered.empty());
    app.run_until_idle();
    ASSERT_EQ(delivered.size(), 1u);
    std::vector<std::string> texts;
    for (const auto& run : delivered[0]) {
        std::string text = code.substr(run.start, run.end - run.start);
        // Only attributes that are set are added, so "42 #0000ff" also proves that the number
        // carries neither a weight nor a slant.
        if (run.style.color) text += " " + run.style.color->name().toStdString();
        if (run.style.italic && *run.style.italic) text += " italic";
        if (run.style.weight) text += " " + std::to_string(*run.style.weight);
        texts.push_back(text);
    }
    // The comment's run takes in the space before the slashes. The function name, brackets and
    // semicolon yield no run, as the theme has no style for them.
    EXPECT_EQ(texts, (std::vector<std::string>{"int #ff0000 700", "return #ff0000 700", "42 #0000ff",
                                               " // x #00ff00 italic"}));
}

TEST(Highlight, the_markdown_views_hook_hands_back_the_same_runs) {
    runtime::TestApp app;
    syntax::install_bundled_grammars(app);
    app.set_global(theme_with_styles());
    std::vector<markdown::HighlightRun> runs;
    markdown_highlight_hook(app)({"return 1;", "cpp"}, [&](std::vector<markdown::HighlightRun> got) { runs = got; });
    app.run_until_idle();
    ASSERT_FALSE(runs.empty());
    // The end is exclusive: "return" fills offsets 0 to 5, so its run is 0 to 6.
    EXPECT_EQ(runs[0].start, 0u);
    EXPECT_EQ(runs[0].end, 6u);
    EXPECT_TRUE(runs[0].style.color);
}

TEST(Highlight, a_long_block_is_answered_once_with_every_line) {
    runtime::TestApp app;
    syntax::install_bundled_grammars(app);
    app.set_global(theme_with_styles());
    std::string code;
    for (int i = 0; i < 600; ++i) code += "x = 1\n";
    std::vector<std::size_t> counts;
    highlight_code(app, "python", code, [&](std::vector<StyledRun> runs) { counts.push_back(runs.size()); });
    app.run_until_idle();
    // Each line gives one run, for its number, because the theme leaves "x" and "=" without a
    // style. A single entry of 600 shows one answer for the whole block; delivery in parts would
    // leave several smaller counts.
    EXPECT_EQ(counts, std::vector<std::size_t>{600});
}

TEST(Highlight, a_language_without_a_grammar_or_an_app_without_grammars_is_never_answered) {
    runtime::TestApp app;
    app.set_global(theme_with_styles());
    int calls = 0;
    // This request is made before any grammar is installed, and the installation below must not
    // bring it back to life.
    highlight_code(app, "cpp", "int x;", [&](std::vector<StyledRun>) { ++calls; });
    syntax::install_bundled_grammars(app);
    highlight_code(app, "no-such-language", "int x;", [&](std::vector<StyledRun>) { ++calls; });
    app.run_until_idle();
    EXPECT_EQ(calls, 0);
    // Empty text in a known language is still answered, with no runs, which tells it apart from a
    // language that has no grammar.
    highlight_code(app, "py", "", [&](std::vector<StyledRun> runs) {
        ++calls;
        EXPECT_TRUE(runs.empty());
    });
    app.run_until_idle();
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace kit
