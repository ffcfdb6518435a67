/*
 * Runs the hub that makes, imports, draws and opens decks against a real artifact library in a
 * temporary folder, with the file reader, the servers and the windows faked. Each fixture test
 * calls start() first, except the one that shows what happens without the artifact hub. Edits go
 * through a live deck and are then announced by the deck kind; the notice travels over a channel
 * to the hub under test, which acts on it once the app runs. Time-bound behaviour is driven by the
 * app's own clock, so tests advance it and then run until idle.
 */
#include "slides_views/decks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "artifacts/library.h"
#include "artifacts/manifest.h"
#include "control/registry.h"
#include "files/disk_watch.h"
#include "gui/testing/test_window.h"
#include "runtime/test_app.h"
#include "slides/deck_record.h"
#include "slides/live_deck.h"
#include "slides/looks.h"
#include "test_support/temp_dir.h"

namespace slides_views {
namespace {
namespace fs = std::filesystem;
using artifacts::Artifact;
using artifacts::Artifacts;

// Binary mode keeps the bytes as they are, so a stylesheet can be compared exactly with what the
// look gives. A file that can't be opened reads as an empty string.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A stand-in for the PowerPoint reader: one slide per call, or a refusal.
struct FakeImport {
    // Shared, because the importer is copied into the deck kind and the hub at start; a test that
    // flips the flag later still reaches those copies.
    std::shared_ptr<bool> refuse = std::make_shared<bool>(false);
    slides::PptxImporter importer() const {
        return [refuse = refuse](const fs::path& path, slides::LiveDeck& deck, bool look) -> base::Result<std::string> {
            // Refuses before touching the deck, so a failed import writes no slide and no record.
            if (*refuse) return base::fail("that is not a PowerPoint file");
            slides::Deck record = slides::read_deck_json(deck);
            // Numbered from the slides already in the record: an empty deck gets slides/s1.html,
            // and a second import into it gets slides/s2.html instead of overwriting the first.
            const std::string file = "slides/s" + std::to_string(record.slides.size() + 1) + ".html";
            slides::SlideRef slide;
            slide.file = file;
            record.slides.push_back(std::move(slide));
            // A new deck has no slides folder yet, so it is made before the file is written.
            fs::create_directories(deck.site() / "slides");
            (void)artifacts::write_library_file(deck.site() / file, "<section class=\"slide\"></section>");
            (void)artifacts::write_library_file(deck.site() / "deck.json", slides::write_deck_json(record));
            // The suffix is how a test sees whether the caller asked for the file's look to be
            // taken over too.
            return fmt::format("1 slide from {}{}", path.filename().string(), look ? " with its look" : "");
        };
    }
};

// Every listed artifact "served" on one port that nothing answers: enough
// for the hub to make its views, which draw nothing here.
class AddressOnly final : public artifacts::ServerRegistry {
public:
    std::vector<Artifact> serve_listed(const fs::path& library, const std::vector<std::string>&, std::size_t) override {
        return artifacts::list_artifacts(library);
    }
    std::optional<std::uint16_t> served_port(const std::string&) const override { return 9; }
    void stop_serving(const std::string&) override {}
    base::Result<std::uint16_t> share_on_network(const std::vector<Artifact>&, const Artifact&, const std::string&,
                                                 bool) override {
        return base::fail("not here");
    }
    bool stop_share(const std::string&) override { return false; }
};

struct Blank {
    gui::Element render(gui::Window&, runtime::Context<Blank>&) { return gui::div(); }
};

// Holds one app, one library folder and one deck kind per test. The members go in reverse order of
// declaration, so the kind, the disk watch and the app are gone before the temporary folder is
// removed.
class DecksTest : public ::testing::Test {
protected:
    // Called by the tests instead of running as SetUp, because they differ in importer and server
    // registry. The artifact hub has to exist before Decks::init, which otherwise leaves no global
    // behind.
    void start(slides::PptxImporter importer = {},
               std::shared_ptr<artifacts::ServerRegistry> servers = artifacts::unserved_registry()) {
        artifacts::Hub::init(work.path() / "library", app, std::move(servers));
        artifacts::HubHost host;
        // Deletes the folders outright instead of moving them to a system trash; they lie in the
        // test's temporary folder. The plus sign turns the lambda into a plain function pointer,
        // so it can capture nothing.
        host.trash = +[](const fs::path&, const std::vector<fs::path>& folders) -> base::Result<void> {
            for (const fs::path& folder : folders) fs::remove_all(folder);
            return {};
        };
        artifacts::Hub::set_host(std::move(host), app);
        app.run_until_idle();
        // The two ends of one channel: the deck kind sends its notices into it and the hub under
        // test reads them, which is what links announce_deck_change to the hub.
        auto [sender, receiver] = runtime::unbounded_channel<slides::DeckNotice>();
        slides::DeckKindOptions options;
        options.disk = disk;
        options.notices = sender;
        // Copied here and moved only in the last line of start(), so both the kind and the hub get
        // a working importer.
        options.import_pptx = importer;
        kind = std::make_shared<slides::DeckKind>(std::move(options));
        Decks::init(app, kind, std::move(receiver), std::move(importer));
    }
    runtime::Entity<Decks> decks() { return *Decks::global(app); }
    Artifacts::Job<Artifact> create(std::string title, std::string look) {
        return decks().update(app, [&](Decks& d, Decks::Cx& cx) { return d.create(title, look, std::nullopt, cx); });
    }
    template <class T>
    base::Result<T> finish(runtime::Task<base::Result<T>> task) {
        // Two layers can fail: the task may end without a value, which becomes an error here, or
        // it may end with an error of its own, which is passed on unchanged.
        auto value = app.block_on(std::move(task));
        if (!value) return base::fail("the job did not end");
        return std::move(*value);
    }
    // Looks the artifact up at each call, so a loop that waits for a new title sees the hub's
    // present state. An id that isn't listed gives null.
    const Artifact* listed(const std::string& id) { return artifacts::Hub::artifacts_entity(app)->read(app).find(id); }

