/*
 * Checks the texts made from a code selection: its location label, language token, prompt and chip
 * label. The action decides whether there is a prompt at all, and the location label is embedded
 * in both the prompt and the chip.
 */
#include "editing/selection_prompt.h"

#include <gtest/gtest.h>

namespace editing {
namespace {

SelectionSnippet snippet(std::string path, std::uint32_t first, std::uint32_t last, SelectionAction action) {
    return {
        .path = std::move(path), .text = "x", .language = "", .first_line = first, .last_line = last, .action = action};
}

TEST(SelectionPrompt, labels_and_language_tokens) {
    EXPECT_EQ(location_label(snippet("a.py", 7, 7, SelectionAction::Ask)), "a.py:7");
    EXPECT_EQ(location_label(snippet("dir with space/é.py", 7, 9, SelectionAction::Ask)), "dir with space/é.py:7-9");
    EXPECT_EQ(snippet_language("src/main.rs"), "rs");
    // The dot in the directory name doesn't count; without one in the file name, the whole name is
    // the token.
    EXPECT_EQ(snippet_language("v1.2/Makefile"), "Makefile");
    // Nothing follows the dot, so the name is kept whole rather than giving an empty token.
    EXPECT_EQ(snippet_language("notes."), "notes.");
}

TEST(SelectionPrompt, three_prompts_and_none_for_a_question) {
    const std::string look_up =
        "Before answering, look up what it calls and what calls it in this codebase, so the "
        "answer reflects how it is really used.";
    for (const auto action : {SelectionAction::Explain, SelectionAction::FindBugs, SelectionAction::WriteTests}) {
        const auto prompt = selection_prompt(snippet("src/lib.rs", 12, 20, action));
        ASSERT_TRUE(prompt);
        EXPECT_NE(prompt->find("`src/lib.rs:12-20`"), std::string::npos);
        const std::size_t at = prompt->find(look_up);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(prompt->find(look_up, at + 1), std::string::npos);  // exactly once
        // Also fails when the location is missing, because npos is larger than any position.
        EXPECT_GT(at, prompt->find("`src/lib.rs"));
    }
    EXPECT_EQ(*selection_prompt(snippet("src/lib.rs", 12, 20, SelectionAction::FindBugs)),
              "Look for bugs and edge cases in the attached code from `src/lib.rs:12-20`. " + look_up +
                  " List real problems with the line they are on and a fix for each; say so if it looks right. Do not "
                  "edit files.");
    // Ask gives no value for either text, so a caller must test the result before using it.
    EXPECT_EQ(selection_prompt(snippet("a.py", 1, 1, SelectionAction::Ask)), std::nullopt);
    EXPECT_EQ(selection_chip_label(snippet("a.py", 1, 1, SelectionAction::Ask)), std::nullopt);
    EXPECT_EQ(selection_chip_label(snippet("a.py", 1, 2, SelectionAction::WriteTests)), "Write tests a.py:1-2");
}

}  // namespace
}  // namespace editing
