/*
 * Checks the ranking of file names on its own, then drives a search entity through a test app
 * whose clock the tests move by hand. The fixture holds two small folders and watches the entity,
 * noting the query of a run as it starts, so that tests can count runs as well as read their
 * results. A test changes the query or the scope, advances the clock or drains the work, then
 * reads the state. The walk test leaves the loop still instead and asks the kernel whether a file
 * has been opened.
 */
#include "search/find_in_project.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <set>

#include "runtime/test_app.h"
#include "test_support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using runtime::Context;
using search::FindInProject;

TEST(FileNameMatches, ranks_names_before_paths_then_shorter_ones) {
    search::FileList files{"src/alphabet.c", "docs/the_alpha.md", "alpha/readme",
                           "src/alpha.c",    "lib/alpha/x.c",     "lib/beta.c"};
    // The query is trimmed and its case ignored. The three files whose own name holds it come
    // before the two that hold it only in a folder, and within each group the paths grow longer:
    // 11, 14 and 17 bytes, then 12 and 13.
    EXPECT_EQ(search::file_name_matches(files, "  ALPHA ", std::nullopt),
              (std::vector<std::string>{"src/alpha.c", "src/alphabet.c", "docs/the_alpha.md", "alpha/readme",
                                        "lib/alpha/x.c"}));
    EXPECT_EQ(search::file_name_matches(files, "alpha", "lib/"), (std::vector<std::string>{"lib/alpha/x.c"}));
    search::FileList many;
    for (int i = 0; i < 30; ++i) many.push_back("f" + std::to_string(i));
    EXPECT_EQ(search::file_name_matches(many, "f", std::nullopt).size(), 20u);
    // Paths outside ASCII among ASCII ones, each lower-cased on its own.
    search::FileList accented{"docs/\xC3\x89T\xC3\x89.md", "src/ete.c", "\xC3\xA9t\xC3\xA9/x.c", "ETE/y.c"};
    EXPECT_EQ(search::file_name_matches(accented, "\xC3\xA9t\xC3\xA9", std::nullopt),
              (std::vector<std::string>{"docs/\xC3\x89T\xC3\x89.md", "\xC3\xA9t\xC3\xA9/x.c"}));
    // src/ete.c comes first though it is two bytes longer, since ETE/y.c holds the query only in
    // its folder.
    EXPECT_EQ(search::file_name_matches(accented, "Ete", std::nullopt),
              (std::vector<std::string>{"src/ete.c", "ETE/y.c"}));
    EXPECT_EQ(search::unicode_lower("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 \xC3\x89"),
              "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82 \xC3\xA9");  // a final sigma, and É
}

class FindInProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_dir.write("src/alpha.c", "alpha one\nbeta two\n");
        app_dir.write("notes.txt", "alpha again\n");
        lib_dir.write("lib.c", "beta three\n");
        // With two folders open, result paths begin with the folder's label, as in
        // app/src/alpha.c.
        find = FindInProject::create(app, {{"app", app_dir.path()}, {"lib", lib_dir.path()}});
        watch = app.observe(find, [this](runtime::App& a) {
            const auto& f = find.read(a);
            // A run starts when searching turns on, or when a new query replaces a running one.
            if (f.searching && (!was_searching || started.back() != f.search_query)) started.push_back(f.search_query);
            was_searching = f.searching;
        });
    }
    void type(std::string text) {
        find.update(app, [&](FindInProject& f, Context<FindInProject>& cx) { f.set_query(cx, std::move(text)); });
    }
    void enter() {
        find.update(app, [](FindInProject& f, Context<FindInProject>& cx) { f.run(cx); });
    }
    const FindInProject& state() { return find.read(app); }

    // Members are destroyed in reverse order, so the subscription and the entity go before the
    // app, and the folders outlive all three.
    qm_test::TempDir app_dir, lib_dir;
    runtime::TestApp app;
    runtime::Entity<FindInProject> find;
    runtime::Subscription watch;
    std::vector<std::string> started;
    // Becomes true only once the observer has pushed a query, so started.back() is never read on
    // an empty list.
    bool was_searching = false;
};

