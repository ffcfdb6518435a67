#include "agent/setup_views/setup_view.h"

#include <gtest/gtest.h>

#include "agent/setup_views/tests/views_fixture.h"

namespace agent {
namespace {

using tests::step;

// Dereferences the lookup unchecked, so the id must be one of the supported agents.
const SupportedAgent& row(std::string_view id) { return *supported_agent(id); }

struct SetupViews : tests::ViewsTest {
    // Wraps the builder in a padded column and makes a window for it. The view keeps the builder
    // and runs it when drawing, so whatever the builder captures by reference must outlive the
    // returned window.
    gui::testing::TestWindow draw(std::function<gui::Element(gui::Window&)> build, QSizeF size = {520, 700}) {
        auto view = kit::tests::make_view(app, [build = std::move(build)](gui::Window& w) {
            return gui::div().flex_col().items_stretch().gap(gui::rem(0.75)).p(gui::rem(1)).w_full().child(build(w));
        });
        return gui::testing::TestWindow(app, view, size);
    }
};

TEST_F(SetupViews, the_card_is_ready_until_a_step_is_needed) {
    struct Case {
        std::vector<SetupStep> steps;
        std::string title;
        bool ready;
    };
    // Only a Needed step takes the ready mark away. An Info step does not, and a card without
    // steps counts as ready.
    const Case cases[] = {
        {{}, "Codex", true},
        {{step(StepState::Done), step(StepState::Info, "Adapter downloads on first start")}, "Codex", true},
        {{step(StepState::Done), step(StepState::Needed), step(StepState::Info)}, "Set up Codex", false},
    };
    for (const Case& c : cases) {
        auto w = draw([&](gui::Window& w) { return setup_card(row("codex"), c.steps, std::nullopt, w, w.app()); });
        EXPECT_EQ(w.text("setup-codex-title"), c.title);
        EXPECT_EQ(w.exists("setup-codex-ready"), c.ready) << c.title;
        // Three is the length of the longest list, so the loop also proves that a shorter one
        // leaves no extra step elements.
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(w.exists(fmt::format("setup-codex-step-{}", i)), i < c.steps.size());
        // The button to check again depends on the callback, and these cards pass none.
        EXPECT_FALSE(w.exists("recheck-codex"));
    }
}

TEST_F(SetupViews, step_actions_are_numbered_by_their_place_in_the_whole_list) {
    const std::vector<SetupStep> steps = {
        step(StepState::Done, "Gemini CLI is installed"),
        step(StepState::Needed, "Sign in", CommandAction{"gemini auth --with a-long-option"}),
        step(StepState::Needed, "Install Node.js", LinkAction{"Download Node.js", node_download_url}),
    };
    int rechecks = 0;
    RecheckAgents recheck = [&](gui::Window&, runtime::App&) { ++rechecks; };
    auto w = draw([&](gui::Window& w) { return setup_card(row("gemini"), steps, recheck, w, w.app()); });
    screenshots(w, "setup-card");
    // The first step has no action, yet it still uses up number 0. The command is therefore copy-1
    // and the link is link-2, rather than each kind counting from 0.
    EXPECT_FALSE(w.exists("setup-gemini-link-0"));
    EXPECT_FALSE(w.exists("setup-gemini-copy-0"));
    EXPECT_TRUE(w.exists("setup-gemini-copy-1"));
    EXPECT_TRUE(w.exists("setup-gemini-link-2"));
    EXPECT_EQ(w.text("setup-gemini-link-2"), "Download Node.js");
    EXPECT_EQ(w.tooltip_of("setup-gemini-copy-1"), "Copy command");

    w.click("setup-gemini-link-2");
    // The desktop service records the address instead of leaving the test, and the clipboard below
    // keeps the copied text in the same way.
    ASSERT_EQ(services.desktop->opened.size(), 1u);
    EXPECT_EQ(services.desktop->opened[0].toString().toStdString(), node_download_url);
    w.click("setup-gemini-copy-1");
    ASSERT_TRUE(services.clipboard->text);
    EXPECT_EQ(services.clipboard->text->plain, "gemini auth --with a-long-option");
    EXPECT_EQ(w.text("recheck-gemini"), "Check again");
    w.click("recheck-gemini");
    EXPECT_EQ(rechecks, 1);
}

TEST_F(SetupViews, install_rows_list_the_missing_agents_with_their_commands) {
    std::vector<std::pair<const SupportedAgent*, bool>> agents;
    // The flag says whether the agent is installed. Only claude starts with it set, so the other
    // agents are the ones to be listed.
    for (const SupportedAgent& agent : supported_agents()) agents.emplace_back(&agent, agent.id == "claude");
    std::vector<std::string> installs;
    std::optional<InstallAgent> install;
    std::size_t rows = 0;
    // Reads agents and install by reference each time it runs, so changing them between windows
    // changes what the next window shows. The row count is passed out through rows.
    auto build = [&](gui::Window& w) {
        auto made = install_rows(agents, install, w, w.app());
        rows = made.size();
        return gui::div().flex_col().gap(gui::rem(0.5)).w_full().children(std::move(made));
    };
    {
        // The narrow window leaves too little room for the long install command, which is what the
        // check against the copy button's left edge relies on.
        auto w = draw(build, {360, 600});
        screenshots(w, "install-rows");
        EXPECT_EQ(rows, 4u);
        EXPECT_FALSE(w.exists("agent-install-row-claude"));
        EXPECT_LT(w.bounds("agent-install-row-codex").top(), w.bounds("agent-install-row-gemini").top());
        // No install callback is set yet, so a row offers only copying. The run button appears in
        // the next window, after install is given a value.
        EXPECT_FALSE(w.exists("agent-install-codex"));
        EXPECT_EQ(w.get("agent-install-copy-codex").element->label, "Copy the command that installs Codex");
        EXPECT_EQ(w.tooltip_of("agent-install-copy-codex"), "Copy the command");
        // Cut to the row's width on screen, copied whole.
        EXPECT_LE(w.bounds("agent-install-command-gemini").right(), w.bounds("agent-install-copy-gemini").left());
        w.click("agent-install-copy-gemini");
        ASSERT_TRUE(services.clipboard->text);
        EXPECT_EQ(services.clipboard->text->plain, "npm install -g @google/gemini-cli");
        // A maker without a command line to copy gets no copy button.
        EXPECT_TRUE(w.exists("agent-install-row-antigravity"));
        EXPECT_FALSE(w.exists("agent-install-copy-antigravity"));
    }
    install = [&](const SupportedAgent& agent, gui::Window&, runtime::App&) { installs.emplace_back(agent.id); };
    {
        auto w = draw(build);
        EXPECT_EQ(w.tooltip_of("agent-install-cline"), "Runs the command in a terminal, where you see it");
        w.click("agent-install-cline");
        EXPECT_EQ(installs, std::vector<std::string>{"cline"});
    }
    for (auto& agent : agents) agent.second = true;
    auto w = draw(build);
    // Read straight after the window is made, so the zero comes from the builder having already
    // run once with every agent marked installed.
    EXPECT_EQ(rows, 0u);
}

TEST(WelcomeList, the_status_word_follows_the_first_needed_step) {
    struct Case {
        std::vector<SetupStep> steps;
        WelcomeStatus status;
    };
    // An empty list means the steps are not known yet. Without a Needed step the agent is
    // installed. A Needed step with no Done step before it reads as not installed, even behind an
    // Info step, while one after a Done step reads as needing setup. The second string names a
    // theme colour.
    const Case cases[] = {
        {{}, {"Looking…", "muted.foreground"}},
        {{step(StepState::Done), step(StepState::Info)}, {"Installed", "success.background"}},
        {{step(StepState::Needed), step(StepState::Needed)}, {"Not installed", "muted.foreground"}},
        {{step(StepState::Info), step(StepState::Needed)}, {"Not installed", "muted.foreground"}},
        {{step(StepState::Done), step(StepState::Needed)}, {"Needs setup", "warning.background"}},
    };
    for (const Case& c : cases) EXPECT_EQ(welcome_status(c.steps), c.status) << c.status.text;
}

TEST(WelcomeList, each_agent_links_to_its_page) {
    EXPECT_EQ(agent_web_page("claude"), "https://www.npmjs.com/package/@anthropic-ai/claude-code");
    EXPECT_EQ(agent_web_page("codex"), "https://www.npmjs.com/package/@openai/codex");
    EXPECT_EQ(agent_web_page("gemini"), "https://www.npmjs.com/package/@google/gemini-cli");
    EXPECT_EQ(agent_web_page("cline"), "https://www.npmjs.com/package/cline");
    // Ids are matched exactly. A different case, an empty id or a trailing space falls through to
    // the same page as antigravity.
    for (const char* other : {"antigravity", "Claude", "", "claude "})
        EXPECT_EQ(agent_web_page(other), agent_web_page("antigravity")) << other;
}

TEST_F(SetupViews, the_welcome_list_shows_the_steps_that_need_the_user) {
    // In the host's order, which is not the table's.
    const std::vector<WelcomeEntry> entries = {
        {&row("codex"),
         {step(StepState::Done),
          step(StepState::Needed, "Install Node.js", LinkAction{"Download Node.js", node_download_url},
               "Codex runs through an adapter that needs Node.js (npx)."),
          step(StepState::Info)}},
        {&row("claude"),
         {step(StepState::Needed, "Install Claude Code", CommandAction{"npm install -g @anthropic-ai/claude-code"})}},
        {&row("gemini"), {step(StepState::Done), step(StepState::Info, "Note", CommandAction{"gemini --help"})}},
        {&row("antigravity"), {}},
        {&row("cline"), {step(StepState::Done), step(StepState::Needed, "Sign in")}},
    };
    auto w = draw([&](gui::Window& w) {
        return gui::div().flex_col().w_full().children(welcome_agent_rows(entries, w, w.app()));
    });
    screenshots(w, "welcome-list");
    const char* order[] = {"codex", "claude", "gemini", "antigravity", "cline"};
    // Comparing each row with the one before proves the whole order, which must follow the entries
    // as given.
    for (std::size_t i = 1; i < std::size(order); ++i)
        EXPECT_LT(w.bounds(fmt::format("welcome-agent-{}", order[i - 1])).top(),
                  w.bounds(fmt::format("welcome-agent-{}", order[i])).top());
    // The border is a divider between rows, so the first row has none and the next one has it on
    // top.
    EXPECT_EQ(w.get("welcome-agent-codex").style().border_widths.top, 0);
    EXPECT_EQ(w.get("welcome-agent-claude").style().border_widths.top, 1);

    EXPECT_EQ(w.text("welcome-status-codex"), "Needs setup");
    EXPECT_EQ(w.text("welcome-status-claude"), "Not installed");
    EXPECT_EQ(w.text("welcome-status-gemini"), "Installed");
    EXPECT_EQ(w.text("welcome-status-antigravity"), "Looking…");
    // The colour name in the status is looked up in the current theme before it reaches the text.
    EXPECT_EQ(w.get("welcome-status-codex").text.color, kit::color(app, "warning.background"));

    EXPECT_TRUE(w.text("welcome-codex-line-1").starts_with("Codex runs through an adapter"));
    EXPECT_TRUE(w.exists("setup-codex-link-1"));
    EXPECT_TRUE(w.text("welcome-claude-line-0").starts_with("Install"));
    EXPECT_TRUE(w.exists("setup-claude-copy-0"));
    // Info steps and steps without an action draw no line.
    EXPECT_FALSE(w.exists("welcome-gemini-line-1"));
    EXPECT_FALSE(w.exists("welcome-cline-line-1"));

    EXPECT_EQ(w.tooltip_of("welcome-page-codex"), "Codex's page");
    EXPECT_EQ(w.get("welcome-page-codex").element->label, "Open Codex's page");
    w.click("welcome-page-claude");
    ASSERT_EQ(services.desktop->opened.size(), 1u);
    EXPECT_EQ(services.desktop->opened[0].toString().toStdString(), agent_web_page("claude"));
}

}  // namespace
}  // namespace agent
