/*
 * Checks the text shown on a terminal's tab and the question asked before busy terminals are
 * closed. Both are tested as plain calls on strings and counts, with no terminal running.
 */
#include <gtest/gtest.h>

#include "terminal/tab_labels.h"

namespace {

using terminal::tab_label;

TEST(TabLabels, titles_that_read_as_folders_show_the_name_and_the_last_part) {
    struct Case {
        std::optional<std::string> label;
        std::string title;
        std::string name;
        std::string shown;
    };
    // A label wins over the title, and a blank title falls back to the name. Up to 24 characters
    // are shown whole; 25 become 23 and an ellipsis. The accented letter counts as one character
    // although it takes two bytes in UTF-8.
    const Case cases[] = {
        {"build", "vim x", "bash", "build"},
        {{}, "me@box: ~/src/app", "bash", "bash \u00b7 app"},
        {{}, "me@box:", "bash", "bash \u00b7 /"},
        {{}, "a b@c:/x", "bash", "a b@c:/x"},
        {{}, "C:\\Users\\me\\proj\\", "pwsh", "pwsh \u00b7 proj"},
        {{}, "C:\\", "pwsh", "pwsh \u00b7 C:"},
        {{}, "~", "pwsh", "pwsh \u00b7 ~"},
        {{}, "///", "pwsh", "pwsh \u00b7 /"},
        {{}, "vim notes.txt", "bash", "vim notes.txt"},
        {{}, "  \t", "bash", "bash"},
        {std::string(24, 'x'), "", "", std::string(24, 'x')},
        {std::string(25, 'x'), "", "", std::string(23, 'x') + "\u2026"},
        {{}, "\u00e9" + std::string(30, 'e'), "", "\u00e9" + std::string(22, 'e') + "\u2026"},
    };
    for (const Case& c : cases) EXPECT_EQ(tab_label(c.label, c.title, c.name), c.shown) << c.title;
}

TEST(TabLabels, the_close_question_names_one_busy_terminal_or_counts_several) {
    // With no busy terminal there is no question, however many are being closed.
    EXPECT_FALSE(terminal::close_question(3, {}));
    auto one = terminal::close_question(1, {"agent"});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->title, "Close the terminal?");
    EXPECT_EQ(one->message,
              "The agent in \u201c"
              "agent\u201d is still at work or waiting for you. Closing the terminal stops it; what it did so far "
              "stays.");
    // The title follows the number closed, two, while the message follows the number busy, one.
    auto of_two = terminal::close_question(2, {"agent"});
    EXPECT_EQ(of_two->title, "Close the terminals?");
    EXPECT_NE(of_two->message.find("Closing its terminal stops it"), std::string::npos);
    auto many = terminal::close_question(3, {"a", "b"});
    EXPECT_EQ(many->message,
              "Agents in 2 of these terminals are still at work or waiting for you. Closing the terminals stops them; "
              "what they did so far stays.");
}

}  // namespace