TEST_F(FindInProjectTest, three_quick_keystrokes_give_one_run) {
    type("a");
    app.advance_clock(100ms);
    type("al");
    app.advance_clock(100ms);
    type("alp");
    // This is 449 ms after the first key but 249 ms after the last. Each key restarts the 250 ms
    // wait; otherwise a run would have begun before this point.
    app.advance_clock(249ms);
    EXPECT_TRUE(started.empty());
    app.advance_clock(1ms);
    app.run_until_idle();
    EXPECT_EQ(started, (std::vector<std::string>{"alp"}));
    EXPECT_FALSE(state().searching);
    EXPECT_EQ(state().file_matches, (std::vector<std::string>{"app/src/alpha.c"}));
    ASSERT_EQ(state().text_hits.size(), 2u);
    EXPECT_EQ(state().text_hits[0], (search::TextHit{"app/notes.txt", "alpha again", 1}));
    EXPECT_EQ(state().text_hits[1], (search::TextHit{"app/src/alpha.c", "alpha one", 1}));
}

TEST_F(FindInProjectTest, enter_runs_at_once_and_cancels_the_wait) {
    type("beta");
    enter();
    app.run_until_idle();
    // Goes well past the 250 ms wait that typing began. A wait left alive by enter would start
    // beta again and add a second entry to started.
    app.advance_clock(1s);
    app.run_until_idle();
    EXPECT_EQ(started, (std::vector<std::string>{"beta"}));
    EXPECT_EQ(state().text_hits.size(), 2u);
}

TEST_F(FindInProjectTest, a_stale_runs_hits_never_land) {
    type("alpha");
    enter();
    // Drains the foreground alone, so the alpha run has been seen to start but its results need
    // not have landed when beta replaces it.
    app.run_foreground_until_idle();
    type("beta");
    enter();
    app.run_until_idle();
    EXPECT_EQ(started, (std::vector<std::string>{"alpha", "beta"}));
    ASSERT_FALSE(state().text_hits.empty());
    for (const auto& hit : state().text_hits) EXPECT_NE(hit.text.find("beta"), std::string::npos) << hit.text;
    EXPECT_TRUE(state().file_matches.empty());
}

TEST_F(FindInProjectTest, a_blank_query_clears_without_a_run) {
    type("alpha");
    enter();
    app.run_until_idle();
    type("   ");
    enter();
    app.run_until_idle();
    EXPECT_EQ(started.size(), 1u);
    EXPECT_TRUE(state().text_hits.empty());
    EXPECT_TRUE(state().file_matches.empty());
    // The query stays as typed; only the results are cleared.
    EXPECT_EQ(state().search_query, "   ");
}

TEST_F(FindInProjectTest, a_scope_limits_the_run_and_a_lost_one_reports) {
    type("alpha");
    // Neither enter nor a clock step follows, so setting the scope must start the run by itself.
    // app/notes.txt holds alpha too, but lies outside the scope.
    find.update(app, [](FindInProject& f, Context<FindInProject>& cx) { f.set_search_scope(cx, "app/src/"); });
    app.run_until_idle();
    EXPECT_TRUE(state().search_mode);
    EXPECT_EQ(state().text_hits, (std::vector<search::TextHit>{{"app/src/alpha.c", "alpha one", 1}}));

    find.update(app, [](FindInProject& f, Context<FindInProject>& cx) { f.set_search_scope(cx, "gone"); });
    app.run_until_idle();
    EXPECT_EQ(state().search_error, "not a folder in this workspace");

    find.update(app, [](FindInProject& f, Context<FindInProject>& cx) { f.search_everywhere(cx); });
    app.run_until_idle();
    EXPECT_FALSE(state().search_error.has_value());
    EXPECT_EQ(state().text_hits.size(), 2u);
    // Closing leaves search mode but keeps the hits of the last run.
    find.update(app, [](FindInProject& f, Context<FindInProject>& cx) { f.close(cx); });
    EXPECT_FALSE(state().search_mode);
    EXPECT_EQ(state().text_hits.size(), 2u);
}

