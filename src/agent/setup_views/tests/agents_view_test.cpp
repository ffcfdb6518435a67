/*
 * Drives the agents page in a test window against a real settings store and made-up set-up
 * answers. The fixture fills a map of steps per agent and an empty stored profile object; each
 * test then opens a page, clicks or types, and compares what is shown with the JSON that was
 * stored. Steps changed or saves refused halfway through a test let it check the repeated look and
 * the error paths. Because the probe reads the fixture's map at the time of each look, a test
 * changes an agent's state just by assigning to the map.
 */
#include "agent/setup_views/agents_view.h"

#include <map>

#include <gtest/gtest.h>

#include "agent/connection/tests/store_fixture.h"
#include "agent/setup_views/tests/views_fixture.h"
#include "store/settings.h"

namespace agent {
namespace {

using tests::step;

// Starts each test with the same five agents, three found and two missing, which the counts and
// the order of rows in the tests rely on. A test that needs other answers must change the map
// before make_page or wait for the page to look again.
struct AgentsPage : tests::ViewsTest {
    AgentsPage() {
        // Claude Code and Antigravity ready, Codex installed but signed out,
        // Gemini CLI and Cline missing.
        steps["claude"] = {step(StepState::Done), step(StepState::Done), step(StepState::Info), step(StepState::Done)};
        // The open step stands at index 3, which is why the card's copy button is later looked up
        // as "setup-codex-copy-3". The first step is Done, so codex counts as installed.
        steps["codex"] = {step(StepState::Done, "Codex is installed"), step(StepState::Done), step(StepState::Info),
                          step(StepState::Needed, "Sign in", CommandAction{"codex login"}, "Run `codex login` once.")};
        steps["antigravity"] = {step(StepState::Done)};
        // A first step that is Needed is what puts an agent among those not installed.
        steps["gemini"] = {step(StepState::Needed, "Install Gemini CLI", CommandAction{"npm install -g x"})};
        steps["cline"] = {step(StepState::Needed, "Install Cline", CommandAction{"npm install -g cline"})};
        // Stores an empty object under the profiles key, so a test in which nothing was saved
        // reads back "{}" and not the "(none)" of a missing setting.
        EXPECT_TRUE(store::set_setting(f.store(), profiles_key, base::Json::object()));
    }

    // A page over the answers of the steps above, looked at afresh.
    runtime::Entity<AgentsView> make_page() {
        // The order matters: the new probe has to be in place before the old answers are
        // forgotten, and both before the page is created, or the page could start from answers of
        // an earlier look. The probe captures the fixture and reads its map by agent id; an id the
        // map lacks yields an empty list.
        app.set_global(SetupProbe{[this](const SupportedAgent& agent) { return steps[std::string(agent.id)]; }});
        SetupAnswers::of(app).update(app, [](SetupAnswers& a, SetupAnswers::Cx& cx) { a.forget(cx); });
        return AgentsView::create(app, {.store = f.store(), .install = std::nullopt});
    }
    // Gives the raw JSON text, so the comparisons also check the order of keys and that default
    // values are not written.
    std::string stored() const { return store::get_setting(f.store(), profiles_key).value_or("(none)"); }
    // Sets a kept field's text as typing would leave it.
    static void set(const gui::TextInput& input, std::string_view text) { input.model().set_text(text); }

