/*
 * Checks which stored walkthrough a pull request's view shows, when its text is laid out again,
 * and which links open a file. Reviews are written straight into the store and the view picks them
 * up when it is created or loaded. Mentions of files it was given become quillmarch-file links in
 * the text, and open_link turns such a link into a WalkthroughFileOpened event. The stored rows
 * and the view must name the same pull request.
 */
#include <gtest/gtest.h>

#include "pulls/walkthrough_view.h"
#include "pulls_fixture.h"
#include "review/markers.h"
#include "store/projects.h"
#include "store/reviews.h"

namespace {

using pulls::WalkthroughView;

class WalkthroughViewTest : public pulls_test::PullsTest {
protected:
    // Adds one review for the pull request in key. With finished false the row is inserted but
    // data is not written, so the text passed in is ignored.
    void stored(std::string data, bool finished = true, std::string kind = "walkthrough") {
        auto project = store::open_project(db, temp.path());
        ASSERT_TRUE(project);
        auto made = store::insert_review(db, project->id, key, "t", "abc1234", kind, "Claude");
        ASSERT_TRUE(made);
        if (finished) {
            ASSERT_TRUE(store::finish_review_with_data(db, made->id, "", data));
        }
    }
    runtime::Entity<WalkthroughView> make(std::vector<std::string> files = {}) {
        return WalkthroughView::create(app, db, "127.0.0.1", "octo", "cat", 5, "https://127.0.0.1/octo/cat",
                                       std::move(files));
    }
    void load(const runtime::Entity<WalkthroughView>& view, std::vector<std::string> files) {
        view.update(app, [&](WalkthroughView& w, auto& cx) { w.load(cx, files); });
    }
    // Must match the host, owner, name and number make passes, or the view would look for another
    // pull request's rounds.
    store::PullKey key{.host = "127.0.0.1", .owner = "octo", .repo = "cat", .number = 5};
};

TEST_F(WalkthroughViewTest, the_newest_finished_walkthrough_is_shown_and_unreadable_data_says_so) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, bool>> rounds;
        // Empty both when there is nothing to show and when the data cannot be read. The
        // unreadable flag tells the two apart.
        std::optional<std::string> shown;
        bool unreadable;
    };
    const std::string one = review::Walkthrough::to_json("First.");
    const std::string two = review::Walkthrough::to_json("Second.");
    const std::vector<Case> cases = {
        {"none", {}, std::nullopt, false},
        {"unfinished only", {{one, false}}, std::nullopt, false},
        {"the larger id of two", {{one, true}, {two, true}}, "Second.", false},
        {"an unfinished newer one passed over", {{one, true}, {two, false}}, "First.", false},
        {"not json", {{"not json", true}}, std::nullopt, true},
        {"no markdown member", {{R"({"text":"x"})", true}}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        // Clears the rounds of the previous case, which would otherwise count as finished
        // walkthroughs in this one.
        ASSERT_TRUE(db.execute("DELETE FROM pr_reviews")) << c.name;
        for (const auto& [data, finished] : c.rounds) stored(data, finished);
        // Created only after the rounds are stored, because these cases rely on the reading done
        // at creation and do not call load.
        auto view = make();
        const WalkthroughView& w = view.read(app);
        EXPECT_EQ(w.walkthrough ? std::optional(w.walkthrough->markdown) : std::nullopt, c.shown) << c.name;
        EXPECT_EQ(w.unreadable, c.unreadable) << c.name;
        EXPECT_FALSE(w.in_progress) << c.name;
    }
}

TEST_F(WalkthroughViewTest, an_unchanged_walkthrough_keeps_its_layout_and_new_files_that_change_the_links_renew_it) {
    stored(review::Walkthrough::to_json("See `src/a.cpp` and `src/b.cpp`."));
    // The text mentions two files but the list has only src/a.cpp of them. The other two entries
    // just make the count of three checked below.
    auto view = make({"src/a.cpp", "x", "y"});
    ASSERT_TRUE(view.read(app).walkthrough);
    const std::uint64_t first = view.read(app).walkthrough->revision;
    const std::string linked = view.read(app).walkthrough->text;
    EXPECT_NE(linked.find("quillmarch-file:src/a.cpp"), std::string::npos) << linked;

    // The wait is set by hand so that the load has something to clear. The empty list must not
    // drop the three files, as that would change the links.
    view.update(app, [](WalkthroughView& w, auto& cx) {
        w.in_progress = true;
        w.load(cx, {});
    });
    EXPECT_FALSE(view.read(app).in_progress) << "every load clears the wait";
    EXPECT_EQ(view.read(app).files.size(), 3u) << "an empty list keeps the files";
    // Same markdown and same links, so the revision stays and the existing layout can be kept.
    EXPECT_EQ(view.read(app).walkthrough->revision, first);

    // The markdown is unchanged, but src/b.cpp now becomes a link, so the text differs and needs a
    // new revision.
    load(view, {"src/b.cpp"});
    EXPECT_NE(view.read(app).walkthrough->revision, first);
    EXPECT_NE(view.read(app).walkthrough->text.find("quillmarch-file:src/b.cpp"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(WalkthroughViewTest, only_a_link_to_a_file_of_the_program_asks_for_that_file) {
    auto view = make();
    std::vector<std::string> opened;
    auto seen = app.subscribe<pulls::WalkthroughFileOpened>(
        view, [&](const pulls::WalkthroughFileOpened& link) { opened.push_back(link.path); });
    // The first two open a file: "#12" is cut off and the space in "a b.md" is kept. Web and ftp
    // addresses, a path that climbs with "..", and a bare path without the scheme send no event.
    for (const char* target : {"quillmarch-file:src/main.rs#12", "quillmarch-file:docs/a b.md", "ftp://x.example/a",
                               "https://x.example/a", "quillmarch-file:../up.rs", "src/main.rs"})
        view.update(app, [&](WalkthroughView& w, auto& cx) { w.open_link(cx, target); });
    EXPECT_EQ(opened, (std::vector<std::string>{"src/main.rs", "docs/a b.md"}));
}

}  // namespace