    qm_test::TempDir work;
    runtime::TestApp app;
    std::shared_ptr<files::DiskWatch> disk = files::DiskWatch::start().value();
    std::shared_ptr<slides::DeckKind> kind;
};

// Leaves out start() on purpose. Neither the global nor the deck.import method may appear, so a
// caller has to be ready for an absent hub.
TEST_F(DecksTest, without_the_artifact_hub_nothing_starts) {
    Decks::init(app, std::make_shared<slides::DeckKind>(slides::DeckKindOptions{}), {}, {});
    EXPECT_FALSE(Decks::global(app));
    EXPECT_FALSE(control::ControlRegistry::global(app).find("deck.import"));
}

TEST_F(DecksTest, a_new_deck_is_listed_with_its_record_and_look_and_its_title_follows_the_record) {
    start();
    auto made = finish(create("Untitled deck", "paper"));
    ASSERT_TRUE(made) << made.error().with_causes();
    EXPECT_EQ(made->manifest.title, "Untitled deck");
    EXPECT_EQ(made->manifest.kind, "slides");
    const fs::path site = artifacts::site_folder(*made);
    const auto record = slides::parse_deck(read_text(site / "deck.json"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->title, "Untitled deck");
    EXPECT_EQ(record->transition, "fade");
    EXPECT_EQ(read_text(site / "deck.css"), slides::look_css(slides::look_by_id("paper")));
    EXPECT_FALSE(fs::exists(site / "slides"));

    // Taken before the live deck is opened: opening must raise the number of watches, and
    // forgetting the deck must bring it back to exactly this one.
    const std::size_t watches = disk->watch_count();
    auto live = kind->live_deck(made->manifest.id, made->folder);
    EXPECT_GT(disk->watch_count(), watches);
    slides::Deck renamed = slides::read_deck_json(*live);
    // The blanks around the title are there to be trimmed; the listing below is expected to read
    // "Plans for May".
    renamed.title = "  Plans for May  ";
    auto written = live->apply({{"deck.json", slides::write_deck_json(renamed)}}, {}, "Renamed");
    ASSERT_TRUE(written);
    kind->announce_deck_change(made->manifest.id, *written, "page");
    // Waits for the change in real time, at most 200 rounds with 10 ms of sleep each, about two
    // seconds, and leaves early once the title matches. The check after the loop reports a
    // timeout.
    for (int i = 0; i < 200 && listed(made->manifest.id)->manifest.title != "Plans for May"; ++i) {
        app.run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(listed(made->manifest.id)->manifest.title, "Plans for May");

    // The artifact taking a title of its own: the record follows, once.
    Artifact retitled = *listed(made->manifest.id);
    // Changes only the local copy, which plays the artifact with its new title; the call below
    // hands it to the hub directly.
    retitled.manifest.title = "Q2";
    decks().update(app, [&](Decks& d, Decks::Cx& cx) { d.follow_artifact_title(retitled, cx); });
    EXPECT_EQ(slides::read_deck_json(*live).title, "Q2");
    // Read after the first follow has written. A second follow with the same title must leave it
    // alone, or title changes could echo between the artifact and the record.
    const std::uint64_t version = live->version();
    decks().update(app, [&](Decks& d, Decks::Cx& cx) { d.follow_artifact_title(retitled, cx); });
    EXPECT_EQ(live->version(), version) << "the same title writes nothing";

    kind->forget(made->manifest.id);
    EXPECT_FALSE(kind->find_live(made->manifest.id));
    EXPECT_EQ(disk->watch_count(), watches);
    // Forgetting an id that is no longer held must do no harm. The test still holds the old live
    // deck, so the comparison below can't be fooled by a new object at the same address.
    kind->forget(made->manifest.id);
    EXPECT_NE(kind->live_deck(made->manifest.id, made->folder), live) << "a forgotten deck is read afresh";
}

TEST_F(DecksTest, page_messages_are_passed_on_and_error_reports_are_only_logged) {
    start();
    std::vector<base::Json> heard;
    auto subscription = app.subscribe<DeckEvent>(decks(), [&](const DeckEvent& e) { heard.push_back(e.body); });
    // Three shapes of message: a bare array, an answer to a render call that carries an error, and
    // an error report. Only the last is held back, so the presence of "error" alone doesn't decide
    // it; the second has "rendered" as well and must reach whoever waits for w3.
    decks().update(app, [&](Decks& d, Decks::Cx& cx) {
        d.handle_message({"d", base::Json::array()}, cx);
        d.handle_message({"d", {{"rendered", "w3"}, {"key", "w"}, {"error", "boom"}}}, cx);
        d.handle_message({"d", {{"error", "bad slide"}, {"at", "slides/a.html"}}}, cx);
    });
    app.run_until_idle();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_TRUE(heard[0].is_array());
    EXPECT_EQ(heard[1]["rendered"], "w3");
}

TEST_F(DecksTest, a_powerpoint_file_becomes_a_deck_named_after_it_and_a_failed_one_leaves_none) {
    FakeImport fake;
    start(fake.importer());
    // The file needn't exist, since the fake reader uses nothing but its name.
    auto made = finish(decks().update(
        app, [&](Decks& d, Decks::Cx& cx) { return d.import_file(work.path() / "Quarterly review.pptx", cx); }));
    ASSERT_TRUE(made) << made.error().with_causes();
    EXPECT_EQ(made->manifest.title, "Quarterly review");
    // Finds without opening, so a result shows that the import itself left the live deck with the
    // kind.
    auto live = kind->find_live(made->manifest.id);
    ASSERT_TRUE(live);
    EXPECT_TRUE(live->file("slides/s1.html")) << "the deck holds what the import wrote";
    // A deck made from a file starts with the "clean" look, as the caller names none.
    EXPECT_EQ(read_text(artifacts::site_folder(*made) / "deck.css"), slides::look_css(slides::look_by_id("clean")));

    *fake.refuse = true;
    // Counted after the successful import, so the deck made first is part of the number and only a
    // leftover of the failed one could change it.
    const std::size_t before = artifacts::Hub::artifacts_entity(app)->read(app).list().size();
    auto failed = finish(
        decks().update(app, [&](Decks& d, Decks::Cx& cx) { return d.import_file(work.path() / "notes.pptx", cx); }));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "that is not a PowerPoint file");
    app.run_until_idle();
    EXPECT_EQ(artifacts::Hub::artifacts_entity(app)->read(app).list().size(), before) << "the new deck is gone";
}

TEST(DeckTitles, a_deck_made_from_a_file_is_named_after_its_stem) {
    // Only the last extension goes, so "Q3.review.pptx" keeps its inner dot, and a name that is
    // just a leading dot and letters is all stem. A blank or empty stem falls back to "Untitled
    // deck". The byte ff is not valid UTF-8 and becomes the replacement character, ef bf bd.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/Quarterly review.pptx", "Quarterly review"},
        {"/a/Q3.review.pptx", "Q3.review"},
        {"/a/notes", "notes"},
        {"/a/.pptx", ".pptx"},
        {"/a/   .pptx", "Untitled deck"},
        {"/a/", "Untitled deck"},
        {"/a/\xff.pptx", "\xef\xbf\xbd"},
    };
    for (const auto& [path, title] : cases) EXPECT_EQ(Decks::title_for_file(path), title) << path;
}

TEST_F(DecksTest, deck_import_takes_the_file_after_the_decks_slides) {
    FakeImport fake;
    start(fake.importer());
    auto made = finish(create("Talk", "paper"));
    ASSERT_TRUE(made);
    // Ties the deck to project 7. The method takes a project id and no deck id, so this is how the
    // calls below find the deck.
    ASSERT_TRUE(finish(artifacts::Hub::artifacts_entity(app)->update(app, [&](Artifacts& a, Artifacts::Cx& cx) {
        return a.set_source(made->manifest.id, artifacts::Source{7, {}, {}}, cx);
    })));
    auto call = [&](base::Json params) {
        return finish(control::call_method("deck.import", std::move(params), app).reply);
    };
    EXPECT_EQ(call({{"path", "a.pptx"}}).error().message(), "missing `project_id`");
    // Null stands for a path that is left out, as the loop then adds no such key; 3 has the wrong
    // type, and the blanks count as empty.
    for (const base::Json& path : {base::Json(nullptr), base::Json(3), base::Json("   ")}) {
        base::Json params = {{"project_id", 7}};
        if (!path.is_null()) params["path"] = path;
        EXPECT_TRUE(call(params).error().message().starts_with("`path` is required")) << path.dump();
    }
    // Relative to the deck's own folder, and absolute inside it.
    const fs::path given = artifacts::site_folder(*made) / "references/talk.pptx";
    fs::create_directories(given.parent_path());
    // The content doesn't matter to the fake reader, which never opens the file.
    std::ofstream(given) << "pptx";
    auto first = call({{"project_id", 7}, {"path", "references/talk.pptx"}});
    ASSERT_TRUE(first) << first.error().with_causes();
    // The deck has no slides at this point, so the file's look is taken over as well.
    EXPECT_EQ(*first, (base::Json{{"text", "1 slide from talk.pptx with its look"}}));
    auto second = call({{"project_id", 7}, {"path", given.string()}});
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)["text"], "1 slide from talk.pptx") << "a deck with slides keeps its look";
    // Both imports added to the same record: the first found no slides, the second found one.
    EXPECT_EQ(slides::read_deck_json(*kind->find_live(made->manifest.id)).slides.size(), 2u);
}

