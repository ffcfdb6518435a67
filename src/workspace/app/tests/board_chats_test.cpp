/*
 * Checks the note that board_context_note writes for a chat beside a whiteboard, and the starters
 * offered for boards and studios. The BoardNote fixture can install a Boards global whose
 * callbacks read the fixture's own map and set, so a test arranges a board's state there and
 * compares the whole text. The note's parts come in a fixed order: the first paragraph, the
 * selection, the hand edit, the workspace sentence. The starter tests need no app, since those
 * lists depend on their argument alone.
 */
#include "workspace/app/board_chats.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "runtime/test_app.h"

namespace workspace {
namespace {

// The path in the text is the `folder` that note() passes, "/work/b1", followed by
// "/site/board.json".
constexpr std::string_view first_paragraph =
    "[Quillmarch Whiteboard] The user is working on a whiteboard beside this chat: one file, "
    "/work/b1/site/board.json, that lists what is on the board (notes, shapes, text, sections, arrows, tables). "
    "Change the board by editing that file with your own file tools: the user sees each change at once and can "
    "undo it. Read board_guide before your first change to the board in this chat, and call board_look to see what "
    "is on it.";
// The parts are joined with nothing between them, so this one and the two below bring their own
// leading space.
constexpr std::string_view nothing_selected = " Nothing on it is selected.";
constexpr std::string_view hand_edit =
    " Since your last turn the user changed the board by hand: read board.json again before you change it.";
constexpr std::string_view workspace_sentence =
    " This is the workspace's board `b1`: name it (`board`) when you call board_look.";

class BoardNote : public ::testing::Test {
protected:
    // Called by the tests that want the service and not by the fixture's setup, so that a note can
    // also be made without it. Reading a hand edit uses it up: erase gives 1 the first time and 0
    // after that, so the callback answers true once for each mark.
    void install_boards() {
        app.set_global(Boards{
            .selection = [this](std::string_view id) -> std::optional<base::Json> {
                auto found = selections.find(std::string(id));
                // No entry means that nothing was reported for the board, which differs from a
                // reported selection without ids.
                if (found == selections.end()) return std::nullopt;
                return found->second;
            },
            .take_hand_edit = [this](std::string_view id) { return hand_edited.erase(std::string(id)) > 0; },
        });
    }
    std::string note(bool workspace_board = false) {
        return board_context_note({.board_id = "b1", .folder = "/work/b1", .workspace_board = workspace_board}, app);
    }

