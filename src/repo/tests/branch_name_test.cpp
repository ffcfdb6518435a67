/*
 * Runs two text cleaners over tables of inputs: one turns what a user typed into a branch name or
 * a refusal, the other strips the wrapping from an agent's reply. Each row holds an input and the
 * exact result expected, and a failed check prints the input, so a row can be added without
 * touching the loops.
 */
#include <gtest/gtest.h>

#include "repo/agent_text.h"
#include "repo/branch_name.h"

namespace {

using repo::BranchNameCheck;
using Kind = BranchNameCheck::Kind;

// These sentences are compared whole with the text of a refused check, so new wording in the code
// under test has to be repeated here.
constexpr std::string_view rule1 = "A branch name cannot contain ~ ^ : ? * [ or \\";
constexpr std::string_view rule2 = "A branch name cannot contain \u201c..\u201d, \u201c@{\u201d or \u201c//\u201d";
constexpr std::string_view rule3 = "A branch name, or a part of it after a /, cannot start with - / or .";
constexpr std::string_view rule4 = "A branch name, or a part of it before a /, cannot end with / . or .lock";
constexpr std::string_view rule5 = "That name is taken by Git itself";

// White space comes off the ends and a run of it inside becomes one hyphen, so "fix  login" gives
// fix-login. When two rules are broken the lower one is told: "-a:b" breaks rule1 and rule3 and
// gives rule1.
TEST(BranchNames, typed_text_becomes_a_name_or_the_first_broken_rule) {
    struct Case {
        std::string_view text;
        Kind kind;
        std::string_view result;
    } cases[] = {
        {"", Kind::Empty, ""},
        {"   ", Kind::Empty, ""},
        {"\tfix\n", Kind::Valid, "fix"},
        {"fix  login", Kind::Valid, "fix-login"},
        {"a\u0085b", Kind::Valid, "a-b"},
        {"a~b", Kind::Invalid, rule1},
        {"a^b", Kind::Invalid, rule1},
        {"a:b", Kind::Invalid, rule1},
        {"a?b", Kind::Invalid, rule1},
        {"a*b", Kind::Invalid, rule1},
        {"a[b", Kind::Invalid, rule1},
        {"a\\b", Kind::Invalid, rule1},
        {"a\u0007b", Kind::Invalid, rule1},
        {"a\u0080b", Kind::Invalid, rule1},
        {"a\x7f"
         "b",
         Kind::Invalid, rule1},
        {"a..b", Kind::Invalid, rule2},
        {"a@{b", Kind::Invalid, rule2},
        {"a//b", Kind::Invalid, rule2},
        {"a@b", Kind::Valid, "a@b"},
        {"-x", Kind::Invalid, rule3},
        {"/x", Kind::Invalid, rule3},
        {".x", Kind::Invalid, rule3},
        {"a/.b", Kind::Invalid, rule3},
        {"a/-b", Kind::Valid, "a/-b"},
        {"a/", Kind::Invalid, rule4},
        {"a.", Kind::Invalid, rule4},
        {"a.lock", Kind::Invalid, rule4},
        {"a.lock/b", Kind::Invalid, rule4},
        {"a.locked", Kind::Valid, "a.locked"},
        {"a.lockb", Kind::Valid, "a.lockb"},
        {"HEAD", Kind::Invalid, rule5},
        {"@", Kind::Invalid, rule5},
        {"HEAD2", Kind::Valid, "HEAD2"},
        {"head", Kind::Valid, "head"},
        {"@x", Kind::Valid, "@x"},
        {"-a:b", Kind::Invalid, rule1},
        {"main", Kind::Valid, "main"},
    };
    for (const Case& c : cases) {
        BranchNameCheck check = repo::branch_name_from_text(c.text);
        EXPECT_EQ(check.kind, c.kind) << c.text;
        EXPECT_EQ(check.text, c.result) << c.text;
    }
}

// The fence goes before the quotes, so a quoted text inside a fence loses both. A fence without
// its closing half stays, and so do quotes in the middle of a sentence.
TEST(AgentText, fences_quotes_and_white_space_come_off) {
    struct Case {
        std::string_view text;
        std::string_view tidy;
    } cases[] = {
        {"  ```text\nFix the login redirect\n\nBody.\n```  \n", "Fix the login redirect\n\nBody."},
        {"```\nno closing fence", "```\nno closing fence"},
        {"```", "```"},
        {"```word```", "word"},
        {"\"Quoted message\"", "Quoted message"},
        {"\"\"twice\"\"", "twice"},
        {"say \"hi\" now", "say \"hi\" now"},
        {"\u201ctypographic\u201d", "\u201ctypographic\u201d"},
        {"\"\"\"", ""},
        {" \n\t ", ""},
        {"```md\n\"Inside\"\n```", "Inside"},
    };
    for (const Case& c : cases) EXPECT_EQ(repo::tidy_agent_text(c.text), c.tidy) << c.text;
}

}  // namespace