TEST_F(DecksTest, drawing_views_are_kept_for_the_two_decks_drawn_last_in_an_open_window) {
    start({}, std::make_shared<AddressOnly>());
    auto blank = app.new_entity<Blank>();
    auto first_window = std::make_unique<gui::testing::TestWindow>(app, blank);
    gui::testing::TestWindow second_window(app, blank);
    // The hub gets a callback that reads this list by reference, so assigning to it later changes
    // which windows count as open without registering again.
    std::vector<gui::Window*> open;
    decks().update(app, [&](Decks& d) { d.use_windows([&](runtime::App&) { return open; }); });
    std::vector<std::string> ids;
    for (const char* title : {"One", "Two", "Three"}) {
        auto made = finish(create(title, "paper"));
        ASSERT_TRUE(made);
        ids.push_back(made->manifest.id);
    }
    const auto draw = [&](const std::string& id) { return finish(Decks::drawing_view(decks(), id, app)); };

    // The list is still empty here, so there is no window to draw in and the call fails with its
    // own message.
    auto none = draw(ids[0]);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), no_window_to_draw_in);

    open = {&first_window->window(), &second_window.window()};
    auto one = draw(ids[0]);
    ASSERT_TRUE(one) << one.error().with_causes();
    EXPECT_EQ(one->window.lock(), first_window->window().weak_handle().lock()) << "the first open window";
    EXPECT_EQ(one->view.read(app).address, "http://127.0.0.1:9/");
    EXPECT_EQ(one->view.read(app).render_calls->key(), "h");
    // Not run through finish, which would let the app work: the task has to be ready as soon as it
    // is returned.
    auto again = Decks::drawing_view(decks(), ids[0], app);
    ASSERT_TRUE(again.is_ready()) << "a kept view is answered at once";
    EXPECT_TRUE(finish(std::move(again))->view == one->view);

    ASSERT_TRUE(draw(ids[1]));
    ASSERT_TRUE(draw(ids[2]));
    // Least recently drawn first. With room for two, drawing the third deck pushed out the first.
    EXPECT_EQ(decks().read(app).drawn_decks(), (std::vector<std::string>{ids[1], ids[2]}));

    // A closed window's view is made again in another; a deleted deck's
    // view goes at the next making.
    open = {&second_window.window()};
    // Closed only after the list above has dropped it, so the hub is never handed a pointer to a
    // window that is gone.
    first_window.reset();
    auto moved = draw(ids[1]);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->window.lock(), second_window.window().weak_handle().lock());
    // Drawing the second deck again moved it to the end, so the third is now the next to go.
    EXPECT_EQ(decks().read(app).drawn_decks(), (std::vector<std::string>{ids[2], ids[1]}));
    ASSERT_TRUE(finish(artifacts::Hub::artifacts_entity(app)->update(
        app, [&](Artifacts& a, Artifacts::Cx& cx) { return a.delete_artifact(ids[2], cx); })));
    ASSERT_TRUE(draw(ids[0]));
    EXPECT_EQ(decks().read(app).drawn_decks(), (std::vector<std::string>{ids[1], ids[0]}));
}

