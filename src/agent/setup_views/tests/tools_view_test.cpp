/*
 * Drives the tools page through a test window and compares three things after a step: what is
 * drawn, what the view holds and what the store holds. Cases that need servers or skill files put
 * them in place before make_page, because the page loads its list and starts its scan as it is
 * created. Most changes go in as clicks on element ids that end in a row's index. The case about
 * overlapping writes opens no window and runs the app itself, so that it can look at the store
 * while the writes are still waiting.
 */
#include "agent/setup_views/tools_view.h"

#include <gtest/gtest.h>

#include "agent/connection/tests/store_fixture.h"
#include "agent/setup_views/tests/views_fixture.h"
#include "platform/root.h"

namespace agent {
namespace {

namespace fs = std::filesystem;

// Gives the page a home and a project inside a temporary folder, so the scan finds just the files
// a test wrote and not those of the person running it.
struct ToolsPage : tests::ViewsTest {
    ToolsPage() : home(f.temp().mkdir("home")), project(f.temp().mkdir("project")) {}

    // The flags leave out the project or the opener, which the page answers by leaving out their
    // controls. The opener only records paths in opened, so a test can check which file was asked
    // for and in what order.
    runtime::Entity<ToolsView> make_page(bool with_project = true, bool with_open = true) {
        OpenToolFile open;
        if (with_open) open = [this](fs::path path, gui::Window&, runtime::App&) { opened.push_back(std::move(path)); };
        return ToolsView::create(app, {.store = f.store(),
                                       .project = with_project ? std::optional(project) : std::nullopt,
                                       .on_open = std::move(open),
                                       .home = home});
    }
    static void set(const gui::TextInput& input, std::string_view text) { input.model().set_text(text); }
    // Sets all three fields, so leaving out env also clears what an earlier call typed there.
    void fill(const ToolsView& view, std::string_view name, std::string_view command, std::string_view env = "") {
        set(view.name_input(), name);
        set(view.command_input(), command);
        set(view.env_input(), env);
    }
    // Reads the store afresh and not the page, so it shows what was really written. A list with a
    // on and b off gives "a" and "b (off)".
    std::vector<std::string> stored_names() const {
        std::vector<std::string> names;
        for (const auto& s : load_mcp_servers(f.store())) names.push_back(s.name + (s.enabled ? "" : " (off)"));
        return names;
    }

    // Must stay above home and project: members are built in the order they are declared, and
    // those two make their folders in this one's temporary folder.
    test_support::StoreFixture f;
    fs::path home;
    fs::path project;
    std::vector<fs::path> opened;
};

TEST_F(ToolsPage, the_form_turns_what_was_typed_into_a_server_or_says_why_not) {
    auto page = make_page();
    gui::testing::TestWindow w(app, page, {640, 800});
    const ToolsView& view = page.read(app);
    // No servers yet: the header and then the form.
    EXPECT_FALSE(w.exists("mcp-server-0"));
    EXPECT_LT(w.bounds("mcp-servers-header").bottom(), w.bounds("mcp-form").top());
    EXPECT_EQ(view.name_input().model().placeholder(), "Name, e.g. memory");

    struct Refusal {
        const char* name;
        const char* command;
        const char* message;
    };
    // A blank command is caught in add_from_form before a config exists. The other two get as far
    // as check_mcp_server: the two spaces are trimmed to an empty name, and the page's own server
    // name is refused whatever its letter case.
    const Refusal refusals[] = {
        {"memory", " \t ", "A server needs a command."},
        {"  ", "npx srv", "A server needs a name and a command."},
        {"Quillmarch", "npx srv", "“quillmarch” is Quillmarch's own server."},
    };
    for (const Refusal& r : refusals) {
        fill(view, r.name, r.command, "A=1");
        w.click("mcp-add");
        EXPECT_EQ(w.text("tools-error"), r.message);
        // The fields keep the raw text, so the name of two spaces is still two spaces and not its
        // trimmed form.
        EXPECT_EQ(view.name_input().text(), r.name);
        EXPECT_EQ(view.command_input().text(), r.command);
        EXPECT_EQ(view.env_input().text(), "A=1");
    }
    EXPECT_TRUE(stored_names().empty());

    // Two spaces in a row make no empty argument, and the quotes keep "my server" as one. The line
    // starting with # is skipped, and the spaces around = are dropped.
    fill(view, " memory ", "npx  -y \"my server\"", "# the token\nTOKEN = abc\n");
    w.click("mcp-add");
    EXPECT_FALSE(w.exists("tools-error"));
    for (const auto* input : {&view.name_input(), &view.command_input(), &view.env_input()})
        EXPECT_EQ(input->text(), "");
    ASSERT_EQ(view.servers().size(), 1u);
    EXPECT_EQ(view.servers()[0], (McpServerConfig{"memory", "npx", {"-y", "my server"}, {{"TOKEN", "abc"}}, true}));
    // The argument that holds a space is quoted again for display, and a single variable takes the
    // singular.
    EXPECT_EQ(w.text("mcp-command-0"), "npx -y \"my server\" · 1 environment variable");

    fill(view, "two", "srv", "A=1\nB=2");
    w.click("mcp-add");
    fill(view, "none", "srv --x");
    w.click("mcp-add");
    EXPECT_EQ(w.text("mcp-command-1"), "srv · 2 environment variables");
    EXPECT_EQ(w.text("mcp-command-2"), "srv --x");
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"memory", "two", "none"}));

    // Names clash whatever their letter case, and the message repeats the name as it was typed
    // now, not as it is stored.
    fill(view, "MEMORY", "other");
    w.click("mcp-add");
    EXPECT_EQ(w.text("tools-error"), "There is already a server named “MEMORY”.");
    EXPECT_EQ(view.name_input().text(), "MEMORY");
    EXPECT_EQ(view.servers().size(), 3u);
    screenshots(w, "tools-page-servers");
}

