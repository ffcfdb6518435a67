/*
 * Checks the words and small decisions behind the slides window by calling plain functions: the
 * chat's starters, the note an agent gets about the deck, the prompt made from a slide comment,
 * and the steps that start and end presenting. No window, store or app is built; each test passes
 * values in and compares what comes back. Long texts are matched mostly by a start, an end or a
 * fragment, so the wording between those can change without failing here. Selections and comments
 * come in as loose JSON, so values of the wrong type are part of what is checked.
 */
#include "workspace/companion/slides_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace workspace::slides_window {
namespace {

// The flag is true for an ordinary workspace and false for the deck's own. It decides the second
// starter: `file` when false, `workspace` when true.
TEST(DeckStarters, offer_a_file_in_the_decks_own_workspace_and_the_workspace_in_an_ordinary_one) {
    const std::vector<ChatStarter> own = deck_starters(false);
    const std::vector<ChatStarter> ordinary = deck_starters(true);
    // The sizes are asserted, not just expected, because the lines below index into both lists.
    ASSERT_EQ(own.size(), 4u);
    ASSERT_EQ(ordinary.size(), 4u);
    EXPECT_EQ(own[0], (ChatStarter{"draft", "Draft the deck", "From a few lines about it"}));
    EXPECT_EQ(own[1], (ChatStarter{"file", "Start from a file", "A document, a PDF, a sheet, a PowerPoint"}));
    EXPECT_EQ(ordinary[1], (ChatStarter{"workspace", "Draft from this workspace", "What its code and documents say"}));
    EXPECT_EQ(own[2], (ChatStarter{"design", "Make it look better", "Layout, spacing, a picture or chart"}));
    EXPECT_EQ(own[3], (ChatStarter{"tighten", "Tighten the words", "Shorter, clearer slides"}));

    // An id is looked up only among the starters for the same flag, so one that exists for the
    // other kind of workspace yields nothing.
    EXPECT_FALSE(chosen_starter("workspace", false)) << "the deck's own chat has no workspace to draft from";
    EXPECT_FALSE(chosen_starter("file", true));
    // Must stop the test on failure, since the next line dereferences the result.
    ASSERT_TRUE(chosen_starter("file", false));
    EXPECT_TRUE(std::string(chosen_starter("file", false)->prompt).starts_with("I will give you a file"));
    EXPECT_FALSE(chosen_starter("Draft", false)) << "ids are compared exactly";
}

TEST(DeckChatTexts, name_the_deck_and_the_workspace) {
    EXPECT_EQ(chat_title("Pricing"), "Work on Pricing with an agent");
    EXPECT_EQ(empty_chat_text(std::nullopt),
              "Say what the deck is about, or what to change. Click something on a slide first and say \"this\". Each "
              "change shows at once and can be undone.");
    EXPECT_TRUE(empty_chat_text("Shop").starts_with("This is Shop's chat: the agent works in its folders"));
    EXPECT_TRUE(std::string(deck_hint).ends_with("make a chart of\u2026"));
}

// The note grows by whole sentences. Without facts it ends at the references folder; facts add the
// deck's title and size, the stage and the hand edits, and the last flag adds the deck's id at the
// very end.
TEST(DeckNote, tells_the_deck_its_stage_and_the_hand_edits) {
    const std::filesystem::path folder = "/decks/pricing";
    const std::string base = deck_note_text("d1", folder, std::nullopt, false);
    EXPECT_TRUE(
        base.starts_with("[Quillmarch Slides] The user is working on a deck beside this chat: a folder of web "
                         "pages at /decks/pricing/site. `deck.json` lists"));
    EXPECT_TRUE(base.ends_with("Files the user gives you to work from go in /decks/pricing/references."));
    EXPECT_NE(base.find("holding one `<section class=\"slide\">`"), std::string::npos);

    // Width and height are left out here, so 1920 by 1080 is what a deck gets when nothing gives
    // its size. One slide also has to read as "1 slide", without the plural.
    DeckFacts one{.title = "Pricing", .slides = 1};
    EXPECT_NE(deck_note_text("d1", folder, one, false)
                  .find(" The deck is \u201cPricing\u201d, 1 slide, 1920 \u00d7 1080 "
                        "pixels."),
              std::string::npos);
    DeckFacts two{.title = "Pricing", .slides = 2, .width = 1280, .height = 720};
    EXPECT_NE(deck_note_text("d1", folder, two, false).find(", 2 slides, 1280 \u00d7 720 pixels."), std::string::npos);

    struct Case {
        base::Json selection;
        std::string says;
    };
    // Slide numbers count from 1 and are raised to 1 when lower, so -2 reads as slide 1. A file
    // that is not a string becomes empty, leaving "()". With a tag the sentence switches to
    // "Selected:", and an empty text or a missing element drops its own part: the image has
    // neither quotes nor a data-id.
    const std::vector<Case> cases = {
        {{{"slide", 3}, {"file", "slides/s3.html"}},
         " On the stage: slide 3 (slides/s3.html). Nothing on it is selected; \"this slide\" means that slide."},
        {{{"slide", -2}, {"file", 7}}, " On the stage: slide 1 (). Nothing on it is selected"},
        {{{"slide", 2},
          {"file", "slides/s2.html"},
          {"tag", "h1"},
          {"text", "Plans"},
          {"path", "section > h1"},
          {"element", "e3"}},
         " On the stage: slide 2 (slides/s2.html). Selected: <h1> \u201cPlans\u201d (at `section > h1`, "
         "data-id=\"e3\"); \"this\" in the user's message means it."},
        {{{"slide", 2}, {"tag", "img"}, {"text", ""}, {"path", "img"}},
         " Selected: <img> (at `img`); \"this\" in the user's message means it."},
    };
    for (const Case& c : cases) {
        DeckFacts facts{.title = "Pricing", .slides = 3, .selection = c.selection};
        EXPECT_NE(deck_note_text("d1", folder, facts, false).find(c.says), std::string::npos) << c.says;
    }

    // Two files show the separator: hand edits are joined with "; " in the order given.
    DeckFacts edited{.title = "Pricing", .slides = 3, .hand_edits = {"slides/s1.html", "deck.css"}};
    const std::string note = deck_note_text("d1", folder, edited, true);
    EXPECT_NE(note.find(" Since your last turn the user changed the deck by hand (slides/s1.html; deck.css): read a "
                        "file again before you change it."),
              std::string::npos);
    EXPECT_TRUE(note.ends_with(" This is the workspace's deck `d1`: name it (`deck`) when you call a deck_ tool."));
    EXPECT_EQ(deck_note_text("d1", folder, edited, false).find("workspace's deck"), std::string::npos);
}

TEST(DeckComments, ask_the_agent_about_the_newest_words) {
    struct Case {
        base::Json comment;
        std::string prompt;
        std::string text;
    };
    // The last reply wins over earlier ones and over the comment itself: "Shorter still" is taken,
    // not "first" or "Too long". With an empty or absent `replies` the comment's own text is used.
    // An empty `element` means the whole slide, and a `label` takes the place of the generic
    // wording. In the last row each value has the wrong type and reads as empty, which leaves the
    // double space after "Comment".
    const std::vector<Case> cases = {
        {{{"id", "c1"},
          {"file", "slides/s2.html"},
          {"element", "e3"},
          {"text", "Too long"},
          {"replies", {{{"text", "first"}}, {{"text", "Shorter still"}}}}},
         "Comment c1 on slides/s2.html, about the element with data-id=\"e3\":\n\nShorter still\n\nMake the change, "
         "then "
         "answer the comment with deck_comments (reply, and resolve it when it is done).",
         "Shorter still"},
        {{{"id", "c2"},
          {"file", "slides/s1.html"},
          {"element", ""},
          {"text", "Bolder"},
          {"replies", base::Json::array()}},
         "Comment c2 on slides/s1.html, about the slide as a whole:\n\nBolder\n\n",
         "Bolder"},
        {{{"id", "c3"}, {"file", "slides/s1.html"}, {"element", "e9"}, {"label", "the chart"}, {"text", "Blue"}},
         "Comment c3 on slides/s1.html, about the chart (data-id=\"e9\"):\n\nBlue",
         "Blue"},
        {{{"id", 4}, {"text", 5}, {"replies", {{{"text", 6}}}}},
         "Comment  on , about the slide as a whole:\n\n\n\n",
         ""},
    };
    for (const Case& c : cases) {
        const CommentPrompt asked = comment_prompt(c.comment);
        EXPECT_TRUE(asked.prompt.starts_with(c.prompt)) << asked.prompt;
        EXPECT_EQ(asked.text, c.text);
    }
}

// A presenting state arrives as JSON: a known name in exact case, or anything else, which counts
// as not presenting.
TEST(Presenting, restores_the_full_screen_it_began_with_and_opens_the_audience_for_notes_only) {
    EXPECT_EQ(presenting_named("full"), Presenting::Full);
    EXPECT_EQ(presenting_named("notes"), Presenting::Notes);
    EXPECT_EQ(presenting_named(false), Presenting::None);
    EXPECT_EQ(presenting_named("Full"), Presenting::None);

    EXPECT_FALSE(presenting_steps(Presenting::Notes, Presenting::Notes, false, false)) << "a second message changes "
                                                                                          "nothing";
    struct Case {
        Presenting from;
        Presenting to;
        bool full_now;
        bool was_full;
        PresentingSteps steps;
    };
    // Full screen is toggled only when the window is not yet as the new state wants it: full for
    // Full, not full for Notes, and as it was at the beginning for None. Leaving Notes with
    // full_now false and was_full true therefore toggles once. What to restore is taken from
    // full_now when starting from None and handed on from was_full otherwise, so going from Notes
    // to Full still remembers the window the user began with.
    const std::vector<Case> cases = {
        // From a normal window: into full screen, and back out at the end.
        {Presenting::None, Presenting::Full, false, false, {true, false, false, false}},
        {Presenting::Full, Presenting::None, true, false, {true, false, true, false}},
        // Begun in full screen: it stays so at the end.
        {Presenting::None, Presenting::Full, true, false, {false, false, false, true}},
        {Presenting::Full, Presenting::None, true, true, {false, false, true, true}},
        // The presenter's view leaves full screen and opens the audience.
        {Presenting::None, Presenting::Notes, true, false, {true, true, false, true}},
        {Presenting::Notes, Presenting::Full, false, true, {true, false, false, true}},
        {Presenting::Notes, Presenting::None, false, true, {true, false, true, true}},
    };
    for (const Case& c : cases) {
        const auto steps = presenting_steps(c.from, c.to, c.full_now, c.was_full);
        ASSERT_TRUE(steps);
        EXPECT_EQ(steps->toggle_full_screen, c.steps.toggle_full_screen);
        EXPECT_EQ(steps->open_audience, c.steps.open_audience);
        EXPECT_EQ(steps->bring_forward, c.steps.bring_forward);
        EXPECT_EQ(steps->was_full_screen, c.steps.was_full_screen);
    }
}

TEST(Presenting, opens_the_audience_on_the_presenters_slide) {
    EXPECT_EQ(audience_address("http://127.0.0.1:7/", "slides/three.html"),
              "http://127.0.0.1:7/?audience=1&at=slides%2Fthree.html");
    // An address that already has a query is extended with "&" instead of a second "?". The slide
    // is percent-encoded, since a bare "&" in "a b&c.html" would end the `at` value early.
    EXPECT_EQ(audience_address("http://127.0.0.1:7/?app=1", "slides/a b&c.html"),
              "http://127.0.0.1:7/?app=1&audience=1&at=slides%2Fa%20b%26c.html");
    // Without a slide the `at` part is left out altogether.
    EXPECT_EQ(audience_address("http://127.0.0.1:7/", ""), "http://127.0.0.1:7/?audience=1");
}

}  // namespace
}  // namespace workspace::slides_window
