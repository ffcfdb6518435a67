/*
 * Checks listing and text search over a workspace of one or several root folders. The fixture's
 * tests call the synchronous functions on small trees with known hit counts and compare exact
 * paths, order and totals. The drive test runs the asynchronous forms on a test app whose clock it
 * moves by hand: it blocks the drive's thread with a semaphore, starts the work, lets it settle,
 * advances to the deadline, and frees the thread once the answer is in.
 */
#include "search/workspace_search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <semaphore>

#include "platform/drive_map.h"
#include "remote/drive_looks.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"

namespace {

using search::TextHit;

// Each copy ends in a newline, so hits in such a file are numbered 1 to `count`.
std::string lines(int count, std::string_view text) {
    std::string out;
    for (int i = 0; i < count; ++i) out += std::string(text) + "\n";
    return out;
}

class WorkspaceSearch : public ::testing::Test {
protected:
    // "hit" stands on 301 lines in app, 300 in lib and 1 in third, 602 in all, so the cap of 500
    // falls inside lib.c. Changing these counts shifts the indices and totals expected below.
    void SetUp() override {
        app.write("src/main.c", lines(300, "hit"));
        app.write("README", "one hit\n");
        lib.write("lib.c", lines(300, "hit"));
        third.write("x.c", "hit\n");
    }
    // Takes the first `count` roots in this order. Above 3, resize would append
    // default-constructed roots.
    std::vector<files::WorkspaceRoot> roots(int count) const {
        std::vector<files::WorkspaceRoot> all{{"app", app.path()}, {"lib", lib.path()}, {"web", third.path()}};
        all.resize(count);
        return all;
    }
    qm_test::TempDir app, lib, third;
    std::atomic<bool> cancel = false;
};

TEST_F(WorkspaceSearch, lists_folder_after_folder_with_names_in_front) {
    // A lone root's paths stay bare; its name goes in front only when there are several.
    EXPECT_EQ(*search::workspace_files(roots(1)), (std::vector<std::string>{"README", "src/main.c"}));
    EXPECT_EQ(*search::workspace_files(roots(3)),
              (std::vector<std::string>{"app/README", "app/src/main.c", "lib/lib.c", "web/x.c"}));
    EXPECT_TRUE(search::workspace_files({})->empty());
}

TEST_F(WorkspaceSearch, stops_at_500_hits_across_folders) {
    auto result = search::workspace_text_search(roots(3), "hit", cancel);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->hits.size(), 500u);
    EXPECT_TRUE(result->capped);
    EXPECT_EQ(result->hits[0], (TextHit{"app/README", "one hit", 1}));
    EXPECT_EQ(result->hits[301].path, "lib/lib.c");
    EXPECT_EQ(result->hits[499], (TextHit{"lib/lib.c", "hit", 199}));

    auto one = search::workspace_text_search(roots(1), "one", cancel);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->hits, (std::vector<TextHit>{{"README", "one hit", 1}}));
    // README's "one hit" holds a space, so an empty result shows that a blank query is not matched
    // literally.
    auto blank = search::workspace_text_search(roots(2), " ", cancel);
    ASSERT_TRUE(blank.has_value());
    EXPECT_TRUE(blank->hits.empty());
}

// The one walk that searches and lists must list what the file index does:
// past the 500 hits within a folder, and in the folders after them.
TEST_F(WorkspaceSearch, the_search_walk_lists_what_the_file_index_lists) {
    // 40 files of 20 hits make 800, which passes the cap within app alone.
    for (std::size_t i = 0; i < 40; ++i) app.write("more/m" + std::to_string(i) + ".c", lines(20, "hit"));
    // Folders whose files fall between another folder's in byte order.
    for (const char* name : {"more.c", "more-x/y.c", "more/a/deep.c", "more/z.c", "moreover.c", "more/a.c"})
        app.write(name, "one\n");
    // "hit" passes the cap, "one" finds 7 lines and "none here" finds nothing: the list must not
    // depend on how the search ended.
    for (int count : {1, 3})
        for (const char* query : {"hit", "one", "none here"}) {
            search::FileList listed;
            auto result = search::workspace_text_search(roots(count), query, cancel, &listed);
            ASSERT_TRUE(result.has_value());
            // Order counts too: '-', '.', '/' and 'o' ascend in byte order, so more-x/y.c precedes
            // more.c, then more/a.c, then moreover.c.
            EXPECT_EQ(listed, *search::workspace_files(roots(count))) << count << " folders, " << query;
        }
}