TEST_F(ToolsPage, switching_and_removing_write_the_list_at_once) {
    ASSERT_TRUE(save_mcp_servers(f.store(),
                                 {McpServerConfig{"a", "x", {}, {}, true}, McpServerConfig{"b", "y", {}, {}, true}}));
    auto page = make_page();
    gui::testing::TestWindow w(app, page, {640, 800});
    // The fallback is the opposite of what is expected, here and after the click, so a switch with
    // no checked state at all fails both checks.
    EXPECT_TRUE(w.get("mcp-enabled-1").element->checked.value_or(false));
    w.click("mcp-enabled-1");
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"a", "b (off)"}));
    EXPECT_FALSE(w.get("mcp-enabled-1").element->checked.value_or(true));
    // Another page opened later reads the same list.
    EXPECT_EQ(make_page().read(app).servers(), page.read(app).servers());

    w.click("mcp-remove-0");
    EXPECT_EQ(stored_names(), std::vector<std::string>{"b (off)"});
    // With a gone, b moves up to row 0, and the row ids follow the new positions.
    EXPECT_EQ(w.text("mcp-command-0"), "y");
    // Out of range: nothing changes, and the list is still written.
    (void)page.update(app, [](ToolsView& v, runtime::Context<ToolsView>& cx) {
        v.remove_server(5, cx);
        v.set_enabled(5, true, cx);
    });
    EXPECT_EQ(stored_names(), std::vector<std::string>{"b (off)"});
    // The update above did not come through the window, so the page is drawn again before the next
    // click.
    w.draw();
    w.click("mcp-remove-0");
    EXPECT_TRUE(stored_names().empty());
    EXPECT_FALSE(w.exists("mcp-server-0"));
}

// The list is written on the store's writer lane: a second change asked
// before the first is answered starts from the first, not from what was
// stored.
TEST_F(ToolsPage, a_change_asked_while_the_last_is_being_written_keeps_it) {
    ASSERT_TRUE(save_mcp_servers(f.store(),
                                 {McpServerConfig{"a", "x", {}, {}, true}, McpServerConfig{"b", "y", {}, {}, true}}));
    auto page = make_page();
    (void)page.update(app, [](ToolsView& v, runtime::Context<ToolsView>& cx) {
        // Both changes are asked in one update, so no write can be answered between them. The
        // second has to start from a off, b on and give a off, b off. Starting from the stored
        // list it would give a on, b off, and that later write would undo the first.
        v.set_enabled(0, false, cx);
        v.set_enabled(1, false, cx);
    });
    // Both writes are still waiting here, so the store has the old list.
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"a", "b"}));
    app.run_until_idle();
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"a (off)", "b (off)"}));
    EXPECT_EQ(make_page().read(app).servers(), page.read(app).servers());
}