    runtime::TestApp app;
    std::map<std::string, base::Json> selections;
    std::set<std::string> hand_edited;
};

// With no Boards global the note leaves out the selection altogether; it does not claim that
// nothing is selected.
TEST_F(BoardNote, without_the_whiteboards_service_only_the_file_and_the_workspace_board_are_told) {
    EXPECT_EQ(note(), first_paragraph);
    EXPECT_EQ(note(true), std::string(first_paragraph) + std::string(workspace_sentence));
}

// Ids that are not strings are skipped, so ["a",3,"b"] is told as "a, b". When no text id is left,
// or the value has another shape, the note falls back to the sentence for an empty selection.
TEST_F(BoardNote, the_selection_names_its_text_ids_only) {
    install_boards();
    struct Case {
        const char* name;
        std::optional<base::Json> selection;
        std::string said;
    } cases[] = {
        {"texts and a number", base::Json::parse(R"({"ids":["a",3,"b"]})"),
         " Selected on the board: a, b (ids in board.json); \"this\" or \"these\" in the user's message means that."},
        {"an empty list", base::Json::parse(R"({"ids":[]})"), std::string(nothing_selected)},
        {"no ids member", base::Json::parse(R"({"other":["a"]})"), std::string(nothing_selected)},
        {"ids not a list", base::Json::parse(R"({"ids":"a"})"), std::string(nothing_selected)},
        {"only numbers", base::Json::parse(R"({"ids":[1,2]})"), std::string(nothing_selected)},
        {"not an object", base::Json::parse(R"(["a"])"), std::string(nothing_selected)},
        {"none reported", std::nullopt, std::string(nothing_selected)},
    };
    for (const auto& c : cases) {
        // Without this the "none reported" case, which stores nothing, would still find the
        // selection of the case before it.
        selections.clear();
        if (c.selection) selections["b1"] = *c.selection;
        EXPECT_EQ(note(), std::string(first_paragraph) + c.said) << c.name;
    }
}

TEST_F(BoardNote, a_hand_edit_is_told_once_before_the_workspace_sentence) {
    install_boards();
    hand_edited.insert("b1");
    hand_edited.insert("other");
    // The order of the two calls matters: this one takes the mark of b1, so the next note,
    // otherwise the same, no longer has the hand edit sentence.
    EXPECT_EQ(note(true), std::string(first_paragraph) + std::string(nothing_selected) + std::string(hand_edit) +
                              std::string(workspace_sentence));
    EXPECT_EQ(note(true),
              std::string(first_paragraph) + std::string(nothing_selected) + std::string(workspace_sentence));
    // Another board's mark is left for its own chat.
    EXPECT_TRUE(hand_edited.contains("other"));
}

TEST(ChatStarters, a_board_offers_four_and_names_the_workspace_only_on_its_own_board) {
    const std::vector<ChatStarter> own = board_starters(true);
    const std::vector<ChatStarter> other = board_starters(false);
    // The size checks are ASSERTs because the lines after them index up to 3 and must not run on a
    // shorter list.
    ASSERT_EQ(own.size(), 4u);
    ASSERT_EQ(other.size(), 4u);
    EXPECT_EQ(own[1], (ChatStarter{"workspace", "Map this workspace", "Its parts, and what talks to what"}));
    EXPECT_EQ(other[1], (ChatStarter{"system", "Map a system", "Its parts, and what talks to what"}));
    // Index 1 is left out, as it is the one place where the two lists differ.
    for (std::size_t i : {0u, 2u, 3u}) EXPECT_EQ(own[i], other[i]);
    EXPECT_EQ(own[0], (ChatStarter{"flow", "Draw a flow", "The steps and decisions of a process"}));
    EXPECT_EQ(own[3], (ChatStarter{"tidy", "Tidy the board", "Group, line up, name the sections"}));
}

TEST(ChatStarters, a_studio_offers_its_media_presets_in_order_without_their_prompts) {
    const std::vector<ChatStarter> video = studio_starters(StudioMedia::Video);
    const std::vector<ChatStarter> picture = studio_starters(StudioMedia::Picture);
    // Reduces a list to its ids, so that one comparison checks both which starters there are and
    // their order.
    auto ids = [](const std::vector<ChatStarter>& starters) {
        std::vector<std::string> out;
        for (const auto& s : starters) out.push_back(s.id);
        return out;
    };
    EXPECT_EQ(ids(video), (std::vector<std::string>{"tighten", "explain", "private", "smaller"}));
    EXPECT_EQ(ids(picture), (std::vector<std::string>{"docs", "private", "explain", "smaller"}));
    EXPECT_EQ(video[3], (ChatStarter{"smaller", "Fit an upload limit", "Under 50 MB for Confluence"}));
    EXPECT_EQ(picture[3], (ChatStarter{"smaller", "Make it smaller", "Fit an upload limit"}));
    // The shared ids: "private" reads the same in both tables, the others do not.
    EXPECT_EQ(video[2], picture[1]);
    // "explain" stands at index 1 for a video and at index 2 for a picture, under the same id but
    // with different words; "smaller" differs too, as the two checks of index 3 show.
    EXPECT_NE(video[1], picture[2]);
    // Each call gives a list of its own, equal to the last.
    EXPECT_EQ(studio_starters(StudioMedia::Video), video);
    // The prompt goes with the preset, not the starter.
    EXPECT_TRUE(studio_presets(StudioMedia::Picture)[0].prompt.starts_with("Make this picture ready"));
}

}  // namespace
}  // namespace workspace