TEST_F(DecksTest, a_burst_of_changes_asks_for_one_thumbnail_three_seconds_after_the_last) {
    start();
    // Each thumbnail that gets as far as looking for a window to draw in is
    // counted; there is none, so it ends there, quietly.
    int asked = 0;
    decks().update(app, [&](Decks& d) {
        d.use_windows([&](runtime::App&) {
            ++asked;
            return std::vector<gui::Window*>{};
        });
    });
    auto made = finish(create("Talk", "paper"));
    ASSERT_TRUE(made);
    auto live = kind->live_deck(made->manifest.id, made->folder);
    // Each call writes a different number into the slide, so it is a real change, and announces it
    // before running the app. The clock moves only where the test advances it.
    const auto edit = [&](int n) {
        auto written = live->apply({{"slides/a.html", fmt::format("<section class=\"slide\">{}</section>", n)}}, {},
                                   "Text edited");
        ASSERT_TRUE(written);
        kind->announce_deck_change(made->manifest.id, *written, "page");
        app.run_until_idle();
    };
    // The record names no slide yet, although the file exists. Four seconds is past the quiet
    // time, so a thumbnail would have been asked for by now.
    edit(0);
    app.advance_clock(std::chrono::seconds(4));
    app.run_until_idle();
    EXPECT_EQ(asked, 0) << "a deck without slides has no cover to picture";

    slides::Deck record = slides::read_deck_json(*live);
    // Written but not announced here; the edits below bring the announcements.
    record.slides.resize(3);
    record.slides[0].file = "slides/a.html";
    record.slides[1].file = "slides/b.html";
    record.slides[2].file = "slides/c.html";
    ASSERT_TRUE(live->apply({{"deck.json", slides::write_deck_json(record)}}, {}, ""));
    // The last edit comes 900 ms after the first, and the loop ends 100 ms after that last edit.
    for (int n = 1; n <= 10; ++n) {
        edit(n);
        app.advance_clock(std::chrono::milliseconds(100));
        app.run_until_idle();
    }
    // Now 2950 ms after the last edit but 3850 ms after the first, so a wait counted from the
    // first edit would already have asked.
    app.advance_clock(std::chrono::milliseconds(2850));
    app.run_until_idle();
    EXPECT_EQ(asked, 0);
    // Makes it 3050 ms after the last edit, just past the three seconds.
    app.advance_clock(std::chrono::milliseconds(100));
    app.run_until_idle();
    EXPECT_EQ(asked, 1);
    // Long enough for a wait left over from any of the earlier edits to show itself as a second
    // request.
    app.advance_clock(std::chrono::seconds(10));
    app.run_until_idle();
    EXPECT_EQ(asked, 1);
}

