/*
 * Checks the mention and slash-command completion of the composer, from the word at the cursor to
 * the names read from disk. Most menu tests go through `complete`, which finds the word and then
 * ranks the candidates that a `MentionInputs` offers for it, and they compare the rows by label.
 * Further tests take a menu already shown and see what becomes of its highlight and rows when the
 * query grows or more names arrive. The last ones build the file list itself, from plain paths,
 * from folders on disk and from a drive that is kept from answering until the test lets it go.
 */
#include "agent/panel/mention_complete.h"
#include "agent/panel/mention_names.h"

#include <gtest/gtest.h>

#include "platform/drive_map.h"
#include "remote/drive_looks.h"
#include "runtime/test_app.h"
#include "test_support/held_lane.h"
#include "test_support/temp_dir.h"

namespace agent {
namespace {

// A menu that did not open gives an empty list, so a test can compare labels without checking for
// a menu first.
std::vector<std::string> labels(const std::optional<MentionMenu>& menu) {
    std::vector<std::string> out;
    if (!menu) return out;
    for (const MentionCandidate& c : menu->candidates) out.push_back(c.label);
    return out;
}

// A small project as the mention index lists it: folders first.
SharedPaths project_files() {
    // The list gains an entry for each folder on the way to a file, so these six files also bring
    // src/, docs/, src/screen/ and src/components/, ten paths in all.
    return std::make_shared<const std::vector<std::string>>(mention_file_list({
        "README.md",
        "src/main.cpp",
        "src/screen/screen_view.cpp",
        "src/screen/scroll.h",
        "docs/screenshots.md",
        "src/components/button.tsx",
    }));
}

// Completes as if the cursor stood at the end of `text`. No menu comes back in two cases: the text
// has no open word there, or the word has nothing to offer. `previous` is the menu shown before,
// from which the highlight may carry over.
std::optional<MentionMenu> complete(std::string_view text, const MentionInputs& inputs,
                                    const MentionMenu* previous = nullptr) {
    auto word = mention_word(text, text.size());
    if (!word) return std::nullopt;
    return complete_mention(*word, inputs, previous);
}

TEST(MentionWord, finds_the_trigger_of_the_word_at_the_cursor_or_closes) {
    struct Case {
        const char* name;
        std::string_view text;
        std::size_t cursor;
        std::optional<std::string_view> query;
    };
    // Cursors count bytes, not characters: in "@\xc3\xa9" the cursor 2 falls between the two bytes
    // of one letter and closes the word, while the no-break space, also two bytes, counts as a
    // space before the mention.
    const Case cases[] = {
        {"at sign after a space", "look at @scr", 12, "scr"},
        {"at sign alone", "see @", 5, ""},
        {"space after the mention", "see @scr ", 9, std::nullopt},
        {"cursor at the start", "@scr", 0, std::nullopt},
        {"inside a word", "mail a@b.c", 10, std::nullopt},
        {"second at sign", "@a@b", 4, std::nullopt},
        {"slash as the first word", "  \n/rev", 7, "rev"},
        {"slash as a later word", "please /rev", 11, std::nullopt},
        {"only up to the cursor", "@scrxyz tail", 4, "scr"},
        {"cursor inside a character", "@\xc3\xa9", 2, std::nullopt},
        {"after a no-break space", "x\xc2\xa0@a", 5, "a"},
    };
    for (const Case& c : cases) {
        auto word = mention_word(c.text, c.cursor);
        // Whether a word is open is compared apart from its query, since a lone "@" is open with
        // an empty query and that differs from no word at all.
        EXPECT_EQ(word.has_value(), c.query.has_value()) << c.name;
        if (word && c.query) {
            EXPECT_EQ(word->query, *c.query) << c.name;
        }
    }
}

TEST(MentionWord, tells_pull_request_queries) {
    // After "pr" may come a colon, a hash or digits. A slash keeps "pr:a/b" a path, letters after
    // the digits spoil "pr1a", and capitals do not count.
    for (std::string_view yes : {"pr", "pr:", "pr:12", "pr#4", "pr12", "pr: fix"}) EXPECT_TRUE(is_pr_query(yes)) << yes;
    for (std::string_view no : {"p", "prefix", "PR:12", "pr:a/b", "pr1a", "prpr:3"})
        EXPECT_FALSE(is_pr_query(no)) << no;
}

TEST(MentionCompletion, a_bare_at_lists_the_kinds_then_the_shortest_paths) {
    MentionInputs inputs;
    inputs.files = project_files();
    // Paths are ordered by their full length, not by the label shown: "screen/" stands for
    // src/screen/, 11 characters, and so follows README.md with 9 but still beats src/main.cpp
    // with 12.
    EXPECT_EQ(labels(complete("x @", inputs)), (std::vector<std::string>{"@screenshot", "@log", "@test-run", "@pr:",
                                                                         "src/", "docs/", "README.md", "screen/"}));
    inputs.shared_tabs = true;
    auto menu = complete("x @", inputs);
    // The extra kind takes its row from the paths, as the menu does not grow past its limit.
    ASSERT_EQ(menu->candidates.size(), max_mention_rows);
    EXPECT_EQ(menu->candidates[4].label, "@tabs");
    EXPECT_EQ(menu->candidates[3].insert, "@pr: ");
}

TEST(MentionCompletion, ranks_kinds_first_then_fuzzy_file_matches) {
    MentionInputs inputs;
    inputs.files = project_files();
    auto menu = complete("@scr", inputs);
    ASSERT_TRUE(menu);
    ASSERT_GE(menu->candidates.size(), 3u);
    EXPECT_EQ(menu->candidates[0].label, "@screenshot");
    EXPECT_EQ(menu->candidates[0].insert, "@screenshot ");
    // A run at the start of a name beats letters spread over a path.
    EXPECT_EQ(menu->candidates[1].label, "screenshots.md");
    EXPECT_EQ(menu->candidates[1].detail, "docs");
    EXPECT_EQ(menu->candidates[1].insert, "@docs/screenshots.md ");
    // Looked up by label because the test leaves its rank open. The label holds the last part of
    // the path, the detail its parent, and the inserted text the whole path.
    const auto folder = std::ranges::find(menu->candidates, std::string("screen/"), &MentionCandidate::label);
    ASSERT_NE(folder, menu->candidates.end());
    EXPECT_EQ(folder->detail, "src");
    EXPECT_EQ(folder->insert, "@src/screen/ ");
    // README.md has no "s" or "c", so it must be left out altogether, not just ranked low.
    for (const MentionCandidate& c : menu->candidates) EXPECT_NE(c.label, "README.md");
    // Kind names compare with case; files without it.
    auto upper = complete("@SCR", inputs);
    ASSERT_TRUE(upper);
    EXPECT_NE(upper->candidates[0].label, "@screenshot");
}

TEST(MentionCompletion, symbols_come_before_files_shortest_name_first) {
    // All four names match "ma". The two called "map" tie on length and the one with the shorter
    // path, b.cpp, wins. "mapper", the longest name, does not come ahead of the file main.cpp in
    // the fourth row.
    auto symbols = std::make_shared<const std::vector<MentionSymbol>>(std::vector<MentionSymbol>{
        {"main", "fn", "src/deep/folder/main.cpp", 3},
        {"map", "fn", "src/longer/map.cpp", 9},
        {"mapper", "class", "a.cpp", 1},
        {"map", "fn", "b.cpp", 2},
    });
    MentionInputs inputs;
    inputs.files = project_files();
    inputs.symbols = symbols;
    auto menu = complete("@ma", inputs);
    ASSERT_TRUE(menu);
    ASSERT_GE(menu->candidates.size(), 4u);
    EXPECT_EQ(menu->candidates[0].detail, "fn \u00b7 b.cpp:2");
    EXPECT_EQ(menu->candidates[0].insert, "@b.cpp:2 ");
    EXPECT_EQ(menu->candidates[1].detail, "fn \u00b7 src/longer/map.cpp:9");
    EXPECT_EQ(menu->candidates[2].label, "main");
    EXPECT_EQ(menu->candidates[3].label, "main.cpp");
    // A query with a dot is a path: no symbols.
    EXPECT_EQ(labels(complete("@ma.", inputs)).front(), "main.cpp");
}

TEST(MentionCompletion, pull_requests_wait_for_their_list_then_filter_by_number_or_title) {
    MentionInputs inputs;
    inputs.files = project_files();
    // With no list of pull requests set, one row stands in for them.
    auto waiting = complete("@pr", inputs);
    ASSERT_TRUE(waiting);
    ASSERT_EQ(waiting->candidates.size(), 1u);
    EXPECT_EQ(waiting->candidates[0].detail, "Pull requests load from GitHub\u2026");
    // No space follows here, unlike the other inserted mentions: a space would close the word, and
    // the user is still to type a number or a title.
    EXPECT_EQ(waiting->candidates[0].insert, "@pr:");

    std::vector<ChatPullRequest> prs(3);
    prs[0].number = 12, prs[0].title = "Fix login";
    prs[1].number = 7, prs[1].title = "Follow up on 12";
    prs[2].number = 120, prs[2].title = "Docs";
    // The inputs keep the address of the list, so `prs` has to outlive each completion made from
    // them.
    inputs.pull_requests = &prs;
    // All three match 12: by number, by the title "Follow up on 12", and by the start of 120. A
    // number that merely begins with the query does not overtake the title match.
    EXPECT_EQ(labels(complete("@pr:12", inputs)), (std::vector<std::string>{"@pr:12", "@pr:7", "@pr:120"}));
    EXPECT_EQ(labels(complete("@pr#doc", inputs)), (std::vector<std::string>{"@pr:120"}));
}

TEST(MentionCompletion, slash_commands_rank_prefixes_then_fuzzy_matches) {
    std::vector<std::pair<std::string, std::string>> commands = {
        {"review-all", "Review"}, {"Revert", "Undo"}, {"compact", "Shrink"}, {"rev", "Short"}, {"reserve", "Fuzzy"}};
    MentionInputs inputs;
    inputs.commands = &commands;
    auto menu = complete("/rev", inputs);
    // Three names start with "rev" when case is ignored, and they go by length: 3, 6, then 10
    // characters. "reserve" has the letters only in order, so it comes last, and "compact" lacks
    // them.
    EXPECT_EQ(labels(menu), (std::vector<std::string>{"/rev", "/Revert", "/review-all", "/reserve"}));
    EXPECT_EQ(menu->candidates[0].insert, "/rev ");
    EXPECT_EQ(labels(complete("/", inputs)).size(), commands.size());
    // A query without matches closes the menu instead of showing an empty one.
    EXPECT_FALSE(complete("/zzz", inputs));
    MentionInputs none{};
    EXPECT_FALSE(complete("/", none));
}

TEST(MentionCompletion, keeps_the_highlight_while_the_trigger_stays) {
    MentionInputs inputs;
    inputs.files = project_files();
    auto first = complete("@s", inputs);
    ASSERT_TRUE(first);
    first->selected = first->candidates.size() - 1;
    auto longer = complete("@sc", inputs, &*first);
    ASSERT_TRUE(longer);
    // The longer query may leave fewer rows, so the kept index is held to the last row there is.
    EXPECT_EQ(longer->selected, std::min(first->selected, longer->candidates.size() - 1));
    // Here the "@" stands at byte 2 instead of 0, which makes it another mention, and the
    // highlight starts again at the top.
    auto elsewhere = complete("x @sc", inputs, &*first);
    EXPECT_EQ(elsewhere->selected, 0u);
}

// Names that arrive while the menu is open join above the rows shown, as
// many as fit, and leave those rows, and the highlight, where they were.
TEST(MentionCompletion, names_that_join_an_open_menu_go_above_its_rows) {
    MentionInputs here;
    here.files = std::make_shared<const std::vector<std::string>>(mention_file_list({"b.md", "d.md"}));
    auto shown = complete("@.md", here);
    ASSERT_TRUE(shown);
    shown->selected = 1;
    MentionInputs more;
    more.files = std::make_shared<const std::vector<std::string>>(mention_file_list({"a.md", "b.md", "c.md", "d.md"}));
    auto fresh = complete("@.md", more);
    ASSERT_TRUE(fresh);
    const MentionMenu joined = keep_rows_in_place(*shown, *fresh);
    EXPECT_EQ(labels(joined), (std::vector<std::string>{"a.md", "c.md", "b.md", "d.md"}));
    // The rows are compared, not the indexes: with a.md and c.md put above, d.md moves from index
    // 1 to 3 and the highlight has to move with it.
    EXPECT_EQ(joined.candidates[joined.selected], shown->candidates[1]);

    // A full menu takes none; another word's menu is ranked afresh.
    std::vector<std::string> many;
    // Makes just enough one-letter names to fill the menu, so that the "0.md" added below finds no
    // free row.
    for (char c = 'a'; c < 'a' + static_cast<char>(max_mention_rows); ++c) many.push_back(std::string(1, c) + ".md");
    here.files = std::make_shared<const std::vector<std::string>>(mention_file_list(many));
    auto full = complete("@.md", here);
    ASSERT_TRUE(full);
    ASSERT_EQ(full->candidates.size(), max_mention_rows);
    many.insert(many.begin(), "0.md");
    more.files = std::make_shared<const std::vector<std::string>>(mention_file_list(many));
    EXPECT_EQ(labels(keep_rows_in_place(*full, *complete("@.md", more))), labels(full));
    EXPECT_EQ(labels(keep_rows_in_place(*full, *complete("@.m", more))), labels(complete("@.m", more)));
}

TEST(MentionIndex, lists_sorted_folder_entries_before_the_files) {
    // Folders are sorted by bytes, and "-" comes before "/", hence a-b/ ahead of a/. Each folder
    // is listed once however many files it holds, and the files keep the order they were given in.
    EXPECT_EQ(mention_file_list({"e.txt", "a/d.txt", "a/b/c.txt", "a-b/x", "a/y"}),
              (std::vector<std::string>{"a-b/", "a/", "a/b/", "e.txt", "a/d.txt", "a/b/c.txt", "a-b/x", "a/y"}));
    EXPECT_TRUE(mention_file_list({}).empty());
}

TEST(MentionIndex, walks_every_root_with_its_label_when_there_are_several) {
    qm_test::TempDir dir;
    dir.write("web/index.ts");
    dir.write("web/src/app.ts");
    dir.write("web/.git/HEAD");
    dir.write("api/main.go");
    const std::vector<LabelledFolder> one = {{"web", dir.path() / "web", 1}};
    // A single root needs no label before its paths. What lies under .git is left out.
    EXPECT_EQ(display_paths(one), (std::vector<std::string>{"index.ts", "src/app.ts"}));
    const std::vector<LabelledFolder> two = {{"web", dir.path() / "web", 1}, {"api", dir.path() / "api", 1}};
    EXPECT_EQ(mention_file_list(display_paths(two)),
              (std::vector<std::string>{"api/", "web/", "web/src/", "web/index.ts", "web/src/app.ts", "api/main.go"}));
    // A root that does not exist gives no names and no error.
    EXPECT_TRUE(display_paths({{"gone", dir.path() / "missing", 1}}).empty());
}

// A chat's folder that lies on a held drive, named as the drive's folder or
// through a link into it: the drive's line is told at once, the names here
// as soon as they are read, the drive's sentence at its deadline, and its
// names once it answers.
TEST(MentionNames, a_folder_on_a_held_drive_is_told_at_once_and_by_its_deadline_and_joins_once_it_answers) {
    for (const bool through_link : {false, true}) {
        SCOPED_TRACE(through_link ? "a link into the drive" : "the drive's own folder");
        qm_test::TempDir dir;
        dir.write("nas/far.md", "far");
        dir.write("here/local.md", "here");
        // Links are resolved first, so the declared root is the real path that the link below
        // leads to, even if the temporary folder is itself reached through a link.
        const std::filesystem::path nas = std::filesystem::canonical(dir.path() / "nas");
        std::filesystem::path named = nas;
        if (through_link) {
            named = dir.path() / "link";
            std::filesystem::create_directory_symlink(nas, named);
        }
        platform::set_declared_drives({{.root = nas.string(), .name = "box:/srv", .lane = "box"}});
        // Clears the declared drives at the end of each round, also when an ASSERT returns early,
        // so that they do not leak into the next round or test. Being made before the app, it is
        // destroyed after it.
        struct Undeclare {
            ~Undeclare() { platform::set_declared_drives({}); }
        } undeclare;
        runtime::TestApp app{runtime::TestApp::Options{.background_threads = 2}};
        qm_test::HeldLane box(app, "box");
        const auto has = [](const SharedPaths& files, std::string_view name) {
            return files && std::ranges::find(*files, name) != files->end();
        };

        std::vector<MentionNamesRead> told;
        auto reading =
            app.spawn(read_mention_names(app, {{"here", dir.path() / "here", 1}, {"nas", named, 1}},
                                         [&](MentionNamesRead so_far) { told.push_back(std::move(so_far)); }));
        // The clock has not moved yet, so what is told by now cannot come from the deadline: first
        // the drive's line, and by the last report the local names with that line still standing.
        app.run_until_idle();
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.front().reading, "Still reading the names on box:/srv\u2026");
        EXPECT_TRUE(has(told.back().files, "here/local.md"));
        EXPECT_EQ(told.back().reading, told.front().reading);

        // The lane is still held, so it is the deadline alone that ends this reading. It returns
        // what it has, with the drive's sentence and a second task, `late`, for the rest.
        app.advance_clock(remote::look_deadline);
        auto read = app.block_on(reading);
        ASSERT_TRUE(read);
        ASSERT_TRUE(read->unanswered);
        EXPECT_NE(read->unanswered->find("box:/srv"), std::string::npos) << *read->unanswered;
        // The names join by themselves: nobody is told to ask again.
        EXPECT_TRUE(read->unanswered->ends_with("The list fills in once it answers.")) << *read->unanswered;
        EXPECT_TRUE(has(read->files, "here/local.md"));
        EXPECT_FALSE(has(read->files, "nas/far.md"));
        ASSERT_TRUE(read->late);

        // The lane must be let go before waiting on `late`, which needs the drive's answer. Its
        // result holds the local names as well, so it can take the place of the earlier one.
        box.let_go();
        auto whole = app.block_on(*read->late);
        ASSERT_TRUE(whole);
        EXPECT_TRUE(has(whole->files, "nas/far.md"));
        EXPECT_TRUE(has(whole->files, "here/local.md"));
        EXPECT_FALSE(whole->unanswered);
        EXPECT_FALSE(whole->late);
    }
}

}  // namespace
}  // namespace agent