TEST_F(ToolsPage, a_failed_write_keeps_the_form_as_typed_and_lists_nothing_that_was_not_saved) {
    ASSERT_TRUE(save_mcp_servers(f.store(), {McpServerConfig{"a", "x", {}, {}, true}}));
    auto page = make_page();
    gui::testing::TestWindow w(app, page, {640, 800});
    const ToolsView& view = page.read(app);
    // Inserts and updates are both refused, so the save fails whether it makes a new settings row
    // or changes the one written above.
    f.refuse("no_insert", "INSERT ON settings");
    f.refuse("no_update", "UPDATE ON settings");
    // Adding, switching and removing each fail: the reason is shown and the
    // list stays as stored.
    fill(view, "memory", "npx srv", "A=1");
    w.click("mcp-add");
    EXPECT_TRUE(w.text("tools-error").starts_with("Could not save: ")) << w.text("tools-error");
    EXPECT_EQ(w.get("tools-error").text.color, kit::color(app, "danger.background"));
    EXPECT_FALSE(w.exists("mcp-server-1"));
    EXPECT_EQ(view.name_input().text(), "memory");
    EXPECT_EQ(view.command_input().text(), "npx srv");
    EXPECT_EQ(view.env_input().text(), "A=1");
    w.click("mcp-enabled-0");
    // The switch is drawn from the saved list, so a refused change leaves it on.
    EXPECT_TRUE(w.get("mcp-enabled-0").element->checked.value_or(false));
    w.click("mcp-remove-0");
    EXPECT_TRUE(w.exists("mcp-server-0"));
    EXPECT_TRUE(w.text("tools-error").starts_with("Could not save: ")) << w.text("tools-error");
    EXPECT_EQ(stored_names(), std::vector<std::string>{"a"});
    EXPECT_EQ(make_page().read(app).servers(), view.servers());

    // Once the store takes it, the same form adds the server and empties.
    f.refuse("no_insert", "", false);
    f.refuse("no_update", "", false);
    // Nothing is typed again before this click: the fields still hold what was refused, and that
    // is what gets added.
    w.click("mcp-add");
    EXPECT_FALSE(w.exists("tools-error"));
    EXPECT_TRUE(w.exists("mcp-server-1"));
    EXPECT_EQ(view.name_input().text(), "");
    EXPECT_EQ(view.command_input().text(), "");
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"a", "memory"}));
}

TEST_F(ToolsPage, the_agents_own_servers_can_be_copied_once_by_name) {
    f.temp().write("home/.claude.json", R"({"mcpServers": {
        "Memory": {"command": "npx", "args": ["-y", "m"]},
        "\u00c4rger": {"command": "a"},
        "docs": {"command": "docs", "args": ["serve"], "env": {"T": "1"}, "disabled": true}}})");
    // The first name differs from the found "Memory" by ASCII case and counts as the same. The
    // second is a lower-case ä against the file's escaped capital Ä, and counts as another name.
    ASSERT_TRUE(save_mcp_servers(
        f.store(), {McpServerConfig{"memory", "x", {}, {}, true}, McpServerConfig{"\xc3\xa4rger", "y", {}, {}, true}}));
    auto page = make_page();
    // Until the scan has ended the page knows of no found servers or skills.
    EXPECT_TRUE(page.read(app).scanning());
    EXPECT_TRUE(page.read(app).imported().empty());
    EXPECT_TRUE(page.read(app).skills().empty());

    gui::testing::TestWindow w(app, page, {640, 900});
    ASSERT_EQ(page.read(app).imported().size(), 3u);
    EXPECT_TRUE(w.exists("mcp-imported-header"));
    // The row's text goes on with its command and its button's label, so just the start is
    // compared.
    EXPECT_EQ(w.text("mcp-imported-0").substr(0, std::string("Memory · Claude Code").size()), "Memory · Claude Code");
    EXPECT_EQ(w.text("mcp-imported-command-0"), "npx -y m");
    // Letter case folds for ASCII only.
    EXPECT_EQ(w.text("mcp-import-0"), "Added");
    EXPECT_FALSE(w.enabled("mcp-import-0"));
    EXPECT_EQ(w.text("mcp-import-1"), "Use for every agent");
    EXPECT_TRUE(w.enabled("mcp-import-1"));
    EXPECT_EQ(w.tooltip_of("mcp-import-2"), "Copies it, with its environment, into Quillmarch's\nlist");
    screenshots(w, "tools-page-imported");

    w.click("mcp-import-2");
    // The copy goes to the end of the list and keeps the found server's disabled state.
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"memory", "\xc3\xa4rger", "docs (off)"}));
    EXPECT_EQ(page.read(app).servers().back().env, (std::vector<std::pair<std::string, std::string>>{{"T", "1"}}));
    EXPECT_EQ(w.text("mcp-import-2"), "Added");
    // Removing the copy makes the found one usable again.
    w.click("mcp-remove-2");
    EXPECT_EQ(w.text("mcp-import-2"), "Use for every agent");
}