    // Owns the store the page reads and writes; its refuse() makes the named kind of statement
    // fail until it is called again with false.
    test_support::StoreFixture f;
    std::map<std::string, std::vector<SetupStep>> steps;
};

// Walks through the whole page once: the split into two sections, opening and closing rows by
// mouse and keyboard, and the timed look that moves agents from one section to the other.
TEST_F(AgentsPage, installed_agents_get_rows_and_the_others_install_rows) {
    auto page = make_page();
    gui::testing::TestWindow w(app, page, {640, 900});
    EXPECT_EQ(w.text("agents-open-as-title"), "Open agents as");
    EXPECT_FALSE(w.exists("agents-message"));
    const char* installed[] = {"claude", "codex", "antigravity"};
    // Compares each row with the one before it, so only the order is checked and no pixel
    // positions are fixed.
    for (std::size_t i = 1; i < std::size(installed); ++i)
        EXPECT_LT(w.bounds(fmt::format("agent-row-{}", installed[i - 1])).top(),
                  w.bounds(fmt::format("agent-row-{}", installed[i])).top());
    EXPECT_LT(w.bounds("agent-row-antigravity").bottom(), w.bounds("agents-not-installed").top());
    for (const char* id : {"gemini", "cline"}) {
        EXPECT_FALSE(w.exists(fmt::format("agent-row-{}", id)));
        EXPECT_TRUE(w.exists(fmt::format("agent-install-row-{}", id)));
        EXPECT_FALSE(w.exists(fmt::format("agent-install-{}", id)));  // the page was given no install routine
    }
    EXPECT_EQ(w.get("agent-row-claude").element->label, "Claude Code settings");
    EXPECT_EQ(w.get("agent-row-claude").element->role, gui::AccessRole::Button);
    // Claude has an Info step among its Done ones and still shows "Ready": only a Needed step
    // changes the badge.
    EXPECT_EQ(w.text("agent-badge-claude"), "Ready");
    EXPECT_EQ(w.text("agent-badge-codex"), "Needs setting up");
    EXPECT_EQ(w.get("agent-chevron-codex").element->source, "icons/chevron-right.svg");

    // An agent that still needs something shows its card, without "Check again".
    w.click("agent-row-codex");
    EXPECT_TRUE(w.exists("agent-body-codex"));
    EXPECT_EQ(w.get("agent-chevron-codex").element->source, "icons/chevron-down.svg");
    EXPECT_EQ(w.text("setup-codex-title"), "Set up Codex");
    EXPECT_TRUE(w.exists("setup-codex-copy-3"));
    // The card is drawn without a recheck routine on this page, since the page repeats the look by
    // itself, as the end of this test shows.
    EXPECT_FALSE(w.exists("recheck-codex"));
    screenshots(w, "agents-page");
    // One row is open at a time; a ready agent has no card.
    w.click("agent-row-claude");
    EXPECT_FALSE(w.exists("agent-body-codex"));
    EXPECT_TRUE(w.exists("agent-body-claude"));
    EXPECT_FALSE(w.exists("setup-card-claude"));
    // A second click on the open row closes it, and the view then reports no open agent.
    w.click("agent-row-claude");
    EXPECT_FALSE(w.exists("agent-body-claude"));
    EXPECT_FALSE(page.read(app).open_agent());
    // The header is a button for the keyboard too.
    w.press("space");
    EXPECT_TRUE(w.exists("agent-body-claude"));
    w.press("enter");
    EXPECT_FALSE(w.exists("agent-body-claude"));

    // The page looks again while it is shown: everything installed now, so
    // there is no install section at all.
    steps["gemini"] = {step(StepState::Done)};
    steps["cline"] = {step(StepState::Done)};
    // Stops one second short of the interval to prove that the changed map has no effect yet; the
    // next second completes the interval and the look takes place.
    w.advance(AgentsView::steps_interval - std::chrono::seconds(1));
    EXPECT_TRUE(w.exists("agents-not-installed"));
    w.advance(std::chrono::seconds(1));
    EXPECT_FALSE(w.exists("agents-not-installed"));
    EXPECT_TRUE(w.exists("agent-row-cline"));
}

// Gives all five agents the same pair of steps, so each case has either five installed or none.
// The second step is always Needed, which shows that being found depends on the first step alone
// and being ready on all of them.
TEST_F(AgentsPage, the_open_as_card_counts_its_sections_by_whether_each_program_was_found) {
    struct Case {
        StepState first;
        std::size_t installed;
    };
    // A first step that happens by itself still means the program is there.
    for (const Case& c : {Case{StepState::Needed, 0}, Case{StepState::Done, 5}, Case{StepState::Info, 5}}) {
        // Runs before make_page, which forgets the earlier answers; without that a case could be
        // drawn from the steps of the case before it.
        for (const SupportedAgent& agent : supported_agents())
            steps[std::string(agent.id)] = {step(c.first), step(StepState::Needed, "Sign in")};
        auto page = make_page();
        gui::testing::TestWindow w(app, page, {640, 1200});
        // A section with nothing in it is left out entirely, heading included: with 5 of 5
        // installed there is no "not installed" part, and with 0 there is no "installed" part.
        EXPECT_EQ(w.exists("agents-installed"), c.installed > 0);
        EXPECT_EQ(w.exists("agents-not-installed"), c.installed < 5);
        if (c.installed > 0) {
            EXPECT_EQ(w.text("agents-installed-count"), "5");
            const auto table = supported_agents();
            // The rows must follow the order of the table from supported_agents(), not that of the
            // fixture's map, which is sorted by id.
            for (std::size_t i = 1; i < table.size(); ++i)
                EXPECT_LT(w.bounds(fmt::format("agent-row-{}", table[i - 1].id)).top(),
                          w.bounds(fmt::format("agent-row-{}", table[i].id)).top());
            EXPECT_EQ(w.text("agent-badge-cline"), "Needs setting up");
        } else {
            EXPECT_EQ(w.text("agents-not-installed-count"), "5");
            screenshots(w, "agents-open-as-none-installed");
        }
    }
}

// Makes a save fail, checks where the message is placed, then lets the same choice succeed.
TEST_F(AgentsPage, the_save_error_stands_under_the_choice_and_choosing_again_clears_it) {
    auto page = make_page();
    gui::testing::TestWindow w(app, page, {640, 900});
    EXPECT_EQ(w.text("agents-installed-count"), "3");
    EXPECT_EQ(w.text("agents-not-installed-count"), "2");
    // Both kinds of statement are refused, so the save fails whether the store inserts the setting
    // or updates the one already there.
    f.refuse("no_insert", "INSERT ON settings");
    f.refuse("no_update", "UPDATE ON settings");
    w.click("agents-open-as-cli");
    ASSERT_TRUE(w.exists("agents-message"));
    // The message has to lie between the heading of the choice and the first section, which the
    // two comparisons check from above and below.
    EXPECT_LT(w.bounds("agents-open-as-header").bottom(), w.bounds("agents-message").top());
    EXPECT_LT(w.bounds("agents-message").bottom(), w.bounds("agents-installed").top());
    screenshots(w, "agents-open-as-save-error");
    // Called with false, refuse() lifts the refusal of that name, so the next save goes through.
    f.refuse("no_insert", "", false);
    f.refuse("no_update", "", false);
    // The stored choice stays shown; choosing again saves, and the error goes.
    EXPECT_EQ(page.read(app).profiles().open_as, OpenAs::Chat);
    w.click("agents-open-as-cli");
    EXPECT_FALSE(w.exists("agents-message"));
    EXPECT_EQ(stored(), R"({"open_as":"cli"})");
}

// Checks that opening a row loads the stored profile into fields that all rows share, and that
// opening alone writes nothing.
TEST_F(AgentsPage, opening_a_row_fills_the_fields_from_its_stored_profile) {
    ASSERT_TRUE(store::set_setting(
        f.store(), profiles_key,
        base::Json::parse(R"({"agents":{"claude":{"arguments":["--model","two words"],"environment":{"A":"1"}}}})")));
    auto page = make_page();
    gui::testing::TestWindow w(app, page, {640, 900});
    const AgentsView& view = page.read(app);
    // Before any row is open the field shows the general placeholder; once a row is open it shows
    // that agent's own program, such as "agy".
    EXPECT_EQ(view.command_field().model().placeholder(), AgentsView::command_placeholder);
    // The header shows the arguments as stored, the field in their quoted form.
    EXPECT_EQ(w.text("agent-command-claude"), "claude --model two words");
    EXPECT_EQ(w.text("agent-command-antigravity"), "agy");

    w.click("agent-row-antigravity");
    EXPECT_EQ(view.command_field().model().placeholder(), "agy");
    EXPECT_EQ(view.command_field().text(), "");
    set(view.command_field(), "typed but not saved");
    set(view.account_name_field(), "Work");

    w.click("agent-row-claude");
    // The text typed under the other row is gone: opening a row refills the command, arguments and
    // environment fields from what is stored, and claude has no stored command.
    EXPECT_EQ(view.command_field().model().placeholder(), "claude");
    EXPECT_EQ(view.command_field().text(), "");
    // The argument with a space is quoted so that it is read back as one: ["--model","two words"]
    // becomes `--model "two words"` and splits into the same two words again.
    EXPECT_EQ(view.arguments_field().text(), "--model \"two words\"");
    EXPECT_EQ(view.environment_field().text(), "A=1");
    // The account fields are the page's, not the row's.
    EXPECT_EQ(view.account_name_field().text(), "Work");
    // The same text as at the start, so neither opening rows nor typing without saving touched the
    // store.
    EXPECT_EQ(stored(), R"({"agents":{"claude":{"arguments":["--model","two words"],"environment":{"A":"1"}}}})");
}

// Follows the stored JSON through each kind of change: saving the row's fields, clearing them, the
// agent's own choice and the choice for all agents. Whatever returns to its default must leave no
// trace, so the object ends as "{}" each time.
TEST_F(AgentsPage, every_change_is_saved_at_once_and_empty_profiles_are_dropped) {
    auto page = make_page();
    gui::testing::TestWindow w(app, page, {640, 900});
    const AgentsView& view = page.read(app);

    w.click("agent-row-claude");
    set(view.command_field(), "  my-claude  ");
    set(view.arguments_field(), "--verbose \"a b\"");
    set(view.environment_field(), "X=1 bad-name=2\nY=\"two words\"");
    w.click("agent-save-claude");
    // The command is trimmed, the quoted argument stays one item, and `bad-name=2` is missing
    // because a hyphen cannot be part of a name. The two variables that remain came from different
    // lines of the field.
    EXPECT_EQ(
        stored(),
        R"({"agents":{"claude":{"command":"my-claude","arguments":["--verbose","a b"],"environment":{"X":"1","Y":"two words"}}}})");
    EXPECT_EQ(w.text("agent-command-claude"), "my-claude --verbose a b");
    // The cached copy must follow the save at once, so that code which reads the profiles from it
    // sees what the page shows.
    EXPECT_EQ(cached_profiles(), view.profiles());

    for (const auto* input : {&view.command_field(), &view.arguments_field(), &view.environment_field()})
        set(*input, "");
    w.click("agent-save-claude");
    EXPECT_EQ(stored(), "{}");

    // The agent's own choice, from its menu; the press does not open or
    // close the row.
    w.click("agent-row-claude");
    // An assertion and not an expectation, because the steps after it only prove something if no
    // row is open when the menu is pressed.
    ASSERT_FALSE(view.open_agent());
    EXPECT_EQ(w.text("agent-opens-codex"), "As all agents");
    EXPECT_EQ(w.tooltip_of("agent-opens-codex-button"), "How a new session with this agent opens");
    w.click("agent-opens-codex");
    EXPECT_FALSE(view.open_agent());
    screenshots(w, "agents-open-as-menu");
    w.click("agent-opens-codex-chat");
    EXPECT_EQ(stored(), R"({"agents":{"codex":{"open_as":"chat"}}})");
    EXPECT_EQ(w.text("agent-opens-codex"), "Chat");
    w.click("agent-opens-codex");
    // "As all agents" removes the agent's own choice, and with it the agent's whole entry, since
    // nothing else is stored for it.
    w.click("agent-opens-codex-all");
    EXPECT_EQ(stored(), "{}");

    w.click("agents-open-as-cli");
    EXPECT_EQ(stored(), R"({"open_as":"cli"})");
    // Chat is the default, so choosing it removes the key instead of storing "chat". For a single
    // agent "chat" is stored, as above, because there the default is to follow the general choice.
    w.click("agents-open-as-chat");
    EXPECT_EQ(stored(), "{}");
}

// The profiles are written on the store's writer lane: a choice made while
// the last is still being written starts from it.
TEST_F(AgentsPage, a_choice_made_while_the_last_is_being_written_keeps_it) {
    auto page = make_page();
    (void)page.update(app, [](AgentsView& v, runtime::Context<AgentsView>& cx) {
        // Both changes are made in one update, before the application gets to run, so the first
        // write cannot have finished when the second begins. Had the second started from the last
        // stored profiles, codex's choice would be lost.
        v.set_agent_open_as("codex", OpenAs::Chat, cx);
        v.set_open_as(OpenAs::Cli, cx);
    });
    // Lets the pending writes finish; reading the store before this could show neither change or
    // just the first.
    app.run_until_idle();
    EXPECT_EQ(stored(), R"({"open_as":"cli","agents":{"codex":{"open_as":"chat"}}})");
    EXPECT_EQ(cached_profiles(), page.read(app).profiles());
}

// Covers the account form from refused input through two accounts with the same name to the
// removal of both.
TEST_F(AgentsPage, accounts_are_added_from_the_shared_fields_and_removed_by_id) {
    auto page = make_page();
    gui::testing::TestWindow w(app, page, {640, 1000});
    const AgentsView& view = page.read(app);
    w.click("agent-row-claude");

    struct Refusal {
        const char* name;
        const char* environment;
        const char* message;
    };
    // The first case has a name of blanks only. The second has a name but no usable assignment:
    // `junk` lacks a "=" and `1A` starts with a digit.
    const Refusal refusals[] = {
        {"  ", "CLAUDE_CONFIG_DIR=~/.c", "Give the account a name."},
        {"Work", "junk 1A=2",
         "Say what the account is started with, as NAME=value (the folder it keeps its sign-in in)."},
    };
    for (const Refusal& r : refusals) {
        set(view.account_name_field(), r.name);
        set(view.account_environment_field(), r.environment);
        w.click("agent-account-add-claude");
        // Under the form it is about, not at the page's top.
        EXPECT_EQ(w.text("agent-account-message"), r.message);
        EXPECT_LT(w.bounds("agent-account-add-claude").bottom(), w.bounds("agent-account-message").top());
        EXPECT_FALSE(w.exists("agents-message"));
        EXPECT_EQ(view.account_name_field().text(), r.name);  // kept to correct
        EXPECT_EQ(stored(), "{}");
    }
    EXPECT_FALSE(w.exists("agent-accounts-claude"));

    // The names differ only in case, so both lead to the id "work"; the second account becomes
    // "work-2" and its id stays unique.
    for (const char* name : {"Work", "work"}) {
        set(view.account_name_field(), name);
        set(view.account_environment_field(), "CLAUDE_CONFIG_DIR=~/.claude-work B=\"x y\"");
        w.click("agent-account-add-claude");
    }
    EXPECT_FALSE(w.exists("agent-account-message"));
    EXPECT_EQ(view.account_name_field().text(), "");
    EXPECT_EQ(view.account_environment_field().text(), "");
    // The number is one higher than the accounts added here: two give "3 accounts", one gives "2
    // accounts", and with none left the text is not shown at all.
    EXPECT_EQ(w.text("agent-accounts-claude"), "3 accounts");
    EXPECT_EQ(w.get("agent-account-remove-claude-work").element->label, "Remove the account Work");
    EXPECT_TRUE(w.exists("agent-account-remove-claude-work-2"));
    // The variables are listed by name and not in the order typed, and a value with a space gets
    // its quotes back.
    EXPECT_TRUE(w.text("agent-account-claude-work").ends_with("B=\"x y\"  CLAUDE_CONFIG_DIR=~/.claude-work"))
        << w.text("agent-account-claude-work");
    screenshots(w, "agents-accounts");

    // Only the account with this very id goes. The other keeps "work-2" although "work" is free
    // again, so an id that was handed out does not change later.
    w.click("agent-account-remove-claude-work");
    EXPECT_EQ(w.text("agent-accounts-claude"), "2 accounts");
    EXPECT_EQ(
        stored(),
        R"({"agents":{"claude":{"accounts":[{"id":"work-2","name":"work","environment":{"B":"x y","CLAUDE_CONFIG_DIR":"~/.claude-work"}}]}}})");
    w.click("agent-account-remove-claude-work-2");
    EXPECT_FALSE(w.exists("agent-accounts-claude"));
    EXPECT_EQ(stored(), "{}");
}

// Checks that a refused write changes neither the view's profiles nor the store, while the typed
// text survives for another try.
TEST_F(AgentsPage, a_failed_save_keeps_the_fields_as_typed_and_shows_only_what_is_stored) {
    auto page = make_page();
    gui::testing::TestWindow w(app, page, {640, 900});
    const AgentsView& view = page.read(app);
    f.refuse("no_insert", "INSERT ON settings");
    f.refuse("no_update", "UPDATE ON settings");
    w.click("agents-open-as-cli");
    ASSERT_TRUE(w.exists("agents-message"));
    EXPECT_TRUE(w.text("agents-message").starts_with("Could not save: ")) << w.text("agents-message");
    EXPECT_EQ(w.get("agents-message").text.color, kit::color(app, "danger.background"));
    // The view still holds the old choice, so the page does not show a setting that would be gone
    // at the next start.
    EXPECT_EQ(view.profiles().open_as, OpenAs::Chat);
    EXPECT_EQ(stored(), "{}");
    // Opening rows leaves the message alone.
    w.click("agent-row-claude");
    EXPECT_TRUE(w.exists("agents-message"));

    // Each of the row's forms fails to save: its fields keep what was typed,
    // the header still shows the command in use, and no account is listed.
    set(view.command_field(), "my-claude");
    w.click("agent-save-claude");
    EXPECT_TRUE(w.text("agents-message").starts_with("Could not save: ")) << w.text("agents-message");
    EXPECT_EQ(view.command_field().text(), "my-claude");
    // The header follows the stored profile and not the field, which is why it still reads
    // "claude" while the field holds "my-claude".
    EXPECT_EQ(w.text("agent-command-claude"), "claude");
    set(view.account_name_field(), "Work");
    set(view.account_environment_field(), "CLAUDE_CONFIG_DIR=~/.claude-work");
    w.click("agent-account-add-claude");
    // The account form reports its failure in its own message, apart from the one at the top that
    // the row's fields use.
    EXPECT_TRUE(w.text("agent-account-message").starts_with("Could not save: ")) << w.text("agent-account-message");
    EXPECT_EQ(view.account_name_field().text(), "Work");
    EXPECT_EQ(view.account_environment_field().text(), "CLAUDE_CONFIG_DIR=~/.claude-work");
    EXPECT_FALSE(w.exists("agent-accounts-claude"));
    EXPECT_EQ(stored(), "{}");

    // Once the store takes them, the same forms save; the account's fields empty.
    f.refuse("no_insert", "", false);
    f.refuse("no_update", "", false);
    // Nothing is typed again before these clicks, so the save succeeds only if the fields really
    // kept their text through the failures.
    w.click("agent-save-claude");
    EXPECT_FALSE(w.exists("agents-message"));
    EXPECT_EQ(w.text("agent-command-claude"), "my-claude");
    w.click("agent-account-add-claude");
    EXPECT_FALSE(w.exists("agent-account-message"));
    EXPECT_TRUE(w.exists("agent-accounts-claude"));
    EXPECT_EQ(view.account_name_field().text(), "");
    EXPECT_EQ(view.account_environment_field().text(), "");
    // Both saves end up in one entry for claude: adding the account keeps the command that was
    // stored just before it.
    EXPECT_EQ(
        stored(),
        R"({"agents":{"claude":{"command":"my-claude","accounts":[{"id":"work","name":"Work","environment":{"CLAUDE_CONFIG_DIR":"~/.claude-work"}}]}}})");
}

}  // namespace
}  // namespace agent
