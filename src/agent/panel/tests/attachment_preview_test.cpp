/*
 * Pins down what an attachment card shows: how much of a file is loaded, how text is cut into
 * lines, and which kind of preview an attachment leads to. The loading tests write real files into
 * a temporary folder, while the line, source and path tests work on plain values. The path checks
 * cover matching a file against a root and shortening a path for display.
 */
#include "agent/panel/attachment_preview.h"

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"

namespace agent {
namespace {

TEST(AttachmentPreview, reads_at_most_256_kib_and_refuses_binary_files) {
    qm_test::TempDir dir;
    struct Case {
        const char* name;
        std::string content;
        std::optional<std::size_t> shown;
        bool truncated;
        std::optional<std::string> message;
    };
    // The zero byte case passes its length, 5, because a string built from the bare literal would
    // end at the zero. The invalid UTF-8 case has 2 bytes but shows 4: the 'a', and three for the
    // replacement character that takes the place of the bad byte.
    const Case cases[] = {
        {"empty", "", 0, false, std::nullopt},
        {"exactly the limit", std::string(preview_byte_limit, 'a'), preview_byte_limit, false, std::nullopt},
        {"one byte more", std::string(preview_byte_limit + 1, 'a'), preview_byte_limit, true, std::nullopt},
        {"a zero byte", std::string("ab\0cd", 5), std::nullopt, false, "Binary file"},
        {"invalid UTF-8", "a\xff", 4, false, std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        const auto path = dir.write("f" + std::to_string(n++), c.content);
        auto loaded = load_text_preview(path);
        // Stops the test on a mismatch, since the lines below read either the error or the value.
        ASSERT_EQ(loaded.has_value(), !c.message.has_value()) << c.name;
        if (c.message) {
            EXPECT_EQ(loaded.error().message(), *c.message) << c.name;
            continue;
        }
        EXPECT_EQ(loaded->text.size(), *c.shown) << c.name;
        EXPECT_EQ(loaded->truncated, c.truncated) << c.name;
    }
    auto missing = load_text_preview(dir.path() / "missing");
    ASSERT_FALSE(missing);
    // Compares the start alone, leaving the reason after it open.
    EXPECT_TRUE(missing.error().message().starts_with("Cannot read it: "));
}

TEST(AttachmentPreview, splits_lines_as_a_card_shows_them) {
    EXPECT_EQ(preview_lines("").total, 0u);
    // A line break ends a line and does not open another, so the final one adds no third line; the
    // carriage return before a break goes with it.
    auto two = preview_lines("a\r\nb\n");
    EXPECT_EQ(two.total, 2u);
    EXPECT_EQ(two.lines, (std::vector<std::string_view>{"a", "b"}));
    // Without a line feed after it, the carriage return stays part of the text.
    EXPECT_EQ(preview_lines("a\r").lines.front(), "a\r");
    std::string many;
    for (int i = 0; i < 30; ++i) many += "line\n";
    auto cut = preview_lines(many);
    // The lines kept stop at the card's limit while the total still counts all 30.
    EXPECT_EQ(cut.lines.size(), card_line_limit);
    EXPECT_EQ(cut.total, 30u);
}

TEST(AttachmentPreview, a_mention_previews_the_file_it_resolves_to) {
    const std::vector<LabelledFolder> roots = {{"work", "/w", 1}};
    auto file = attachment_card_source({MentionAttachment{"notes/a.md"}, false}, roots);
    ASSERT_TRUE(std::holds_alternative<preview::File>(file));
    EXPECT_EQ(std::get<preview::File>(file).path, "/w/notes/a.md");
    // With two roots the first part of the mention, x, is neither label a nor b, so there is no
    // file to show.
    EXPECT_TRUE(std::holds_alternative<preview::Nothing>(
        attachment_card_source({MentionAttachment{"x/a.md"}, false}, {{"a", "/a", 1}, {"b", "/b", 1}})));
    EXPECT_TRUE(std::holds_alternative<preview::Image>(
        attachment_card_source({FileAttachment{"Pasted image", "/c/p.png"}, true}, roots)));
    EXPECT_TRUE(
        std::holds_alternative<preview::Text>(attachment_card_source({SnippetAttachment{"l", "t"}, false}, roots)));
}

TEST(PathMatching, strips_the_root_and_leading_dots_and_compares_exactly) {
    EXPECT_TRUE(path_matches("/work/proj", "/work/proj/notes/list.txt", "notes/list.txt"));
    EXPECT_TRUE(path_matches("/work/proj/", "/work/proj/notes/list.txt", "notes/list.txt"));
    EXPECT_TRUE(path_matches("/work/proj", "./notes/list.txt", "notes/list.txt"));
    EXPECT_TRUE(path_matches("/work/proj", "notes\\list.txt", "notes/list.txt"));
    EXPECT_FALSE(path_matches("/work/proj", "Notes/list.txt", "notes/list.txt"));
    // The last three parts stay behind an ellipsis; a path with fewer is left as it is.
    EXPECT_EQ(short_path("/home/me/work/proj/notes/list.txt"), "\u2026/proj/notes/list.txt");
    EXPECT_EQ(short_path("/home/me"), "/home/me");
    EXPECT_EQ(short_path("list.txt"), "list.txt");
    EXPECT_EQ(short_path(""), "");
}

}  // namespace
}  // namespace agent
