/*
 * Runs a live deck against real files in a temporary folder and compares the disk with what the
 * deck holds. An edit goes in through apply, with the marks its writer last saw;
 * refresh_deck_files takes in what others wrote to disk; step(true) undoes and step(false) redoes.
 * The tests cover which names and texts are accepted, when an edit is refused, and what the files
 * look like after an undo, a swapped folder, a killed writer or a failed write. Two tests fork, so
 * that the kill or the loss of root privileges strikes only the child.
 */
#include "slides/live_deck.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "files.h"
#include "platform/document_folder.h"
#include "slides/deck_files.h"
#include "test_support/temp_dir.h"

namespace slides {
namespace {
namespace fs = std::filesystem;

using testing::read_file;

// Members are initialised in the order they stand, so dir must come before site, which is built
// from its path. The deck is loaded only once the three files exist, and so opens at version 1
// with nothing to undo.
struct Deck {
    qm_test::TempDir dir;
    fs::path site = dir.path() / "site";
    std::shared_ptr<LiveDeck> live;
    Deck() {
        dir.write("site/deck.json", "{}\n");
        dir.write("site/deck.css", "old css");
        dir.write("site/slides/a.html", "old a");
        live = LiveDeck::load("d1", site);
    }
    // The mark of what the deck holds now, not of the disk. Take it before the edit that is to be
    // checked against it.
    std::string mark(const std::string& path) const { return mark_of(live->file(path)); }
};

TEST(LiveDeck, page_files_are_read_only_when_whole_text_of_the_right_name) {
    qm_test::TempDir dir;
    dir.write("site/deck.json", "{}");
    // The limit is inclusive: a file of exactly page_file_limit bytes is read, one byte more
    // leaves it out.
    dir.write("site/slides/ok.html", std::string(page_file_limit, 'x'));
    dir.write("site/slides/big.html", std::string(page_file_limit + 1, 'x'));
    // The byte 0xff occurs nowhere in valid UTF-8, so this file is not text although its name is
    // right.
    dir.write("site/slides/bad.html", "\xff\xfe");
    dir.write("site/slides/has space.html", "x");
    // A folder whose own name fits a slide; neither it nor the file inside it may show up.
    dir.write("site/slides/folder.html/inner.html", "x");
    dir.write("site/media/p.png", "x");
    const auto held = platform::DocumentFolder::hold(dir.path());
    ASSERT_TRUE(held) << held.error().with_causes();
    const FileMap map = read_page_files(dir.path() / "site");
    std::vector<std::string> names;
    for (const auto& [name, content] : map) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"deck.json", "slides/ok.html"}));
}

TEST(LiveDeck, names_the_page_may_write) {
    struct Case {
        // A std::string, because the last case has a null byte inside: built with length 3 it
        // keeps all of it, while a plain C string would end after "a".
        std::string path;
        bool page_file;
        bool safe;
    };
    // The two answers differ on purpose. A name of 81 letters, a space or a media path is safe to
    // join to the folder but not the page's to write; whatever is unsafe is never a page file.
    const Case cases[] = {
        {"deck.json", true, true},
        {"slides/a-b_C9.html", true, true},
        {"slides/" + std::string(80, 'a') + ".html", true, true},
        {"slides/" + std::string(81, 'a') + ".html", false, true},
        {"slides/.html", false, false},
        {"slides/a b.html", false, true},
        {"media/x.png", false, true},
        {"slides/../x.html", false, false},
        {".hidden", false, false},
        {"slides/a:b.html", false, false},
        {"slides\\a.html", false, false},
        {"/etc/passwd", false, false},
        {"C:/x", false, false},
        {std::string("a\0b", 3), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_page_file(c.path), c.page_file) << c.path;
        EXPECT_EQ(safe_relative_path(c.path).has_value(), c.safe) << c.path;
    }
    // An empty file and an absent one must be told apart: empty text has a mark of 16 digits, no
    // content has the empty mark. An edit can thus say that it expects no file there.
    EXPECT_EQ(mark_of(std::string_view("")), "cbf29ce484222325");
    EXPECT_EQ(mark_of(Content()), "");
}