TEST_F(WorkspaceSearch, searches_within_a_scope) {
    struct Case {
        int folders;
        const char* scope;
        const char* first_path;
        std::size_t count;
    };
    // With two roots a scope starts with the root's name, with one it does not. The totals stay
    // below 500, so the cap cannot hide a miscount.
    const Case cases[] = {
        {2, "app/src/", "app/src/main.c", 300},
        {2, "app", "app/README", 301},
        {1, "", "README", 301},
        {1, "src", "src/main.c", 300},
    };
    for (const auto& c : cases) {
        auto result = search::folder_text_search(roots(c.folders), c.scope, "hit", cancel);
        ASSERT_TRUE(result.has_value()) << c.scope;
        ASSERT_EQ(result->hits.size(), c.count) << c.scope;
        EXPECT_EQ(result->hits[0].path, c.first_path) << c.scope;
    }
    auto missing = search::folder_text_search(roots(2), "gone/src", "hit", cancel);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "not a folder in this workspace");
}

// A workspace on this computer with a drive mounted inside it (a folder
// declared one): its names are walked on the drive's thread, and held past
// its deadline the names found here are listed.
TEST(SearchBesideADrive, a_drive_inside_the_workspace_is_listed_from_its_thread_or_left_out_when_held) {
    qm_test::TempDir dir;
    dir.write("a.c", "hit\n");
    dir.write("nas/b.c", "hit\n");
    const std::filesystem::path ws = std::filesystem::canonical(dir.path());
    platform::set_declared_drives({{.root = (ws / "nas").string(), .name = "box:/srv", .lane = "box"}});
    // Clears the declaration even when a failed ASSERT returns early. Standing before `app`, it is
    // destroyed after it.
    struct Undeclare {
        ~Undeclare() { platform::set_declared_drives({}); }
    } undeclare;
    runtime::TestApp app{runtime::TestApp::Options{.background_threads = 2}};
    const std::vector<files::WorkspaceRoot> roots{{"ws", ws}};

    auto listing = search::workspace_files_where_they_lie(app, roots, 1000);
    auto listed = app.block_on(listing);
    ASSERT_TRUE(listed);
    EXPECT_EQ(**listed, (std::vector<std::string>{"a.c", "nas/b.c"}));

    auto held = std::make_shared<std::binary_semaphore>(0);
    // Occupies the lane the drive was declared with, so the walk of nas has to wait behind this
    // job.
    remote::drive_look_threads(app)->post("box", [held] { held->acquire(); });
    auto names = app.spawn(search::workspace_files_where_they_lie(app, roots, 1000));
    // The listing must be under way before the clock moves, or its deadline would be counted from
    // the later time.
    app.run_until_idle();
    app.advance_clock(remote::look_deadline);
    auto here = app.block_on(names);
    // Released ahead of the assertions, so a failing one cannot leave the drive's thread blocked.
    held->release();
    ASSERT_TRUE(here);
    EXPECT_EQ(**here, std::vector<std::string>{"a.c"});

    // The text search's own threads are not marked, so the walk decides by
    // the thread that asked: the drive is searched on its thread, and held,
    // the hits here are kept beside its sentence.
    auto cancel = std::make_shared<const std::atomic<bool>>(false);
    const auto paths = [](const search::TextResult& result) {
        std::vector<std::string> out;
        for (const TextHit& hit : result.hits) out.push_back(hit.path);
        return out;
    };
    auto search = app.block_on(search::workspace_text_search_where_it_lies(app, roots, "hit", cancel));
    ASSERT_TRUE(search);
    ASSERT_TRUE(*search) << search->error().with_causes();
    EXPECT_EQ(paths(**search), (std::vector<std::string>{"a.c", "nas/b.c"}));
    EXPECT_FALSE((*search)->unanswered);

    // The earlier job used up its release, so the same semaphore blocks again.
    remote::drive_look_threads(app)->post("box", [held] { held->acquire(); });
    auto plain = app.spawn(search::workspace_text_search_where_it_lies(app, roots, "hit", cancel));
    auto listing_too = app.spawn(search::workspace_text_search_listed_where_it_lies(app, roots, "hit", cancel));
    app.run_until_idle();
    app.advance_clock(remote::look_deadline);
    auto beside = app.block_on(plain);
    auto beside_listed = app.block_on(listing_too);
    held->release();
    ASSERT_TRUE(beside);
    ASSERT_TRUE(*beside) << beside->error().with_causes();
    ASSERT_TRUE(beside_listed && beside_listed->found);
    for (const search::TextResult* result : {&**beside, &*beside_listed->found}) {
        EXPECT_EQ(paths(*result), std::vector<std::string>{"a.c"});
        ASSERT_TRUE(result->unanswered);
        // The sentence names the drive by its declared name, not by its path in the workspace.
        EXPECT_NE(result->unanswered->find("box:/srv"), std::string::npos) << *result->unanswered;
        EXPECT_NE(result->unanswered->find("Ask again once it answers."), std::string::npos) << *result->unanswered;
    }
    EXPECT_EQ(*beside_listed->files, std::vector<std::string>{"a.c"});
}

}  // namespace