// The opens of files in one folder, as the kernel tells them.
class FileOpens {
public:
    // Non-blocking, so that a read after a poll that timed out returns -1 at once and seen can
    // check its deadline again.
    explicit FileOpens(const std::filesystem::path& folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(::inotify_add_watch(m_fd, folder.c_str(), IN_OPEN), 0);
    }
    ~FileOpens() { ::close(m_fd); }
    FileOpens(const FileOpens&) = delete;
    FileOpens& operator=(const FileOpens&) = delete;

    // Whether a file there (not the folder itself) is opened within `limit`.
    bool seen(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        // Aligned because the bytes are read in place as inotify_event structures.
        alignas(inotify_event) char buffer[4096];
        while (std::chrono::steady_clock::now() < end) {
            pollfd ready{m_fd, POLLIN, 0};
            (void)::poll(&ready, 1, 50);
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // An event about the watched folder itself carries no name, so its len is 0, and
                // the opening of a subfolder sets IN_ISDIR.
                if ((event->mask & IN_ISDIR) == 0 && event->len > 0) return true;
                // len counts the name with its padding, so this step lands on the next event's
                // header.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return false;
    }

private:
    int m_fd;
};

// A run's walk begins on its thread as the run is asked for, not on a later
// turn of the loop: the frame that shows the search started, asked for at
// the same time, would come first.
TEST(FindInProjectWalk, begins_as_the_run_is_asked_for_whichever_way_it_searches) {
    qm_test::TempDir dir;
    dir.write("src/alpha.c", "alpha one\n");
    runtime::TestApp app({.background_threads = 1});
    auto find = FindInProject::create(app, {{"app", dir.path()}});
    auto began = [&](const std::function<void(FindInProject&, Context<FindInProject>&)>& ask) {
        // The watch must stand before the run is asked for, since inotify tells only of opens made
        // after the watch was added.
        FileOpens opens(dir.path() / "src");
        find.update(app, ask);
        const bool seen = opens.seen(10s);
        // The loop is drained only after seen has answered; draining sooner would hide a walk that
        // waits for a turn of the loop. It also ends this run before the next is asked for.
        app.run_until_idle();
        return seen;
    };
    auto enter = [](FindInProject& f, Context<FindInProject>& cx) {
        f.query = "alpha";
        f.run(cx);
    };
    EXPECT_TRUE(began(enter)) << "the first run, which lists the files too";
    // With a single folder open the paths carry no label.
    EXPECT_EQ(find.read(app).text_hits, (std::vector<search::TextHit>{{"src/alpha.c", "alpha one", 1}}));
    EXPECT_TRUE(began(enter)) << "a run with the file list at hand";
    EXPECT_TRUE(began([](FindInProject& f, Context<FindInProject>& cx) { f.set_search_scope(cx, "src"); }))
        << "a run within a folder";
    EXPECT_EQ(find.read(app).text_hits, (std::vector<search::TextHit>{{"src/alpha.c", "alpha one", 1}}));
}

// Names ranked again as they were draw nothing: the run shows its start and its hits.
TEST_F(FindInProjectTest, a_run_that_finds_the_same_names_tells_its_start_and_its_hits_alone) {
    type("alpha");
    enter();
    app.run_until_idle();
    int told = 0;
    // Observing begins after the first run is done, so only the second run's notices are counted.
    auto counting = app.observe(find, [&](runtime::App&) { ++told; });
    enter();
    app.run_until_idle();
    EXPECT_EQ(told, 2);
    EXPECT_EQ(state().file_matches, (std::vector<std::string>{"app/src/alpha.c"}));
    EXPECT_EQ(state().text_hits.size(), 2u);
}

}  // namespace