TEST(LiveDeck, a_turn_kept_as_the_rotate_property_reads_as_a_transform) {
    struct Case {
        std::string_view kept;
        // Empty when the text needs no change, which the caller can tell from a rewritten text.
        std::optional<std::string_view> read;
    };
    // Where rotate is given twice the last one counts, so 1deg goes and 2deg stays. A semicolon
    // inside a quoted font name ends no declaration, so the rotate:1deg in there is left alone.
    // Values such as none, a bare 5 or "x 30deg" are not turned, nor is anything in other
    // attributes, scripts or comments. The raw strings need the h delimiter because the text
    // itself contains a bracket followed by a quote.
    const Case cases[] = {
        {R"h(<div style="position:absolute;left:1px;background:#123;rotate:30.0deg"></div>)h",
         R"h(<div style="position:absolute;left:1px;background:#123;transform:rotate(30.0deg)"></div>)h"},
        {R"h(<p class="x" style="left: 1px; ROTATE: -12.5deg ; top: 2px">rotate: 1deg</p>)h",
         R"h(<p class="x" style="left: 1px; transform: rotate(-12.5deg) ; top: 2px">rotate: 1deg</p>)h"},
        // The property turns before the transform does.
        {R"h(<b style="transform: translate(1px, 2px); rotate: .25turn">)h",
         R"h(<b style="transform: rotate(.25turn) translate(1px, 2px)">)h"},
        {R"h(<b style='rotate:1rad;transform:none'>)h", R"h(<b style='transform:rotate(1rad)'>)h"},
        {R"h(<b style="rotate:1deg;left:0;rotate:2deg">)h", R"h(<b style="left:0;transform:rotate(2deg)">)h"},
        {R"h(<b style="font-family:&quot;A;rotate:1deg&quot;;rotate:5deg">)h",
         R"h(<b style="font-family:&quot;A;rotate:1deg&quot;;transform:rotate(5deg)">)h"},
        {R"h(<b title="rotate:5deg" style="rotate: x 30deg"><b style="rotate:none"><b style="rotate:5">)h",
         std::nullopt},
        {R"h(<script>e.style = "rotate:5deg"</script><!-- <b style="rotate:5deg"> -->)h", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> read = turns_as_transforms(c.kept);
        EXPECT_EQ(read, c.read) << c.kept;
        if (read) {
            // A converted text converts no further, so a slide already in the new form is left as
            // it is.
            EXPECT_EQ(turns_as_transforms(*read), std::nullopt) << *read;
        }
    }

    qm_test::TempDir dir;
    const std::string kept(cases[0].kept);
    const std::string read(*cases[0].read);
    dir.write("site/deck.json", "{}");
    dir.write("site/slides/a.html", kept);
    dir.write("site/slides/b.html", kept);
    const auto live = LiveDeck::load("d1", dir.path() / "site");
    ASSERT_TRUE(live->file("slides/a.html"));
    EXPECT_EQ(*live->file("slides/a.html"), read);
    // The disk still says rotate while the deck holds transform. Comparing the raw bytes would
    // report an outside change here that nobody made.
    EXPECT_FALSE(refresh_deck_files(*live)) << "the file on disk is what the deck holds";
    // An edit of the slide writes it in the form the deck holds.
    ASSERT_TRUE(live->apply({{"slides/a.html", read + "\n"}}, {{"slides/a.html", mark_of(live->file("slides/a.html"))}},
                            "Typed"));
    EXPECT_EQ(read_file(dir.path() / "site/slides/a.html"), read + "\n");
    // Loading converts only in memory; a slide nobody edits keeps its bytes on disk.
    EXPECT_EQ(read_file(dir.path() / "site/slides/b.html"), kept);
}

TEST(LiveDeck, a_change_on_a_stale_mark_is_refused_and_nothing_is_written) {
    Deck deck;
    // One stale mark refuses the whole change, deck.css included. Only slides/a.html is named as
    // stale, since the empty mark for slides/b.html is right: there is no such file.
    auto stale = deck.live->apply({{"slides/a.html", "new a"}, {"deck.css", "new css"}},
                                  {{"slides/a.html", "0000000000000000"}, {"slides/b.html", ""}}, "Typed");
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().kind, EditError::Kind::Stale);
    EXPECT_EQ(stale.error().stale, std::vector<std::string>{"slides/a.html"});
    EXPECT_EQ(read_file(deck.site / "slides/a.html"), "old a");
    EXPECT_EQ(deck.live->version(), 1u);
    // A change that repeats the content records nothing.
    auto same = deck.live->apply({{"slides/a.html", "old a"}, {"slides/gone.html", std::nullopt}}, {}, "Typed");
    // Both entries already hold: the text is the same, and the file that nullopt would remove does
    // not exist. That is a success with no paths, not an error.
    ASSERT_TRUE(same);
    EXPECT_TRUE(same->paths.empty());
    EXPECT_EQ(same->version, 1u);
    EXPECT_FALSE(deck.live->snapshot().can_undo);
}

// The deck's folder renamed away while the deck is open, and a new folder
// or a link put at its name: the deck reads nothing of it and writes
// nothing into either, and says why.
TEST(LiveDeck, a_folder_swapped_while_open_is_neither_read_nor_written) {
    for (const bool by_link : {false, true}) {
        SCOPED_TRACE(by_link ? "a link" : "a new folder");
        qm_test::TempDir dir;
        dir.write("deck/site/deck.json", "{}\n");
        dir.write("deck/site/slides/a.html", "old a");
        const auto live = LiveDeck::load("d1", dir.path() / "deck" / "site");
        // Taken before the swap, so the mark is still good and the refusal below can come only
        // from the folder.
        const std::string base = mark_of(live->file("slides/a.html"));
        fs::rename(dir.path() / "deck", dir.path() / "moved");
        dir.write("planted/site/deck.json", "{}\n");
        dir.write("planted/site/slides/a.html", "planted a");
        // Exists only in the planted folder, so its appearance in the deck would prove that the
        // deck read there.
        dir.write("planted/site/slides/b.html", "planted b");
        if (by_link)
            fs::create_directory_symlink(dir.path() / "planted", dir.path() / "deck");
        else
            fs::rename(dir.path() / "planted", dir.path() / "deck");

        auto applied = live->apply({{"slides/a.html", "new a"}}, {{"slides/a.html", base}}, "Typed");
        ASSERT_FALSE(applied);
        EXPECT_NE(applied.error().error.with_causes().find("while its document was open"), std::string::npos)
            << applied.error().error.with_causes();
        // What it held is not there to read: nothing of the new folder shows.
        (void)refresh_deck_files(*live);
        EXPECT_FALSE(live->file("slides/b.html"));
        // The deck may drop the slide or keep it, but must not show the planted text.
        if (const Content a = live->file("slides/a.html")) {
            EXPECT_EQ(*a, "old a");
        }
        EXPECT_EQ(read_file(dir.path() / "deck/site/slides/a.html"), "planted a");
        EXPECT_EQ(read_file(dir.path() / "moved/site/slides/a.html"), "old a");
    }
}

TEST(LiveDeck, undo_and_redo_replay_page_and_outside_steps) {
    Deck deck;
    auto changed = deck.live->apply({{"slides/a.html", "new a"}}, {{"slides/a.html", deck.mark("slides/a.html")}},
                                    "Typed on slide 1");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->version, 2u);
    EXPECT_EQ(read_file(deck.site / "slides/a.html"), "new a");
    // An agent writes the same slide and makes another.
    deck.dir.write("site/slides/a.html", "agent a");
    deck.dir.write("site/slides/b.html", "agent b");
    // Both outside writes become one step, so the single undo below restores a.html to "new a" and
    // removes b.html.
    auto outside = refresh_deck_files(*deck.live);
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->paths, (std::vector<std::string>{"slides/a.html", "slides/b.html"}));
    EXPECT_FALSE(refresh_deck_files(*deck.live));
    auto undone = deck.live->step(true);
    ASSERT_TRUE(undone.change);
    EXPECT_FALSE(undone.error);
    EXPECT_EQ(read_file(deck.site / "slides/a.html"), "new a");
    EXPECT_FALSE(fs::exists(deck.site / "slides/b.html"));
    ASSERT_TRUE(deck.live->step(true).change);
    EXPECT_EQ(read_file(deck.site / "slides/a.html"), "old a");
    EXPECT_FALSE(deck.live->snapshot().can_undo);
    // With nothing left to undo, step returns no change.
    EXPECT_FALSE(deck.live->step(true).change);
    // Redoes only the first edit. The outside step is still waiting to be redone, which gives the
    // next edit something to drop.
    ASSERT_TRUE(deck.live->step(false).change);
    EXPECT_EQ(read_file(deck.site / "slides/a.html"), "new a");
    // A new edit drops what could be redone.
    ASSERT_TRUE(deck.live->apply({{"deck.css", "css 2"}}, {}, "Look"));
    EXPECT_FALSE(deck.live->snapshot().can_redo);
    // Only edits made through apply are told, not the outside step, and taking the labels empties
    // the list.
    EXPECT_EQ(deck.live->take_recent_labels(), (std::vector<std::string>{"Typed on slide 1", "Look"}));
    EXPECT_TRUE(deck.live->take_recent_labels().empty());
}

