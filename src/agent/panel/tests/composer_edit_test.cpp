/*
 * Drives a ChatPanel as a user at the composer would and checks what is typed, picked from the "@"
 * menu, dropped or sent. An "@" first loads the project's files and symbols, then a background
 * match turns them into the menu's rows, and accepting a row rewrites the typed word or attaches
 * something. The tests settle after an edit through type and act, or use panel.update alone to
 * catch a load or match still under way, so which one a step uses decides what it proves. Further
 * tests cover the mode key, dropped paths, shared tabs fetched before a send, and the plain
 * functions that name dropped and pasted files.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "agent/connection/agent_options.h"
#include "agent/connection/supported_agents.h"
#include "agent/panel/dropped.h"
#include "agent/panel/tests/composer_fixture.h"

namespace agent {
namespace {

using Cx = ChatPanel::Cx;

class ComposerEdit : public ::testing::Test, public panel_test::ComposerFixture {
protected:
    ComposerEdit() { make_panel(); }
    // Asks the panel anew on each call, so a check made after an edit sees the menu as that edit
    // left it.
    const std::optional<MentionMenu>& menu() { return p().mention_menu(); }
};

// The edit goes through panel.update rather than type, so the load can be seen running before
// run_until_idle lets it finish and fill the menu that is already open.
TEST_F(ComposerEdit, the_first_at_sign_loads_the_project_and_fills_the_open_menu) {
    f.temp().write("work/src/app.cpp", "int main() {}");
    f.temp().write("work/README.md", "hello");
    // The listing runs in the background, and so does the match.
    panel.update(app, [](ChatPanel& p, Cx& cx) { p.edit_composer("see @", 5, cx); });
    EXPECT_TRUE(p().mention_load_running());
    app.run_until_idle();
    EXPECT_FALSE(p().mention_load_running());
    ASSERT_TRUE(menu());
    std::vector<std::string> labels;
    for (const auto& c : menu()->candidates) labels.push_back(c.label);
    // The fixed rows come first, then the project's entries, here from the shortest path to the
    // longest: "src/" has 4 characters, "README.md" 9 and "src/app.cpp" 11, though that last row
    // shows only the file's name.
    EXPECT_EQ(labels,
              (std::vector<std::string>{"@screenshot", "@log", "@test-run", "@pr:", "src/", "README.md", "app.cpp"}));
}

// A parallel run's lane's chat works in its copy: "@" offers the copy's
// files, never the project's.
TEST_F(ComposerEdit, a_lanes_chat_offers_its_copys_files_and_never_the_projects) {
    f.temp().write("work/project-only.md", "the user's");
    f.temp().write("lane/lane-only.md", "the agent's");
    const std::filesystem::path copy = f.temp().path() / "lane";
    // Without a menu the list is empty, so an offered() check fails rather than reading through an
    // empty optional.
    const auto labels = [&] {
        std::vector<std::string> shown;
        if (menu())
            for (const auto& c : menu()->candidates) shown.push_back(c.label);
        return shown;
    };
    // Exactly one row must carry the label, so a file listed twice fails as well as one left out.
    const auto offered = [&](std::string_view label) { return std::ranges::count(labels(), label) == 1; };
    type("@");
    EXPECT_TRUE(offered("project-only.md"));
    // Kept to prove below that the panel has moved to another chat; otherwise the later checks
    // would still be looking at the project's own.
    const auto workspace_chat = p().thread().entity_id();

    act([&](ChatPanel& panel_, Cx& cx) {
        panel_.start_parallel({{supported_agent("claude"), copy}}, "Port it", "Port the parser", cx);
    });
    ASSERT_NE(p().thread().entity_id(), workspace_chat);
    ASSERT_EQ(p().chat_roots(app).size(), 1u);
    EXPECT_EQ(p().chat_roots(app).front().path, copy);
    // Within the minute in which the project's listing counts as fresh.
    type("x @");
    // The clock has not moved since the project was listed, so a listing reused by age alone would
    // still show project-only.md here. The chat's roots have to count too.
    EXPECT_TRUE(offered("lane-only.md"));
    EXPECT_FALSE(offered("project-only.md"));
}

TEST_F(ComposerEdit, the_code_index_gives_the_symbols_of_the_listed_files) {
    f.temp().write("work/src/app.cpp", "int main() {}");
    std::vector<std::string> scanned;
    // Set before the first "@", because the load that "@" starts is what calls the scan.
    app.set_global(
        MentionSymbolScan{[&scanned](const std::vector<LabelledFolder>&, const std::vector<std::string>& files) {
            scanned = files;
            return std::vector<MentionSymbol>{{"main", "fn", "src/app.cpp", 1}};
        }});
    type("@ma");
    EXPECT_EQ(scanned, (std::vector<std::string>{"src/app.cpp"}));  // the files, not the folder entries
    ASSERT_TRUE(menu());
    EXPECT_EQ(menu()->candidates[0].insert, "@src/app.cpp:1 ");
}

// The project does not change here, so a second load would list the same names. The last check can
// therefore pass only if mention_files() is compared by identity, and holding the first list keeps
// its address from being used again. At exactly 60 seconds the list is still fresh, and at 61 the
// next "@" replaces it.
TEST_F(ComposerEdit, the_sources_count_as_fresh_for_a_minute) {
    type("@");
    const auto first = p().mention_files();
    type("x");
    type("@a");
    EXPECT_EQ(p().mention_files(), first);  // no second load
    app.advance_clock(std::chrono::seconds(60));
    type("@ab");
    EXPECT_EQ(p().mention_files(), first);
    app.advance_clock(std::chrono::seconds(1));
    type("/a");  // commands never load
    EXPECT_EQ(p().mention_files(), first);
    type("@abc");
    EXPECT_NE(p().mention_files(), first);
}

TEST_F(ComposerEdit, accepting_replaces_only_the_typed_part_and_the_input_follows) {
    // The cursor at 9 stands just after "scr" (the "@" is at 5), so the query ends there.
    // Accepting replaces "@scr" and leaves "XY" behind the inserted space, with the cursor between
    // them.
    act([](ChatPanel& p, Cx& cx) { p.edit_composer("look @scrXY tail", 9, cx); });
    ASSERT_TRUE(menu());
    EXPECT_EQ(menu()->query, "scr");
    act([](ChatPanel& p, Cx& cx) { p.accept_mention(0, cx); });
    EXPECT_EQ(p().composer().input.text(), "look @screenshot XY tail");
    EXPECT_EQ(p().composer().input.model().cursor(), std::string("look @screenshot ").size());
    EXPECT_FALSE(menu());  // the inserted space closes it

    type("x @p");
    act([](ChatPanel& p, Cx& cx) { p.accept_selected_mention(cx); });  // "@pr:" opens again on its word
    EXPECT_EQ(p().composer().text(), "x @pr: ");
    // Accepted by its index, "@pr:" gets no space after it, so the cursor is still on the word and
    // the menu stays open, its first row saying that the pull requests are loading.
    type("x @pr");
    ASSERT_TRUE(menu());
    act([](ChatPanel& p, Cx& cx) { p.accept_mention(0, cx); });
    EXPECT_EQ(p().composer().text(), "x @pr:");
    ASSERT_TRUE(menu());
    EXPECT_EQ(menu()->candidates[0].detail, "Pull requests load from GitHub\u2026");
}

TEST_F(ComposerEdit, menu_keys_act_only_while_the_menu_is_open) {
    type("@");
    ASSERT_TRUE(menu());
    const std::size_t n = menu()->candidates.size();
    EXPECT_TRUE(act([](ChatPanel& p, Cx& cx) { return p.mention_menu_up(cx); }));
    // The first row is selected when the menu opens, so going up wraps to the last row and going
    // down from there wraps back to 0.
    EXPECT_EQ(menu()->selected, n - 1);
    EXPECT_TRUE(act([](ChatPanel& p, Cx& cx) { return p.mention_menu_down(cx); }));
    EXPECT_EQ(menu()->selected, 0u);
    EXPECT_TRUE(act([](ChatPanel& p, Cx& cx) { return p.close_mention_menu(cx); }));
    EXPECT_FALSE(menu());
    // Once the menu is closed, each of the four reports false, which leaves the key to whatever
    // else would handle it.
    for (auto key : {&ChatPanel::mention_menu_up, &ChatPanel::mention_menu_down, &ChatPanel::close_mention_menu,
                     &ChatPanel::accept_selected_mention})
        EXPECT_FALSE(act([&](ChatPanel& p, Cx& cx) { return (p.*key)(cx); }));
}

// The match of what is typed runs off the window's thread, so keys come
// while it runs: the stand-in for them is a foreground turn that leaves the
// background's jobs queued.
class MentionMatches : public ComposerEdit {
protected:
    MentionMatches() {
        const auto names = std::make_shared<const std::vector<std::string>>(
            std::vector<std::string>{"alpha.txt", "beta.txt", "gamma.txt"});
        // Hands the panel three names directly, under the chat's own roots, so the "@" typed next
        // finds fresh sources and starts no listing of the folder. The tests below begin with a
        // settled menu of seven rows: four fixed ones and these three.
        act([&](ChatPanel& p, Cx& cx) {
            p.store_mention_sources(std::make_shared<const std::vector<MentionSymbol>>(), names, p.chat_roots(cx.app()),
                                    std::nullopt, cx);
        });
        type("@");
        EXPECT_EQ(labels(), (std::vector<std::string>{"@screenshot", "@log", "@test-run", "@pr:", "beta.txt",
                                                      "alpha.txt", "gamma.txt"}));
    }
    // Puts the cursor at the end of the text and runs only the foreground, so the match for this
    // text is still queued on return. Using type here would let it finish and leave nothing to
    // test.
    void key_while_matching(std::string text) {
        panel.update(app, [&](ChatPanel& p, Cx& cx) { p.edit_composer(text, text.size(), cx); });
        app.run_foreground_until_idle();
    }
    std::vector<std::string> labels() {
        std::vector<std::string> shown;
        if (menu())
            for (const auto& c : menu()->candidates) shown.push_back(c.label);
        return shown;
    }
};

TEST_F(MentionMatches, a_keys_match_never_shows_once_a_newer_key_came) {
    key_while_matching("@a");
    // The rows shown stay until the match comes, standing for what is typed.
    ASSERT_TRUE(menu());
    // Still the seven rows matched for the bare "@", while the query and cursor already follow the
    // new text.
    EXPECT_EQ(labels().size(), 7u);
    EXPECT_EQ(menu()->query, "a");
    EXPECT_EQ(menu()->cursor, 2u);
    key_while_matching("@al");
    // Every menu drawn from now on is the newer key's.
    std::vector<std::vector<std::string>> seen;
    // Watching starts only after both keys, so the old seven rows are not recorded. The handle has
    // to stay in scope for as long as menus are to be seen.
    const auto watch = app.observe(panel, [&] { seen.push_back(labels()); });
    app.run_until_idle();
    ASSERT_FALSE(seen.empty());
    for (const auto& rows : seen) EXPECT_EQ(rows, (std::vector<std::string>{"alpha.txt"}));

    // Taken back, past a match that no longer stands for the word.
    key_while_matching("@alp");
    key_while_matching("@a");
    seen.clear();
    app.run_until_idle();
    ASSERT_FALSE(seen.empty());
    // "a" occurs in all three names and "alp" only in alpha.txt, so a single row here would mean
    // that the dropped match for "@alp" had been shown.
    for (const auto& rows : seen) EXPECT_EQ(rows.size(), 3u);
}

TEST_F(MentionMatches, a_row_taken_or_a_menu_closed_before_the_match_came_stays_so) {
    // The highlighted row takes the whole word typed, not the part its
    // menu was matched for, and the match that comes after opens nothing.
    key_while_matching("@al");
    panel.update(app, [](ChatPanel& p, Cx& cx) { EXPECT_TRUE(p.accept_selected_mention(cx)); });
    app.run_until_idle();
    EXPECT_EQ(p().composer().text(), "@screenshot ");
    EXPECT_FALSE(menu());

    using Close = bool (ChatPanel::*)(Cx&);
    // The null entry stands for the composer losing focus, which is no member of this signature.
    // Its cast gives both entries the one type that the braced list needs.
    for (const Close close : {&ChatPanel::close_mention_menu, static_cast<Close>(nullptr)}) {
        type("@");
        key_while_matching("@al");
        panel.update(app, [&](ChatPanel& p, Cx& cx) {
            if (close)
                EXPECT_TRUE((p.*close)(cx));
            else
                p.composer_blurred(cx);
        });
        app.run_until_idle();
        EXPECT_FALSE(menu());
    }
    // A first key's match, with no menu shown yet, is dropped too.
    type("x");
    key_while_matching("x @al");
    // False because no menu is shown, yet the call still has to cancel the pending match, or the
    // menu would open once the background runs.
    panel.update(app, [](ChatPanel& p, Cx& cx) { EXPECT_FALSE(p.close_mention_menu(cx)); });
    app.run_until_idle();
    EXPECT_FALSE(menu());

    // Enter on a word whose first match has not come takes its first row,
    // matched there and then, instead of sending the message.
    key_while_matching("x @al");
    panel.update(app, [](ChatPanel& p, Cx& cx) { EXPECT_TRUE(p.accept_selected_mention(cx)); });
    app.run_until_idle();
    EXPECT_TRUE(p().composer().text().starts_with("x @alpha.txt")) << p().composer().text();
    EXPECT_FALSE(menu());
}

// Builds a select option in the Mode category. The cases below change its kind or its category to
// see which of the two the mode key goes by.
AgentOption mode_option(std::vector<OptionChoice> choices, std::string current) {
    AgentOption option;
    option.id = "mode";
    option.name = "Mode";
    option.category = OptionCategory::Mode;
    option.current = std::move(current);
    option.kind = OptionSelect{std::move(choices)};
    return option;
}

TEST(ComposerModeKey, cycles_through_the_safe_modes_only) {
    const std::vector<OptionChoice> four = {
        {"default", "Default", std::nullopt},
        {"plan", "Plan", std::nullopt},
        {"accept", "Accept edits", std::nullopt},
        {"bypassPermissions", "Bypass", std::nullopt},
    };
    struct Case {
        const char* name;
        std::vector<AgentOption> options;
        std::optional<std::string> chosen;
    };
    // The toggle keeps the Mode category and the model option keeps four usable choices, so each
    // is turned down for one reason only: its kind or its category.
    AgentOption toggle = mode_option({}, "true");
    toggle.kind = OptionToggle{};
    AgentOption model = mode_option(four, "default");
    model.category = OptionCategory::Model;
    // From "accept" the next choice is "bypassPermissions", which is skipped, so the cycle wraps
    // to "default". In the capitals case the id "b" gives nothing away and the choice is ruled out
    // by its name; that leaves only the current one, so the key does nothing.
    const Case cases[] = {
        {"the cycle wraps past the unsafe choice", {mode_option(four, "accept")}, "default"},
        {"from an unsafe choice to the first", {mode_option(four, "bypassPermissions")}, "default"},
        {"the next one", {mode_option(four, "default")}, "plan"},
        {"an unsafe name in capitals",
         {mode_option({{"a", "A", std::nullopt}, {"b", "Full Access", std::nullopt}}, "a")},
         std::nullopt},
        {"a toggle", {toggle}, std::nullopt},
        {"no mode option", {model}, std::nullopt},
    };
    for (const Case& c : cases) {
        panel_test::ComposerFixture fx;
        // Saved before the panel is made, since that is where its chat gets the options from. Each
        // case has its own fixture, so no mode carries over to the next.
        save_agent_options(fx.f.store(), "claude", c.options, std::nullopt, 0);
        fx.make_panel();
        const bool took = fx.act([](ChatPanel& p, Cx& cx) { return p.cycle_mode(cx); });
        EXPECT_EQ(took, c.chosen.has_value()) << c.name;
        if (c.chosen) {
            EXPECT_EQ(fx.p().thread().read(fx.app).options().front().current, *c.chosen) << c.name;
        }
    }
}

TEST_F(ComposerEdit, dropped_paths_become_pictures_mentions_texts_or_notes) {
    const auto png = f.temp().write("outside/shot.PNG", std::string("\x89PNG\r\n\x1a\n....", 12));
    const auto fake_png = f.temp().write("work/notes.png", "not a picture");
    const auto text = f.temp().write("outside/a.txt", "hi");
    const auto big = f.temp().write("outside/big.txt", std::string(300'000, 'x'));
    const auto folder = f.temp().mkdir("outside/dir");
    const auto dotfile = f.temp().write("outside/.png", "\x89PNG");
    // Each path tests one rule. A picture needs both the extension, in either case, and the
    // content, so notes.png becomes a mention of a workspace file. A small text from outside is
    // carried whole, while a large file or a folder is only named. To std::filesystem ".png" is a
    // name without an extension, so it is no picture.
    act([&](ChatPanel& p, Cx& cx) { p.drop_paths({png, fake_png, text, big, folder, dotfile, png}, cx); });
    const auto& got = p().composer().attachments;
    ASSERT_EQ(got.size(), 6u);  // the second picture equals the first
    EXPECT_TRUE(got[0].image);
    EXPECT_EQ(std::get<FileAttachment>(got[0].attachment).display_name, "shot.PNG");
    EXPECT_EQ(std::get<MentionAttachment>(got[1].attachment).display_path, "notes.png");
    EXPECT_EQ(std::get<SnippetAttachment>(got[2].attachment).content, fmt::format("{}:\n\nhi", text.string()));
    EXPECT_EQ(std::get<SnippetAttachment>(got[3].attachment).content,
              fmt::format("A file the user dropped: {}", big.string()));
    EXPECT_EQ(std::get<SnippetAttachment>(got[4].attachment).content,
              fmt::format("A folder the user dropped: {}", folder.string()));
    EXPECT_EQ(std::get<SnippetAttachment>(got[5].attachment).label, ".png");
    EXPECT_TRUE(emitted<panel_event::WindowNotice>().empty());
}

TEST_F(ComposerEdit, a_drop_keeps_the_first_twenty_paths_and_says_how_many_were_left) {
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < 23; ++i) paths.push_back(f.temp().write(fmt::format("work/f{}.txt", i), "x"));
    act([&](ChatPanel& p, Cx& cx) { p.drop_paths(paths, cx); });
    ASSERT_EQ(p().composer().attachments.size(), 20u);
    ASSERT_EQ(emitted<panel_event::WindowNotice>().size(), 1u);
    EXPECT_EQ(emitted<panel_event::WindowNotice>()[0].notice.text,
              "Attached the first 20 files; 3 more were left out.");
    // Exactly twenty paths leave nothing out, so the count of notices stays at 1.
    paths.resize(20);
    act([&](ChatPanel& p, Cx& cx) { p.drop_paths(paths, cx); });
    EXPECT_EQ(emitted<panel_event::WindowNotice>().size(), 1u);

    // The second drop repeated the first one's paths and added nothing, so there are still twenty
    // and index 20 is the first past the end.
    EXPECT_FALSE(act([](ChatPanel& p, Cx& cx) { return p.remove_attachment(20, cx); }));
    auto removed = act([](ChatPanel& p, Cx& cx) { return p.remove_attachment(0, cx); });
    ASSERT_TRUE(removed);
    EXPECT_EQ(std::get<MentionAttachment>(removed->attachment).display_path, "f0.txt");
    EXPECT_EQ(std::get<MentionAttachment>(p().composer().attachments[0].attachment).display_path, "f1.txt");
}

class SharedTabs : public ::testing::Test, public panel_test::ComposerFixture {
protected:
    // The answer is copied into the source, so each fetch gives the same one. A test may call this
    // again for a new panel with another answer, but fetches goes on counting across panels.
    void make_with(base::Result<std::vector<ComposerAttachment>> answer) {
        make_panel([this, answer](PanelSetup& setup) {
            MentionSources sources;
            sources.tabs = [this, answer](runtime::App&) {
                ++fetches;
                return runtime::Task<base::Result<std::vector<ComposerAttachment>>>::ready(answer);
            };
            setup.sources = std::move(sources);
        });
    }
    static std::vector<ComposerAttachment> tabs(int n) {
        std::vector<ComposerAttachment> out;
        for (int i = 0; i < n; ++i) out.push_back({SnippetAttachment{fmt::format("Tab {}", i), "text"}, false});
        return out;
    }
    const ChatThread& chat() { return p().thread().read(app); }
    int fetches = 0;
};

TEST_F(SharedTabs, a_send_naming_the_tabs_fetches_them_first_and_goes_once_they_are_attached) {
    make_with(tabs(3));
    type("summarise @tabs");
    // Both submits run in one update, so the second comes before the first one's fetch has been
    // dealt with. It must neither fetch nor send again: one fetch, one message.
    act([](ChatPanel& p, Cx& cx) {
        p.submit(cx);
        p.submit(cx);  // while the fetch runs: nothing
    });
    EXPECT_EQ(fetches, 1);
    ASSERT_EQ(chat().entries().size(), 1u);
    EXPECT_EQ(std::get<UserMessage>(chat().entries()[0]).attachments.size(), 3u);
    EXPECT_TRUE(p().composer().attachments.empty());
    EXPECT_FALSE(p().shared_tabs_loading());
}

TEST_F(SharedTabs, a_failed_or_empty_fetch_sends_nothing_and_says_so_once) {
    struct Case {
        base::Result<std::vector<ComposerAttachment>> answer;
        std::string_view notice_start;
    };
    const Case cases[] = {
        {base::fail("the browser is closed"), "Could not read the shared tabs: the browser is closed"},
        {std::vector<ComposerAttachment>{}, "No tab is shared yet."}};
    for (const Case& c : cases) {
        // The events outlive the panel, so without this the second case would also count the first
        // one's notice.
        events.clear();
        make_with(c.answer);
        type("summarise @tabs");
        act([](ChatPanel& p, Cx& cx) { p.submit(cx); });
        EXPECT_TRUE(chat().entries().empty());
        EXPECT_EQ(p().composer().text(), "summarise @tabs");
        auto notices = emitted<panel_event::WindowNotice>();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_TRUE(notices[0].notice.text.starts_with(c.notice_start)) << notices[0].notice.text;
    }
}

// Unlike "@screenshot", which stays in the text as a word, this row removes "@ta" and fetches at
// once, leaving "see " and two attachments. Nothing is sent, because no submit asked for it.
TEST_F(SharedTabs, accepting_the_tabs_row_leaves_no_word_and_only_attaches) {
    make_with(tabs(2));
    type("see @ta");
    ASSERT_TRUE(p().mention_menu());
    EXPECT_EQ(p().mention_menu()->candidates[0].label, "@tabs");
    act([](ChatPanel& p, Cx& cx) { p.accept_mention(0, cx); });
    EXPECT_EQ(p().composer().text(), "see ");
    EXPECT_EQ(p().composer().attachments.size(), 2u);
    EXPECT_TRUE(chat().entries().empty());
    EXPECT_EQ(fetches, 1);
}

TEST(DroppedPaths, display_paths_name_the_longest_root_and_its_label) {
    // One root lies inside the other, so a path below "inner" matches both and the longer must
    // win. "/w/webby" begins with the same letters as "/w/web" but is another folder, so whole
    // path parts have to be compared. With a single root the label is dropped, and a slash at its
    // end makes no difference.
    const std::vector<LabelledFolder> roots = {{"web", "/w/web", 1}, {"inner", "/w/web/inner", 1}};
    EXPECT_EQ(display_path_of(roots, "/w/web/a/b.txt"), "web/a/b.txt");
    EXPECT_EQ(display_path_of(roots, "/w/web/inner/c.txt"), "inner/c.txt");
    EXPECT_EQ(display_path_of(roots, "/w/web/inner"), "inner");
    EXPECT_EQ(display_path_of(roots, "/w/webby/x"), std::nullopt);
    EXPECT_EQ(display_path_of({{"one", "/w/one/", 1}}, "/w/one/x/y"), "x/y");
}

TEST(DroppedPaths, a_pasted_picture_is_saved_in_its_own_name) {
    qm_test::TempDir dir;
    // The captures folder does not exist yet, so saving has to create it. Further down a plain
    // file stands where a parent folder is needed, and the save must return an error instead of a
    // path.
    auto saved = save_pasted_picture(dir.path() / "captures", 1700000000123, "png", "bytes");
    ASSERT_TRUE(saved) << saved.error().with_causes();
    EXPECT_EQ(saved->filename(), "pasted-1700000000123.png");
    EXPECT_TRUE(std::filesystem::exists(*saved));
    dir.write("blocked", "a file where the folder should be");
    auto failed = save_pasted_picture(dir.path() / "blocked" / "captures", 1, "png", "bytes");
    EXPECT_FALSE(failed);
}

}  // namespace
}  // namespace agent
