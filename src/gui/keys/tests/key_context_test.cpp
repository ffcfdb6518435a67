/*
 * Checks the two halves of context matching: KeyContext texts, which become a stack ordered from
 * outermost to innermost, and KeyContextPredicate texts, which are parsed once and then asked
 * about such a stack. For a given stack, eval says whether the predicate holds and depth says how
 * far down the match reaches. The tables fix operator precedence, the printed form and the exact
 * error sentences. The last test bounds nesting and the work of matching.
 */
#include <gtest/gtest.h>

#include "gui/keys/key_context.h"

namespace gui {
namespace {

// Keeps the order of the texts, so the last one is the innermost context and has the greatest
// depth.
std::vector<KeyContext> stack_of(std::initializer_list<const char*> texts) {
    std::vector<KeyContext> stack;
    for (const char* text : texts) stack.push_back(KeyContext::parse(text).value());
    return stack;
}

TEST(KeyContext, ParsesNamesAndPairs) {
    // The text repeats mode and puts Input after a pair. The later value replaces full, and
    // printing puts the names before the pair, which gives "Editor Input mode=auto_height".
    auto context = KeyContext::parse(" Editor  mode=full Input mode=auto_height ");
    ASSERT_TRUE(context) << context.error().message();
    EXPECT_TRUE(context->contains("Editor"));
    EXPECT_TRUE(context->contains("Input"));
    // The key of a pair is not a name to contains(), although the bare predicate "mode" further
    // down does hold on a context with mode=full.
    EXPECT_FALSE(context->contains("mode"));
    EXPECT_EQ(context->value("mode"), "auto_height");
    EXPECT_EQ(context->to_string(), "Editor Input mode=auto_height");
    EXPECT_EQ(KeyContext::parse(context->to_string()).value(), *context);
    // An empty text is a valid context without entries, whereas an empty predicate text is an
    // error.
    EXPECT_TRUE(KeyContext::parse("").value().empty());

    for (const char* bad : {"mode=", "=full", "a=b=c", "Work#space", "a==b"}) {
        auto refused = KeyContext::parse(bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_TRUE(refused.error().is(KeysErrorKind::InvalidKeyContext));
    }
}

struct PredicateCase {
    const char* predicate;
    std::vector<KeyContext> stack;
    bool holds;
    // The position, counted from 1 at the outermost context, of the deepest context the match
    // rests on. It is 0 when the predicate holds only because something is absent, as "!Terminal"
    // does even on an empty stack, and nullopt when the predicate does not hold.
    std::optional<std::size_t> depth;
};

TEST(KeyContextPredicate, HoldsOnTheFocusPathsContexts) {
    const auto workspace = stack_of({"Workspace", "Pane", "Editor mode=full"});
    const auto terminal = stack_of({"Workspace", "Pane", "Terminal"});
    const auto file_input = stack_of({"Workspace", "FileView", "Input"});
    // Negation looks at the whole stack: "Workspace && !Terminal" fails once Terminal appears
    // below Workspace. "!mode == full" negates the comparison, not the name. The two sides of ">"
    // must match different contexts, the left one further out, but not necessarily adjacent:
    // "Workspace > Input && !Terminal" holds with FileView in between, while "FileView > Input"
    // fails on the single context "FileView Input".
    const PredicateCase cases[] = {
        {"Workspace", workspace, true, 1},
        {"Editor", workspace, true, 3},
        {"Terminal", workspace, false, std::nullopt},
        {"Workspace && !Terminal", workspace, true, 1},
        {"Workspace && !Terminal", terminal, false, std::nullopt},
        {"!Terminal", workspace, true, 0},
        {"!Terminal", {}, true, 0},
        {"Terminal || Editor", workspace, true, 3},
        {"Terminal || Editor", terminal, true, 3},
        {"(Terminal || Editor) && Pane", workspace, true, 3},
        {"!(Terminal || Editor)", terminal, false, std::nullopt},
        {"mode == full", workspace, true, 3},
        {"mode != full", workspace, false, std::nullopt},
        {"mode == auto", workspace, false, std::nullopt},
        {"mode != auto", terminal, true, 0},
        {"!mode == full", workspace, false, std::nullopt},
        {"mode", workspace, true, 3},
        {"FileView > Input", file_input, true, 3},
        {"Input > FileView", file_input, false, std::nullopt},
        {"FileView > Input", stack_of({"FileView Input"}), false, std::nullopt},
        {"Workspace > FileView > Input", file_input, true, 3},
        {"Workspace > Input && !Terminal", file_input, true, 3},
        {"Workspace > Input || Terminal", terminal, true, 3},
        {"Workspace", {}, false, std::nullopt},
    };
    for (const PredicateCase& c : cases) {
        SCOPED_TRACE(c.predicate);
        auto predicate = KeyContextPredicate::parse(c.predicate);
        ASSERT_TRUE(predicate) << predicate.error().message();
        EXPECT_EQ(predicate->eval(c.stack), c.holds);
        EXPECT_EQ(predicate->depth(c.stack), c.depth);
    }
}

TEST(KeyContextPredicate, PrintsWhatItParsed) {
    // Printing drops the parentheses that the grouping does not need and keeps those that it does.
    // "&&" groups to the left, so "(a && b) && c" loses its pair while "a && (b && c)" keeps it.
    // "(a > b) && c" keeps its pair because ">" binds more loosely than "&&".
    const std::pair<const char*, const char*> cases[] = {
        {"Workspace && !Terminal", "Workspace && !Terminal"},
        {"  a&&b||c ", "a && b || c"},
        {"a && (b || c)", "a && (b || c)"},
        {"(a && b) && c", "a && b && c"},
        {"a && (b && c)", "a && (b && c)"},
        {"!(a || b)", "!(a || b)"},
        {"!!a", "!!a"},
        {"!mode==full", "!mode == full"},
        {"a > b && c", "a > b && c"},
        {"(a > b) && c", "(a > b) && c"},
        {"a > (b > c)", "a > (b > c)"},
        {"((x))", "x"},
    };
    for (const auto& [text, printed] : cases) {
        SCOPED_TRACE(text);
        auto predicate = KeyContextPredicate::parse(text);
        ASSERT_TRUE(predicate) << predicate.error().message();
        EXPECT_EQ(predicate->to_string(), printed);
        EXPECT_EQ(KeyContextPredicate::parse(predicate->to_string()).value(), *predicate);
    }
}

TEST(KeyContextPredicate, ParseErrorsAreSentences) {
    // Positions count from 1, so in "a b" the stray name is at position 3. A text that stops too
    // early is reported as having its end there, without a position. The sentences are compared
    // whole, so any rewording has to be repeated here.
    const std::pair<const char*, const char*> cases[] = {
        {"", "The key context predicate \"\" is empty."},
        {"Workspace &&", "The key context predicate \"Workspace &&\" has its end where a name or \"(\" was expected."},
        {"a b", "The key context predicate \"a b\" has \"b\" at position 3 where an operator or the end was expected."},
        {"(a || b", "The key context predicate \"(a || b\" opens a parenthesis at position 1 that is not closed."},
        {"a & b",
         "The key context predicate \"a & b\" has the character \"&\" at position 3, which belongs to no name or "
         "operator."},
        {"mode ==", "The key context predicate \"mode ==\" has its end where a value was expected."},
        {"a)", "The key context predicate \"a)\" has \")\" at position 2 where an operator or the end was expected."},
        {"!", "The key context predicate \"!\" has its end where a name or \"(\" was expected."},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        auto predicate = KeyContextPredicate::parse(text);
        ASSERT_FALSE(predicate);
        EXPECT_TRUE(predicate.error().is(KeysErrorKind::InvalidPredicate));
        EXPECT_EQ(predicate.error().message(), message);
    }
}

TEST(KeyContextPredicate, OutsideTextCannotNestWithoutBound) {
    // Parentheses and "!" both count as nesting, and 10000 of either must come back as an ordinary
    // error instead of exhausting the call stack.
    for (std::string deep : {std::string(10000, '(') + "a" + std::string(10000, ')'), std::string(10000, '!') + "a"}) {
        auto refused = KeyContextPredicate::parse(deep);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().message().ends_with("nests deeper than 64 levels."));
    }
    std::string long_and = "a";
    // A flat chain is limited as well: 100 operators joining 101 names are refused without a
    // single parenthesis.
    for (int i = 0; i < 100; ++i) long_and += " && a";
    EXPECT_FALSE(KeyContextPredicate::parse(long_and));

    // A chain of ">" tries splits of the stack at every level; it stays quick.
    std::string chain = "A";
    // Together with the final "> B" this makes 41 operators, few enough to parse, and 42 names
    // that need 42 contexts at increasing depth. Neither stack of 30 contexts can satisfy that,
    // whatever its last entry is.
    for (int i = 0; i < 40; ++i) chain += " > A";
    auto predicate = KeyContextPredicate::parse(chain + " > B");
    ASSERT_TRUE(predicate) << predicate.error().message();
    std::vector<KeyContext> stack(30, KeyContext("A"));
    EXPECT_FALSE(predicate->eval(stack));
    stack.back() = KeyContext("B");
    EXPECT_FALSE(predicate->eval(stack));
    // The B at position 30 stays and 15 contexts are added, the last of which becomes B. That B at
    // position 45 has 43 contexts named A above it, more than the 41 required, so the match
    // reaches depth 45.
    stack.resize(45, KeyContext("A"));
    stack.back() = KeyContext("B");
    EXPECT_EQ(predicate->depth(stack), 45u);
}

}  // namespace
}  // namespace gui
