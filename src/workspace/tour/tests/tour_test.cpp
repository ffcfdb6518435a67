/*
 * Drives the tour through a test window and checks both what it shows and what it records. The
 * fixture sets up themes, keymap, app state and window; a test then opens a tour, draws, clicks or
 * presses keys, and reads texts back by element id. What was recorded is read from the store under
 * seen_key. Opening only adds the dialog, so a draw must come before its elements are looked up.
 */
#include "workspace/tour/tour.h"

#include <gtest/gtest.h>

#include "agent/setup/installed.h"
#include "kit/icons.h"
#include "kit/tests/overlay_fixture.h"
#include "platform/environment.h"
#include "store/log_targets.h"
#include "test_support/environment.h"
#include "test_support/log_capture.h"
#include "workspace/app/settings_values.h"
#include "workspace/app_state.h"
#include "workspace/tests/store_fixture.h"

namespace workspace::tour {
namespace {

std::vector<std::string> ids_of(const Cards& cards) {
    std::vector<std::string> ids;
    for (const TourCard* card : cards) ids.emplace_back(card->id);
    return ids;
}

const std::vector<std::string> first_tour = {"agents", "places",    "preview", "tests",
                                             "review", "artifacts", "studio",  "everyday"};
// Card order with the whiteboard in its place. The lists are compared element by element, so this
// differs from first_tour with "whiteboard" pushed on the end.
const std::vector<std::string> every_card = {"agents",    "places",     "preview", "tests",   "review",
                                             "artifacts", "whiteboard", "studio",  "everyday"};

class TourTest : public testing::StoreTest {
protected:
    TourTest() {
        kit::tests::install_themes(app);
        kit::tests::install_keymap(app);
        // The tour reaches the store through this state. Without it the seen list would read as
        // empty and Done would only log a warning.
        AppState::init(app, store(),
                       AppWindows{.open = [] { return std::vector<gui::Window*>{}; },
                                  .main = [] { return static_cast<gui::Window*>(nullptr); }});
        window.emplace(app, kit::tests::make_view(app, [](gui::Window&) { return gui::div().id("page").size_full(); }),
                       QSizeF(1200, 900));
        // The variable belongs to the process, not to the app. A value left in the shell or by
        // another test would make show_at_start return before it opens anything, so it is removed
        // on both sides of a test.
        qm_test::remove_env_var(no_tour_variable);
    }
    ~TourTest() override { qm_test::remove_env_var(no_tour_variable); }
    gui::Window& w() { return window->window(); }
    // Stops by itself on the last card, where the same button has the id "tour-done". With a
    // single card it clicks nothing.
    void page_to_end() {
        while (window->exists("tour-next")) window->click("tour-next");
    }
    std::string header() { return window->text("tour-header"); }

