/*
 * Checks the helpers that change a text input from code: filling it without losing the user's
 * words, replacing or clearing its text, and giving it focus.
 */
#include <gtest/gtest.h>

#include "workspace/screen/input_updates.h"
#include "workspace/screen/tests/screen_fixture.h"

namespace workspace {
namespace {

class InputUpdates : public testing::ScreenFixture {};

TEST_F(InputUpdates, a_fill_keeps_what_the_user_typed_and_a_set_replaces_it_with_the_caret_at_the_end) {
    struct Case {
        std::string before;
        bool filled;
        std::string after;
    };
    // Text made of nothing but whitespace counts as empty and is filled. Real text is left exactly
    // as typed, with its outer spaces.
    for (const Case& c : std::vector<Case>{{"", true, "Nightly build"},
                                           {"  \t ", true, "Nightly build"},
                                           {"Mine", false, "Mine"},
                                           {" Mine ", false, " Mine "}}) {
        gui::TextInput input;
        input.model().set_text(c.before);
        EXPECT_EQ(input_updates::fill(input, "Nightly build"), c.filled) << c.before;
        EXPECT_EQ(input.text(), c.after) << c.before;
    }

    gui::TextInput input;
    input.model().set_text("old text");
    // The old selection covers 8 characters, more than the new text has. Afterwards anchor and
    // head both sit at 3, the end of "new", so nothing stays selected.
    input.model().select_all();
    input_updates::set_text(input, "new");
    EXPECT_EQ(input.text(), "new");
    EXPECT_EQ(input.model().selection().anchor, 3u);
    EXPECT_EQ(input.model().selection().head, 3u);
    input_updates::clear(input);
    EXPECT_EQ(input.text(), "");
    EXPECT_EQ(input.model().cursor(), 0u);
}

TEST_F(InputUpdates, focusing_an_input_starts_its_cursor_and_may_clear_it_first) {
    gui::TextInput input;
    input.model().set_text("draft");
    // The last argument asks for the draft to be cleared first.
    input_updates::focus(input, win(), true);
    EXPECT_EQ(input.text(), "");
    EXPECT_TRUE(input.focus_handle().is_focused(win()));
}

}  // namespace
}  // namespace workspace
