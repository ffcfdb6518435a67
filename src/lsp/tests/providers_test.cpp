/*
 * Checks how a language server's columns, counted in UTF-16 units, are turned into columns counted
 * in whole characters, and what the provider answers without a manager. The conversion tests hand
 * built JSON straight to the lsp functions, with no server running. They share one line of text
 * whose emoji takes two units but is one character, so columns after it shift by one. The last
 * test builds a provider on a weak handle to a manager that has already been released.
 */
#include "lsp/providers.h"

#include <gtest/gtest.h>

#include "runtime/test_app.h"
#include "test_support/temp_dir.h"

namespace {

using base::Json;

// a, U+1F600, b
const std::string emoji_line =
    "a\xF0\x9F\x98\x80"
    "b";

// A range within one line. Columns are passed through untouched, so the same helper builds both
// the server's input and the expected result.
Json range(int line, int start, int end) {
    return Json{{"start", Json{{"line", line}, {"character", start}}},
                {"end", Json{{"line", line}, {"character", end}}}};
}

TEST(LspProvider, definition_answers_become_links_converted_against_the_right_text) {
    qm_test::TempDir folder;
    auto here = folder.write("here.ts", emoji_line);
    auto other = folder.write("other.ts", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80x");
    std::string here_uri = *lsp::file_uri(here);
    std::string other_uri = *lsp::file_uri(other);
    std::string gone_uri = *lsp::file_uri(folder.path() / "gone.ts");

    // A single location is accepted as well as an array. Its one range serves as both target
    // ranges, and there is no origin range to report.
    auto one = lsp::definition_links(Json{{"uri", here_uri}, {"range", range(0, 4, 4)}});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_FALSE(one[0].contains("originSelectionRange"));
    EXPECT_EQ(one[0]["targetRange"], one[0]["targetSelectionRange"]);
    lsp::convert_links(one, emoji_line, here);
    // In UTF-16 units the line is a at 0, the emoji at 1 and 2, b at 3 and the end at 4. In
    // characters the end is 3, so 4 becomes 3.
    EXPECT_EQ(one[0]["targetRange"], range(0, 3, 3));

    auto links = lsp::definition_links(Json::array({
        Json{{"originSelectionRange", range(0, 0, 4)},
             {"targetUri", other_uri},
             {"targetRange", range(0, 4, 5)},
             {"targetSelectionRange", range(0, 2, 4)}},
        Json{{"targetUri", gone_uri}, {"targetRange", range(0, 4, 4)}, {"targetSelectionRange", range(0, 4, 4)}},
        Json{{"targetUri", "untitled:1"}, {"targetRange", range(0, 4, 4)}, {"targetSelectionRange", range(0, 4, 4)}},
    }));
    // The text passed in belongs to the requesting file and serves the origin range. In other.ts,
    // two emoji come before x, so units 4 to 5 become characters 2 to 3.
    lsp::convert_links(links, emoji_line, here);
    EXPECT_EQ(links[0]["originSelectionRange"], range(0, 0, 3));
    EXPECT_EQ(links[0]["targetRange"], range(0, 2, 3));  // the other file's emoji, not this one's
    EXPECT_EQ(links[0]["targetSelectionRange"], range(0, 1, 2));
    EXPECT_EQ(links[1]["targetRange"], range(0, 4, 4));  // unreadable: as the server sent it
    EXPECT_EQ(links[2]["targetRange"], range(0, 3, 3));  // no file: the requesting text
    EXPECT_TRUE(lsp::definition_links(nullptr).empty());
}

TEST(LspProvider, completion_and_hover_ranges_convert_and_forms_are_kept) {
    // A null answer becomes an empty array, so the caller still gets a list.
    EXPECT_EQ(lsp::convert_completion(nullptr, emoji_line), Json::array());
    Json list = {
        {"isIncomplete", true},
        {"items", Json::array({Json{{"label", "x"},
                                    {"textEdit",
                                     Json{{"newText", "x"}, {"insert", range(0, 4, 4)}, {"replace", range(0, 1, 4)}}},
                                    {"additionalTextEdits", Json::array({Json{{"range", range(0, 4, 4)}}})}},
                               Json{{"label", "plain"}}})}};
    Json converted = lsp::convert_completion(list, emoji_line);
    EXPECT_EQ(converted["isIncomplete"], true);
    EXPECT_EQ(converted["items"][0]["textEdit"]["insert"], range(0, 3, 3));
    EXPECT_EQ(converted["items"][0]["textEdit"]["replace"], range(0, 1, 3));
    EXPECT_EQ(converted["items"][0]["additionalTextEdits"][0]["range"], range(0, 3, 3));
    // An item without ranges must come through unchanged.
    EXPECT_EQ(converted["items"][1], list["items"][1]);

    EXPECT_FALSE(lsp::convert_hover(nullptr, emoji_line));
    Json plain = {{"contents", "text"}};
    EXPECT_EQ(*lsp::convert_hover(plain, emoji_line), plain);
    Json ranged = {{"contents", "text"}, {"range", range(0, 0, 4)}};
    EXPECT_EQ((*lsp::convert_hover(ranged, emoji_line))["range"], range(0, 0, 3));
}

TEST(LspProvider, only_word_characters_and_nine_marks_open_the_completion_list) {
    // The two-byte é must count as one word character, and in a longer text the last character
    // decides: a followed by a quote opens the list, x followed by a blank does not.
    for (const char* opens : {"\xC3\xA9", "9", ".", "_", "<", "x", "a\"", "'", "/", ":", ">", "@"}) {
        EXPECT_TRUE(lsp::LspProvider::is_completion_trigger(0, opens)) << opens;
    }
    for (const char* stays : {"-", " ", "(", "", "x "}) {
        EXPECT_FALSE(lsp::LspProvider::is_completion_trigger(0, stays)) << stays;
    }
}

TEST(LspProvider, a_released_manager_answers_at_once_with_nothing) {
    runtime::TestApp app;
    runtime::WeakEntity<lsp::LspManager> gone;
    {
        // The strong handle lives only in this block, so afterwards the weak one has nothing to
        // upgrade to.
        auto manager = app.new_entity<lsp::LspManager>([] { return lsp::LspManager("/tmp"); });
        gone = manager.downgrade();
    }
    app.run_until_idle();
    lsp::LspProvider provider("/tmp/a.ts", gone);
    auto text = std::make_shared<const std::string>("x");
    auto links = app.block_on(provider.definitions(app, text, 0));
    // The outer optional says the task finished in time, the inner result that it did not fail.
    // Only then is the emptiness of the answer worth checking.
    ASSERT_TRUE(links && *links);
    EXPECT_TRUE((*links)->empty());
    auto hover = app.block_on(provider.hover(app, text, 0));
    ASSERT_TRUE(hover && *hover);
    EXPECT_FALSE(**hover);
}

}  // namespace