TEST_F(ToolsPage, skills_are_listed_opened_and_created_in_the_project) {
    // create_skill takes the project's root from platform::Root::held_folder, so the folder has to
    // be held before the create button is clicked.
    ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(project)));
    f.temp().write("home/.claude/skills/review/SKILL.md", "---\nname: review\ndescription: Reviews a change.\n---\n");
    auto page = make_page();
    gui::testing::TestWindow w(app, page, {640, 900});
    EXPECT_FALSE(w.exists("skills-empty"));
    EXPECT_EQ(w.text("skill-0").substr(0, std::string("review · Claude Code, every project").size()),
              "review · Claude Code, every project");
    EXPECT_EQ(w.text("skill-description-0"), "Reviews a change.");
    w.click("skill-open-0");
    EXPECT_EQ(opened, std::vector<fs::path>{home / ".claude/skills/review/SKILL.md"});

    const ToolsView& view = page.read(app);
    set(view.skill_name_input(), "My Skill");
    w.click("skill-create");
    const fs::path created = project / ".claude/skills/my-skill/SKILL.md";
    // Stops the test here if nothing was opened, since the next line reads opened[1].
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], created);
    EXPECT_TRUE(fs::is_regular_file(created));
    EXPECT_EQ(view.skill_name_input().text(), "");
    w.draw();
    // The new project skill is listed ahead of the one from home, which had row 0 before.
    EXPECT_EQ(w.text("skill-0").substr(0, std::string("my-skill · Claude Code, this project").size()),
              "my-skill · Claude Code, this project");
    screenshots(w, "tools-page-skills");

    set(view.skill_name_input(), "my skill");
    // "my skill" comes to the same folder name as "My Skill" did, so it is refused. The typed name
    // stays and no file is opened.
    w.click("skill-create");
    EXPECT_EQ(w.text("tools-error"), "There is already a skill named “my-skill”.");
    EXPECT_EQ(view.skill_name_input().text(), "my skill");
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(ToolsPage, without_a_project_or_an_opener_their_controls_are_absent) {
    auto page = make_page(false, false);
    gui::testing::TestWindow w(app, page, {640, 800});
    EXPECT_TRUE(w.exists("skills-empty"));
    EXPECT_EQ(w.text("skills-empty"), "No skills yet.");
    EXPECT_FALSE(w.exists("skill-create"));
    EXPECT_FALSE(w.exists("skill-name"));
    // Written after the page's first scan has ended, so it takes a reload to find it.
    f.temp().write("home/.codex/skills/c/SKILL.md", "---\nname: codex skill\n---\n");
    (void)page.update(app, [](ToolsView& v, runtime::Context<ToolsView>& cx) { v.reload(cx); });
    w.draw();
    EXPECT_TRUE(w.exists("skill-0"));
    EXPECT_FALSE(w.exists("skill-open-0"));
    EXPECT_FALSE(w.exists("skills-empty"));
}

}  // namespace
}  // namespace agent