TEST(LiveDeck, the_hand_edits_told_leave_out_those_undone) {
    Deck deck;
    ASSERT_TRUE(deck.live->apply({{"slides/a.html", "moved"}}, {}, "Moved Heading on slide 1"));
    ASSERT_TRUE(deck.live->apply({{"deck.css", "red"}}, {}, "Recoloured Text on slide 1"));
    // Has the same label as the first edit on purpose: undoing this one must not take the first
    // one's label along.
    ASSERT_TRUE(deck.live->apply({{"slides/b.html", "gone"}}, {}, "Moved Heading on slide 1"));
    ASSERT_TRUE(deck.live->step(true).change);
    ASSERT_TRUE(deck.live->step(true).change);
    EXPECT_EQ(deck.live->take_recent_labels(), std::vector<std::string>{"Moved Heading on slide 1"});
    // Redone, an edit is one to tell again.
    ASSERT_TRUE(deck.live->step(false).change);
    EXPECT_EQ(deck.live->take_recent_labels(), std::vector<std::string>{"Recoloured Text on slide 1"});
}

TEST(LiveDeck, typing_in_one_place_grows_one_step) {
    Deck deck;
    // Three edits with the same label on the same file merge, so one undo goes back past "ne" and
    // "n" to "old a".
    for (const char* text : {"n", "ne", "new"}) ASSERT_TRUE(deck.live->apply({{"slides/a.html", text}}, {}, "Typed"));
    ASSERT_TRUE(deck.live->step(true).change);
    EXPECT_EQ(read_file(deck.site / "slides/a.html"), "old a");
    EXPECT_FALSE(deck.live->snapshot().can_undo);
}