    std::optional<gui::testing::TestWindow> window;
};

// The rows share one store, and Done leaves its list there, so every row first puts the setting
// into its own starting state.
TEST_F(TourTest, the_seen_list_chooses_the_cards_the_header_and_what_done_records) {
    struct Row {
        const char* name;
        std::optional<std::string> stored;
        std::vector<std::string> cards;
        const char* header;
        std::vector<std::string> after;
    };
    std::vector<std::string> first_done = first_tour;
    // The first tour does not show the whiteboard, yet Done records it too, at the end because it
    // is added after the cards shown.
    first_done.push_back("whiteboard");
    std::vector<std::string> without_board = first_tour;
    std::vector<std::string> board_after = first_tour;
    board_after.push_back("whiteboard");
    // Ids match by exact case, so "Agents" does not cover "agents". All nine cards are shown and
    // their ids follow the two kept entries, eleven in all.
    std::vector<std::string> other_case_after = {"Agents", "nonsense"};
    other_case_after.insert(other_case_after.end(), every_card.begin(), every_card.end());
    const Row rows[] = {
        {"missing", std::nullopt, first_tour, "Welcome to Quillmarch", first_done},
        {"an object", "{}", first_tour, "Welcome to Quillmarch", first_done},
        {"not JSON", "not json at all", first_tour, "Welcome to Quillmarch", first_done},
        {"all but the whiteboard", base::Json(without_board).dump(), {"whiteboard"}, "What's new", board_after},
        {"all nine", base::Json(every_card).dump(), {}, "", every_card},
        {"another case and an unknown id", R"(["Agents","nonsense"])", every_card, "What's new", other_case_after},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.stored)
            write_raw(seen_key, *row.stored);
        else {
            auto conn = store().lock_conn();
            ASSERT_TRUE(conn->execute_batch("DELETE FROM settings"));
            store::forget_setting(store(), seen_key);
        }
        show_at_start(w(), app);
        window->draw();
        // With no card left there is no dialog to page through, so the row ends before the checks
        // on header and record.
        if (row.cards.empty()) {
            EXPECT_EQ(w().dialog_count(), 0u);
            continue;
        }
        // An assertion rather than an expectation, because the lines below click inside the
        // dialog.
        ASSERT_EQ(w().dialog_count(), 1u);
        EXPECT_EQ(header(), row.header);
        EXPECT_EQ(window->text("tour-counter"), "1 of " + std::to_string(row.cards.size()));
        // Both openings at start, the welcome and "What's new", leave out the close button.
        EXPECT_FALSE(window->exists("view-dialog-close"));
        EXPECT_EQ(ids_of(cards_to_show(store::get_json_setting(store(), seen_key), false)), row.cards);
        page_to_end();
        window->click("tour-done");
        EXPECT_EQ(w().dialog_count(), 0u);
        EXPECT_EQ(store::get_json_setting(store(), seen_key), row.after);
    }
}

TEST_F(TourTest, the_no_tour_variable_stops_only_the_start_and_an_empty_value_counts_as_unset) {
    qm_test::set_env_var(no_tour_variable, "1");
    show_at_start(w(), app);
    EXPECT_EQ(w().dialog_count(), 0u);
    // show_again does not look at the variable, so a tour asked for opens even while the variable
    // is set.
    show_again(w(), app);
    window->draw();
    EXPECT_EQ(window->text("tour-counter"), "1 of 8");
    // Closed so that the single dialog counted below can only be the one show_at_start opens.
    w().close_top_dialog();

    // The variable now exists but is empty, which must act like the removed variable in the other
    // tests.
    qm_test::set_env_var(no_tour_variable, "");
    show_at_start(w(), app);
    window->draw();
    EXPECT_EQ(w().dialog_count(), 1u);
    EXPECT_EQ(header(), "Welcome to Quillmarch");
}

TEST_F(TourTest, a_refused_write_warns_once_and_the_tour_still_closes) {
    qm_test::LogCapture log;
    refuse_writes(true);
    show_at_start(w(), app);
    window->draw();
    page_to_end();
    window->click("tour-done");
    // The write runs in the background, so its failure is only in the log once the app has gone
    // idle.
    app.run_until_idle();
    EXPECT_EQ(w().dialog_count(), 0u);
    // The store's writer lane logs the refusal.
    const auto warnings = log.messages("WARN", store::log_target::writes);
    // Exactly one warning: Done must not log the same failure a second time. It also guards the
    // index below.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("noting the cards gone through failed: ")) << warnings[0];
    refuse_writes(false);
}

// The index goes from 0 to 2 by right and space, back to 1 by the button, and then to 7, the
// eighth card, by enter.
TEST_F(TourTest, the_keys_page_within_the_cards_and_never_finish) {
    show_at_start(w(), app);
    window->draw();
    // Looked at by hand: the whole dialog of the first card.
    if (const char* folder = std::getenv("QM_TOUR_SHOTS")) window->screenshot().save(QString(folder) + "/dialog.png");
    EXPECT_FALSE(window->exists("tour-back"));
    window->press("left");
    EXPECT_EQ(window->text("tour-counter"), "1 of 8");
    EXPECT_EQ(window->text("tour-title"), "Your coding agents, in one app");
    window->press("right");
    window->press("space");
    EXPECT_EQ(window->text("tour-counter"), "3 of 8");
    EXPECT_EQ(window->text("tour-kicker"), "Preview, next to the chat");
    // Dot ids count from 0, so on card 3 the wide dot is "tour-dot-2".
    EXPECT_FLOAT_EQ(window->size_in_rem("tour-dot-2").width(), 1.125f);
    EXPECT_FLOAT_EQ(window->size_in_rem("tour-dot-0").width(), 0.375f);
    window->click("tour-back");
    EXPECT_EQ(window->text("tour-counter"), "2 of 8");
    // Six presses lead from card 2 to card 8; the other four must change nothing.
    for (int i = 0; i < 10; ++i) window->press("enter");
    EXPECT_EQ(window->text("tour-counter"), "8 of 8");
    EXPECT_TRUE(window->exists("tour-done"));
    EXPECT_FALSE(window->exists("tour-next"));
    // None of the paging keys may act as Done, and neither escape nor a click outside the dialog
    // may dismiss a tour opened at start. The setting stays absent until Done is clicked.
    window->press("right");
    window->press("space");
    window->press("enter");
    window->press("escape");
    window->click_at({5, 5});
    EXPECT_EQ(w().dialog_count(), 1u);
    EXPECT_FALSE(store::get_setting(store(), seen_key));
    window->click("tour-done");
    EXPECT_EQ(w().dialog_count(), 0u);
}

TEST_F(TourTest, a_tour_on_request_closes_on_escape_and_records_nothing) {
    show_again(w(), app);
    window->draw();
    EXPECT_EQ(header(), "Welcome to Quillmarch");
    EXPECT_TRUE(window->exists("view-dialog-close"));
    // Enter can reach the tour through its key handler or through the dialog's confirm hook. "2 of
    // 8" shows that one press moves one card only.
    window->press("enter");
    EXPECT_EQ(window->text("tour-counter"), "2 of 8");
    window->press("escape");
    EXPECT_EQ(w().dialog_count(), 0u);
    EXPECT_FALSE(store::get_setting(store(), seen_key));

    // The second opening begins at card 1 again because each one makes a new entity. This time the
    // close button is the way out.
    show_again(w(), app);
    window->draw();
    EXPECT_EQ(window->text("tour-counter"), "1 of 8");
    window->click("view-dialog-close");
    EXPECT_EQ(w().dialog_count(), 0u);
    EXPECT_FALSE(store::get_setting(store(), seen_key));
}

TEST_F(TourTest, the_opener_hook_shows_the_tour_again) {
    install_tour(app);
    const auto* opener = app.try_global<TourOpener>();
    ASSERT_TRUE(opener && opener->open);
    opener->open(w(), app);
    window->draw();
    EXPECT_EQ(window->text("tour-counter"), "1 of 8");
}

TEST_F(TourTest, the_agents_card_draws_again_when_the_detection_reports) {
    // The list is reached without the app, so it can carry over from another test. Forgetting it
    // gives the state before any detection.
    agent::installed_list().forget();
    show_at_start(w(), app);
    window->draw();
    EXPECT_FALSE(window->exists("agents-found-claude"));
    EXPECT_EQ(window->text("agents-legend"), "Looking for your agents…");
    // The list is filled before the global is set: setting the global wakes the tour's observer,
    // and the next draw reads the list.
    agent::installed_list().replace({&agent::supported_agents().front()});
    app.set_global(agent::InstalledDetection{});
    window->draw();
    EXPECT_TRUE(window->exists("agents-found-claude"));
    EXPECT_FALSE(window->exists("agents-found-codex"));
    EXPECT_EQ(window->text("agents-legend"), "On this computer");
    // The redraw comes from a notification to the same entity, so the card in front does not
    // change.
    EXPECT_EQ(window->text("tour-counter"), "1 of 8");
    agent::installed_list().forget();
}

}  // namespace
}  // namespace workspace::tour
