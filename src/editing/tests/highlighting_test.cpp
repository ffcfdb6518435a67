/*
 * Checks two functions that do not depend on each other: the mapping from dotted scopes to
 * highlight names, and the search for foldable blocks between braces. name_of turns the index
 * found for a scope into its name, so that the table can be written in plain names. folds runs the
 * brace scan with a version that matches the expected one, so the tests on text get a result; the
 * last test passes a differing version and expects none.
 */
#include <gtest/gtest.h>

#include "editing/fold_ranges.h"
#include "editing/highlight_names.h"

namespace editing {
namespace {

// The lookup gives an index into HIGHLIGHT_NAMES or nothing, and "(none)" stands for nothing in
// the table.
std::string_view name_of(std::string_view scope) {
    const auto index = highlight_name_for_scope(scope);
    return index ? HIGHLIGHT_NAMES[*index] : "(none)";
}

// Where two rules fit, the narrower one has to win: "keyword.operator.assignment" is an operator
// although "keyword" fits it too. Parts between dots match whole and with their case, so
// "comments" and "Comment" get no name.
TEST(HighlightNameForScope, the_first_matching_rule_decides) {
    struct Case {
        const char* scope;
        const char* name;
    };
    const Case cases[] = {
        {"comment.line.documentation.js", "comment.doc"},
        {"comment.line", "comment"},
        {"comment.block", "comment"},
        {"string.regexp.x", "string.regex"},
        {"string.regex", "string"},
        {"constant.character.escape.x", "string.escape"},
        {"constant.character", "constant"},
        {"constant.language.null", "constant"},
        {"constant.language.boolean.true", "boolean"},
        {"constant.numeric.integer", "number"},
        {"keyword.control.import.x", "preproc"},
        {"keyword.control", "keyword"},
        {"keyword.operator.assignment", "operator"},
        {"storage.type.function.js", "keyword"},
        {"storage.modifier.pub", "keyword"},
        {"variable.function.x", "function"},
        {"entity.name.class.cpp", "type"},
        {"entity.name.tag.html", "tag"},
        {"variable.language.this", "variable.special"},
        {"variable.other.member.c", "property"},
        {"variable.parameter", "variable"},
        {"markup.heading.1", "title"},
        {"meta.function-call.x", "(none)"},
        {"meta.preprocessor.include", "(none)"},
        {"source.js", "(none)"},
        {"text.html.markdown", "(none)"},
        {"invalid.illegal", "(none)"},
        {"punctuation.definition.string.begin.js", "(none)"},
        {"punctuation.definition.tag", "punctuation"},
        {"punctuation.definition.block", "punctuation.bracket"},
        {"punctuation.separator.comma", "punctuation.delimiter"},
        {"markup.underline", "(none)"},
        {"markup.underline.link.image", "link_uri"},
        {"markup.list.unnumbered", "punctuation.list_marker"},
        {"markup.bold", "emphasis.strong"},
        {"markup.raw.inline", "text.literal"},
        {"entity.name", "(none)"},
        {"entity.other", "(none)"},
        {"entity.other.attribute-name.id", "attribute"},
        {"Comment", "(none)"},
        {"comments", "(none)"},
    };
    for (const Case& c : cases) EXPECT_EQ(name_of(c.scope), c.name) << c.scope;
}

// Both versions are 4, so the scan is not given up. If it were, value() would throw and fail the
// test.
std::vector<FoldRange> folds(std::string_view text) {
    const std::atomic<std::uint64_t> version{4};
    return brace_fold_ranges(text, version, 4).value();
}

TEST(BraceFoldRanges, blocks_of_three_lines_or_more) {
    EXPECT_EQ(folds("\n\n\n{\n}\n"), std::vector<FoldRange>{});
    EXPECT_EQ(folds("\n\n\n{\n\n}\n"), (std::vector<FoldRange>{{3, 5}}));
    // The inner block closes first and is the one kept for line 0.
    EXPECT_EQ(folds("{{\n\n\n}\n\n\n}"), (std::vector<FoldRange>{{0, 3}}));
    // The inner block closes first, yet the result is ordered by opening line.
    EXPECT_EQ(folds("a {\n b {\n\n }\n\n}\r\n"), (std::vector<FoldRange>{{0, 5}, {1, 3}}));
    EXPECT_EQ(folds(""), std::vector<FoldRange>{});
    EXPECT_EQ(folds("}\n{\n\n"), std::vector<FoldRange>{});  // unbalanced braces are tolerated
}

// The hidden braces stand on lines between the real pair. Were one of them counted, it would close
// the block too early and the range would end on another line or be missing.
TEST(BraceFoldRanges, quotes_and_comments_hide_braces) {
    EXPECT_EQ(folds("{\n\"}\" '}' `}`\n}"), (std::vector<FoldRange>{{0, 2}}));
    EXPECT_EQ(folds("{\n\"\\\"}\"\n}"), (std::vector<FoldRange>{{0, 2}}));  // an escaped quote does not end it
    EXPECT_EQ(folds("{\n\"open\n\n}"), (std::vector<FoldRange>{{0, 3}}));   // a quote ends with its line
    EXPECT_EQ(folds("{\n# }\n// }\n}"), (std::vector<FoldRange>{{0, 3}}));
    EXPECT_EQ(folds("{\na / b }\n\n{"), std::vector<FoldRange>{});  // a single slash hides nothing
}

TEST(BraceFoldRanges, long_lines_count_for_nothing) {
    // The limit is 20,000 bytes including the line break, so the two strings lie on either side of
    // it.
    const std::string long_line = std::string(19'999, 'x') + "}\n";  // 20,001 bytes with its break
    const std::string fits = std::string(19'998, 'x') + "}\n";       // 20,000 bytes
    EXPECT_EQ(folds("{\n\n" + long_line + "\n}"), (std::vector<FoldRange>{{0, 4}}));
    EXPECT_EQ(folds("{\n\n" + fits + "\n}"), (std::vector<FoldRange>{{0, 2}}));
}

TEST(BraceFoldRanges, a_changed_version_gives_up) {
    // The text alone would fold as {0, 2}; the version 5 against the expected 4 is what leaves no
    // result.
    const std::atomic<std::uint64_t> version{5};
    EXPECT_EQ(brace_fold_ranges("{\n\n}", version, 4), std::nullopt);
}

}  // namespace
}  // namespace editing
