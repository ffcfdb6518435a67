/*
 * Checks how a deck held in memory follows its folder on disk, and how its undo history groups and
 * forgets steps. The refresh tests build a site folder, load it with LiveDeck::load, alter files
 * and then call refresh_deck_files, whose answer names the changed paths; loading has to come
 * before the alteration, since it sets what the refresh compares with. Two tests make a file
 * unreadable, by a descriptor limit or by file mode, to show that the held bytes stay. The history
 * tests call record_deck_change on a plain DeckHistory, without a folder.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

#include "slides/deck_files.h"
#include "slides/live_deck.h"
#include "test_support/temp_dir.h"

namespace slides {
namespace {
namespace fs = std::filesystem;

// The number the next descriptor would get: a limit of it refuses every open.
rlim_t lowest_free_descriptor() {
    // dup takes the lowest number not in use: with 0 to 6 open it gives 7, and once that is closed
    // again a soft limit of 7 allows numbers up to 6, so nothing more opens.
    const int probe = ::dup(0);
    ::close(probe);
    return rlim_t(probe);
}

// Runs `body` while the process may open no further descriptor, which is
// what a loaded program meets when they run out.
void without_descriptors(const std::function<void()>& body) {
    rlimit kept{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &kept), 0);
    rlimit tight = kept;
    // Lowering just the soft limit keeps the hard one, so an ordinary user may raise it back
    // below; descriptors already open go on working.
    tight.rlim_cur = lowest_free_descriptor();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    body();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &kept), 0);
}

struct Row {
    const char* name;
    std::function<void(const qm_test::TempDir&)> change;
    // The paths in the order the change must list them; an empty list means the refresh must
    // answer with no change.
    std::vector<std::string> files;
    // Loading gives version 1, and a refresh that finds something adds one, however many files it
    // names.
    std::uint64_t version;
};

TEST(DeckRefresh, what_a_change_on_disk_records) {
    // Where a row has both, the altered file is listed before the removed one: b.html rewritten
    // and a.html removed give b first.
    const Row rows[] = {
        {"nothing changed", [](const auto&) {}, {}, 1},
        {"same bytes written again", [](const auto& d) { d.write("site/slides/a.html", "a"); }, {}, 1},
        {"a new slide", [](const auto& d) { d.write("site/slides/c.html", "c"); }, {"slides/c.html"}, 2},
        {"an altered slide and a removed one",
         [](const auto& d) {
             d.write("site/slides/b.html", "b2");
             fs::remove(d.path() / "site/slides/a.html");
         },
         {"slides/b.html", "slides/a.html"},
         2},
        {"a new look and an altered slide",
         [](const auto& d) {
             fs::remove(d.path() / "site/deck.css");
             d.write("site/deck.css", "css2");
             d.write("site/slides/a.html", "a2");
         },
         {"deck.css", "slides/a.html"},
         2},
        {"files that are not the deck's",
         [](const auto& d) {
             d.write("site/notes.txt", "n");
             d.write("site/slides/x.htm", "x");
             d.write("site/slides/My slide.html", "x");
         },
         {},
         1},
        {"a slide grown too large, one made a folder, one made a link",
         [](const auto& d) {
             // One byte above the limit is enough for the slide to count as changed.
             d.write("site/slides/a.html", std::string(page_file_limit + 1, 'a'));
             fs::remove(d.path() / "site/slides/b.html");
             fs::create_directories(d.path() / "site/slides/b.html");
             fs::remove(d.path() / "site/deck.css");
             fs::create_symlink(d.path() / "site/deck.json", d.path() / "site/deck.css");
         },
         {"deck.css", "slides/a.html", "slides/b.html"},
         2},
        {"the slides folder removed",
         [](const auto& d) { fs::remove_all(d.path() / "site/slides"); },
         {"slides/a.html", "slides/b.html"},
         2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        qm_test::TempDir dir;
        dir.write("site/deck.json", "{}");
        dir.write("site/deck.css", "css");
        dir.write("site/slides/a.html", "a");
        dir.write("site/slides/b.html", "b");
        const auto deck = LiveDeck::load("d", dir.path() / "site");
        row.change(dir);
        const std::optional<DeckChange> change = refresh_deck_files(*deck);
        EXPECT_EQ(change.has_value(), !row.files.empty());
        if (change) {
            EXPECT_EQ(change->paths, row.files);
        }
        EXPECT_EQ(deck->version(), row.version);
        EXPECT_FALSE(refresh_deck_files(*deck)) << "a second refresh finds nothing new";
    }
}

// The content taken first must outlive the refresh unchanged, so a refresh has to put new content
// in place and may not write into what it handed out.
TEST(DeckRefresh, a_file_taken_from_the_deck_keeps_its_bytes_when_the_folder_changes) {
    qm_test::TempDir dir;
    dir.write("site/deck.json", "{}");
    dir.write("site/slides/cover.html", "old");
    const auto deck = LiveDeck::load("d", dir.path() / "site");
    const Content taken = deck->file("slides/cover.html");
    ASSERT_TRUE(taken);
    EXPECT_FALSE(deck->file("Slides/cover.html")) << "names are compared as they are written";
    dir.write("site/slides/cover.html", "new");
    ASSERT_TRUE(refresh_deck_files(*deck));
    EXPECT_EQ(*taken, "old");
    EXPECT_EQ(*deck->file("slides/cover.html"), "new");
}

TEST(DeckRefresh, a_passing_failure_keeps_what_the_deck_held_and_a_later_reading_catches_up) {
    qm_test::TempDir dir;
    dir.write("site/deck.json", "{}");
    dir.write("site/slides/a.html", "a");
    const auto deck = LiveDeck::load("d", dir.path() / "site");
    dir.write("site/slides/a.html", "a2");
    // The file has changed but cannot be opened inside this call, so the refresh reports nothing;
    // the old limit is back before the next reading.
    without_descriptors([&] { EXPECT_FALSE(refresh_deck_files(*deck)); });
    ASSERT_TRUE(deck->file("slides/a.html"));
    EXPECT_EQ(*deck->file("slides/a.html"), "a") << "kept, not deleted";
    const auto caught = refresh_deck_files(*deck);
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->paths, std::vector<std::string>{"slides/a.html"});
    EXPECT_EQ(*deck->file("slides/a.html"), "a2");
}

TEST(DeckRefresh, an_unreadable_file_is_kept_for_a_user_the_permission_binds) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads a file of mode 000; the descriptor case covers the same road";
    qm_test::TempDir dir;
    dir.write("site/deck.json", "{}");
    dir.write("site/slides/a.html", "a");
    const auto deck = LiveDeck::load("d", dir.path() / "site");
    fs::permissions(dir.path() / "site/slides/a.html", fs::perms::none);
    EXPECT_FALSE(refresh_deck_files(*deck));
    EXPECT_TRUE(deck->file("slides/a.html"));
    EXPECT_EQ(deck->version(), 1u);
}

TEST(DeckHistory, disk_bursts_merge_and_page_writes_merge_only_under_one_label_and_the_same_files) {
    DeckHistory history;
    auto text = [](const char* t) { return std::make_shared<const std::string>(t); };
    (void)record_deck_change(history, {{"slides/a.html", text("1"), text("2")}}, ChangeOrigin::Page, "Typed");
    (void)record_deck_change(history, {{"slides/a.html", text("2"), text("3")}}, ChangeOrigin::Page, "Typed");
    // Both records share label and files, so they fold into one step that keeps the first "before"
    // and the last "after": 1 to 2 and 2 to 3 become 1 to 3.
    ASSERT_EQ(history.undo.size(), 1u);
    EXPECT_EQ(*history.undo[0].changes[0].before, "1");
    EXPECT_EQ(*history.undo[0].changes[0].after, "3");
    (void)record_deck_change(history, {{"slides/a.html", text("3"), text("4")}, {"deck.json", {}, text("{}")}},
                             ChangeOrigin::Page, "Typed");
    EXPECT_EQ(history.undo.size(), 2u) << "another set of files";
    (void)record_deck_change(history, {{"slides/b.html", {}, text("b")}}, ChangeOrigin::Disk, "");
    const DeckChange last = record_deck_change(history, {{"slides/c.html", {}, text("c")}}, ChangeOrigin::Disk, "");
    ASSERT_EQ(history.undo.size(), 3u) << "a disk change never merges into a page step";
    EXPECT_EQ(history.undo.back().changes.size(), 2u);
    // Five records were made, and each raised the version by one from its start at 1, merged or
    // not.
    EXPECT_EQ(last.version, 6u);
    EXPECT_EQ(recent_labels(history), std::vector<std::string>{"Typed"});
    const DeckChange none = record_deck_change(history, {}, ChangeOrigin::Disk, "");
    EXPECT_TRUE(none.paths.empty());
    EXPECT_EQ(history.version, 6u);
}

TEST(DeckHistory, limits_drop_the_oldest) {
    DeckHistory history;
    // Neighbouring labels differ, also from L24 back to L0, so no two records merge and 301 steps
    // are offered.
    for (int i = 0; i < 301; ++i)
        (void)record_deck_change(history, {{"slides/a.html", {}, {}}}, ChangeOrigin::Page,
                                 "L" + std::to_string(i % 25));
    EXPECT_EQ(history.undo.size(), undo_step_limit);
    EXPECT_EQ(history.recent.size(), recent_label_limit);
    // The first record, L0, has been dropped, which leaves record 1 in front.
    EXPECT_EQ(history.undo.front().label, "L1");
}

}  // namespace
}  // namespace slides