TEST_F(DecksTest, a_deck_window_takes_the_place_of_the_hubs_drawing_view_and_is_opened_for_a_deck_without_one) {
    start({}, std::make_shared<AddressOnly>());
    auto blank = app.new_entity<Blank>();
    gui::testing::TestWindow window(app, blank);
    decks().update(app, [&](Decks& d) { d.use_windows([&](runtime::App&) { return std::vector{&window.window()}; }); });
    std::vector<std::string> ids;
    for (const char* title : {"One", "Two"}) {
        auto made = finish(create(title, "paper"));
        ASSERT_TRUE(made);
        ids.push_back(made->manifest.id);
        ASSERT_TRUE(finish(Decks::drawing_view(decks(), made->manifest.id, app)));
    }
    // Two decks are within the limit, so both drawing views are still held, in the order they were
    // drawn.
    ASSERT_EQ(decks().read(app).drawn_decks(), ids);

    std::vector<std::string> opened;
    decks().update(app, [&](Decks& d) {
        d.use_window_opener([&](const std::string& id, runtime::App&) { opened.push_back(id); });
    });
    const auto show = [&](const std::string& id) {
        decks().update(app, [&](Decks& d, Decks::Cx& cx) { d.show_deck(id, cx); });
        app.run_until_idle();
    };
    // The deck has a drawing view already, but that isn't a window of its own, so it is still
    // opened.
    show(ids[0]);
    show("no such deck");
    EXPECT_EQ(opened, std::vector<std::string>{ids[0]}) << "only a listed deck without a window is opened";

    // Makes a view such as a deck's own window holds, with the key "w" where the hub's drawing
    // views have "h".
    const auto own_view = [&] {
        return app.new_entity<DeckView>(
            [&](DeckView::Cx& cx) { return DeckView::make(ids[0], "http://127.0.0.1:9/", "w", cx); });
    };
    auto first = own_view();
    auto second = own_view();
    decks().update(app, [&](Decks& d) {
        // The hub gets weak handles, so the test's own handles keep these views alive. Both are
        // given for the same deck, and the later one replaces the earlier.
        d.remember_window(ids[0], first.downgrade(), window.window().weak_handle());
        d.remember_window(ids[0], second.downgrade(), window.window().weak_handle());
    });
    EXPECT_EQ(decks().read(app).drawn_decks(), std::vector<std::string>{ids[1]}) << "the other deck keeps its view";
    auto own = decks().read(app).window_view(ids[0]);
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->view == second) << "the later window's view";
    show(ids[0]);
    EXPECT_EQ(opened.size(), 1u) << "a deck with a window is not opened again";
    // This is a strong handle as well. All of them have to go before the view can end, and the
    // idle run lets the app carry out the release.
    own.reset();
    second = {};
    first = {};
    app.run_until_idle();
    EXPECT_FALSE(decks().read(app).window_view(ids[0])) << "a view let go is not drawn with";
}

}  // namespace
}  // namespace slides_views