// A writer killed at any moment leaves each file old or new, never cut.
TEST(LiveDeck, a_crash_inside_one_edit_leaves_every_file_whole) {
    // Large enough that writing takes a while and a kill can land in the middle of it.
    const std::string big_a(3 * 1024 * 1024, 'A');
    const std::string big_b(3 * 1024 * 1024, 'B');
    // The delay grows by 1.5 ms a round, from 0 to 16.5 ms, to strike at different points of the
    // write.
    for (int round = 0; round < 12; ++round) {
        Deck deck;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves by _exit, so it neither runs on into the rest of the test nor destroys
        // its copies of the parent's objects.
        if (child == 0) {
            (void)deck.live->apply({{"slides/a.html", big_a}, {"deck.css", big_b}}, {}, "Pasted");
            ::_exit(0);
        }
        ::usleep(useconds_t(round * 1500));
        ::kill(child, SIGKILL);
        // Waiting for the child makes sure that no writer is left when the files are read.
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string a = read_file(deck.site / "slides/a.html");
        const std::string css = read_file(deck.site / "deck.css");
        // Each file is judged by itself: after a kill one may be new and the other still old.
        EXPECT_TRUE(a == "old a" || a == big_a) << "round " << round << ": " << a.size() << " bytes";
        EXPECT_TRUE(css == "old css" || css == big_b) << "round " << round << ": " << css.size() << " bytes";
    }
}

// The slides folder turns read-only between the two files of a step: the
// undo is put back whole and can be tried again.
TEST(LiveDeck, a_failed_undo_puts_back_what_it_rewrote) {
    Deck deck;
    ASSERT_TRUE(deck.live->apply({{"slides/a.html", "new a"}, {"deck.css", "new css"}}, {}, "Restyled"));
    // The child gives up root for good and so must be a process of its own. It exits with 0 when
    // all held, 1 when a check failed and 3 when it could not change user.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Permissions bind only someone who is not root.
        if (::geteuid() == 0) {
            // Ownership is handed over while still root, so that the child can write and chmod the
            // files afterwards. The iterator does not yield the top folder itself, hence the
            // separate call after the loop.
            for (const auto& entry : fs::recursive_directory_iterator(deck.dir.path()))
                (void)::chown(entry.path().c_str(), 65534, 65534);
            (void)::chown(deck.dir.path().c_str(), 65534, 65534);
            // The group goes first: once the user is no longer root, setgid would be refused.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        }
        ::chmod((deck.site / "slides").c_str(), 0555);
        const std::uint64_t before = deck.live->version();
        // Mode 0555 stops files from being made or replaced in slides, while deck.css lies one
        // folder up and can still be written. The undo therefore fails with only part of its work
        // possible.
        StepResult undone = deck.live->step(true);
        // Gathered into one value because a failed expectation in the child would not reach the
        // parent's test result. Disk, version, undo state and the JSON must all stand as before
        // the attempt.
        bool ok = undone.error.has_value() && !undone.change && read_file(deck.site / "slides/a.html") == "new a" &&
                  read_file(deck.site / "deck.css") == "new css" && deck.live->snapshot().can_undo &&
                  deck.live->version() == before && deck_json(*deck.live, true)["version"] == before &&
                  *deck.live->file("deck.css") == "new css";
        ::chmod((deck.site / "slides").c_str(), 0755);
        // Once the folder can be written again the same step goes through.
        ok = ok && deck.live->step(true).change && read_file(deck.site / "slides/a.html") == "old a" &&
             read_file(deck.site / "deck.css") == "old css";
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit code means something only after a normal exit; a child ended by a signal fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace slides
