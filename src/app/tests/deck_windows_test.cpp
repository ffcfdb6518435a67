// The deck windows in the started program: one window per deck, the
// registry that follows them, presenting with the audience's window, and
// what the deck's page tells the window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QWidget>

#include "app/tests/started_program.h"
#include "artifacts/hub.h"
#include "control/registry.h"
#include "gui/testing/fake_services.h"
#include "slides/deck_kind.h"
#include "slides/deck_record.h"
#include "slides/live_deck.h"
#include "slides_views/decks.h"
#include "store/projects.h"
#include "test_support/environment.h"
#include "test_support/temp_dir.h"
#include "webview/webview.h"
#include "workspace/companion/frame.h"
#include "workspace/companion/slides_window.h"
#include "workspace/root/actions.h"
#include "workspace/root/windows.h"

namespace app {
namespace {

using workspace::slides_window::deck_windows;
using workspace::slides_window::DeckWindows;

// Only keeps a broken start from hanging the run: on a busy machine a
// deck's server, page and window may take many seconds.
constexpr int patience_ms = 60000;

// Turns the Qt event loop on the calling thread until the condition holds or the time is up, so
// work queued on that thread can go on while a test waits. The result says whether the condition
// held; a caller that drops it must notice a timeout in some other way.
bool wait_for(const std::function<bool()>& done, int ms = patience_ms) {
    QDeadlineTimer bound(ms);
    while (!done() && !bound.hasExpired()) QApplication::processEvents();
    // Asks again after the loop, so a condition met by the last round of events counts even if the
    // time ran out in that round. On success the condition therefore runs at least twice and must
    // not consume what it looks at.
    return done();
}

// Matches the whole title and skips hidden windows, so a closed window that Qt has not deleted yet
// is not counted. Two visible windows with one title give two entries, which is how the tests
// notice a duplicate. The pointers are borrowed and may dangle once more events are processed.
std::vector<QWidget*> windows_titled(const QString& title) {
    std::vector<QWidget*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == title) found.push_back(widget);
    return found;
}

// Starts the creation, then turns the event loop until its result is there. A failure is recorded
// without ending the test, and the caller gets an empty artifact.
artifacts::Artifact make_deck(runtime::App& app, const std::string& title) {
    auto decks = slides_views::Decks::global(app);
    EXPECT_TRUE(decks);
    auto making = decks->update(app, [&](slides_views::Decks& d, slides_views::Decks::Cx& cx) {
        return d.create(title, "paper", std::nullopt, cx);
    });
    EXPECT_TRUE(wait_for([&] { return !making.is_pending(); }));
    // Two layers come back: the outer one is empty when no result arrived in time, the inner one
    // holds either the artifact or the error of the creation. The error text may be read only when
    // the outer layer is filled.
    auto made = making.take();
    EXPECT_TRUE(made && *made) << (made ? made->error().with_causes() : "the deck was not made in time");
    return made && *made ? **made : artifacts::Artifact{};
}

// What the deck's page would tell its window.
void tell(runtime::App& app, const std::string& deck_id, base::Json message) {
    // Hands the message straight to the entity's handler, so no page has to load or run script.
    // One round of events follows; an effect that takes longer needs a wait_for in the test.
    auto decks = slides_views::Decks::global(app);
    decks->update(app, [&](slides_views::Decks& d, slides_views::Decks::Cx& cx) {
        d.handle_message(slides::DeckNotice{deck_id, std::move(message)}, cx);
    });
    QApplication::processEvents();
}

// Sends move, press and release to the middle of the element with this id. A missing element ends
// only this function, and the calling test goes on with its next line.
void click(gui::Window& window, std::string_view id) {
    // Drawn first because the lookup reads the bounds of the last drawn frame. The second drawing
    // at the end lets the caller look up elements as they stand after the click.
    window.draw_frame();
    const gui::FrameNode* node = window.frame().find(id);
    ASSERT_TRUE(node) << id;
    // Copied out of the node before any event is sent, since handling an event may replace the
    // frame that the node belongs to.
    const QPointF at = node->bounds.center();
    window.dispatch_mouse_move(gui::MouseMoveEvent{at, std::nullopt, {}});
    window.dispatch_mouse_down(gui::MouseDownEvent{at, gui::MouseButton::Left, {}, 1});
    window.dispatch_mouse_up(gui::MouseUpEvent{at, gui::MouseButton::Left, {}, 1});
    QApplication::processEvents();
    window.draw_frame();
}

// Waits until the registry names a window for the deck and gives that window's id, or 0 with a
// recorded failure when none appears. The registry is held by reference, so each round of the wait
// sees its present content.
std::uint64_t opened_window(runtime::App& app, const std::string& deck_id) {
    const auto& windows = deck_windows(app).windows;
    EXPECT_TRUE(wait_for([&] { return windows.contains(deck_id); }));
    return windows.contains(deck_id) ? windows.at(deck_id) : 0;
}

// A started program with a new deck of that title open in its window.
void with_deck_window(const std::string& title,
                      const std::function<void(runtime::App&, const artifacts::Artifact&, gui::Window&)>& check) {
    testing::start_and_check([](const store::StoreHandle&) {},
                             [&](runtime::App& app) {
                                 const artifacts::Artifact deck = make_deck(app, title);
                                 // Opening only begins here: the window's id appears in the
                                 // registry later, so the window is found through opened_window
                                 // and not through this call's result. If an assertion fails, the
                                 // lambda returns and the check does not run.
                                 ASSERT_TRUE(workspace::slides_window::open_deck_window(deck, app));
                                 gui::Window* window =
                                     workspace::find_companion_window(opened_window(app, deck.manifest.id));
                                 ASSERT_TRUE(window);
                                 check(app, deck, *window);
                             });
}

// A start whose main window shows a workspace of a folder of the test's.
void start_in_a_workspace(const std::function<void(runtime::App&)>& check) {
    // Declared outside the start, so the folder outlives the whole run of the program that has it
    // open as a project.
    qm_test::TempDir folder;
    testing::start_and_check(
        [&](const store::StoreHandle& store) {
            auto project = store::open_project(store, folder.path());
            ASSERT_TRUE(project) << project.error().with_causes();
        },
        check);
}

TEST(DeckWindows, a_deck_opened_twice_has_one_window_and_a_replaced_windows_release_keeps_the_live_entry) {
    testing::start_and_check([](const store::StoreHandle&) {},
                             [](runtime::App& app) {
                                 const artifacts::Artifact deck = make_deck(app, "Plan");
                                 const std::string& id = deck.manifest.id;
                                 // The second request comes while the first waits for the page's address.
                                 ASSERT_TRUE(workspace::slides_window::open_deck_window(deck, app));
                                 ASSERT_TRUE(workspace::slides_window::open_deck_window(deck, app));
                                 const std::uint64_t first = opened_window(app, id);
                                 ASSERT_NE(first, 0u);
                                 // Once the window is registered, neither of the two requests may
                                 // still be marked as under way.
                                 EXPECT_TRUE(deck_windows(app).opening.empty());
                                 ASSERT_TRUE(workspace::slides_window::open_deck_window(deck, app))
                                     << "an open window comes forward";
                                 QApplication::processEvents();
                                 // Both counts are needed. The registry holds one entry per deck
                                 // id, so a second window that overwrote the first one's entry
                                 // would still leave a size of 1; the count by title would then be
                                 // 2.
                                 EXPECT_EQ(windows_titled("Plan \u2014 Slides").size(), 1u);
                                 EXPECT_EQ(deck_windows(app).windows.size(), 1u);

                                 // A window whose entry names another window leaves that entry.
                                 app.update_global<DeckWindows>([&](DeckWindows& w) { w.windows[id] = first + 1000; });
                                 // With a first id of 3, say, the entry now reads 1003. Closing
                                 // window 3 must compare the ids and leave 1003 alone, or a late
                                 // release would drop the entry of a window that replaced it.
                                 ASSERT_TRUE(workspace::close_companion_window(first, app));
                                 ASSERT_TRUE(wait_for([&] { return !workspace::find_companion_window(first); }));
                                 // One more round after the window is gone, so that a release
                                 // still in the queue gets its chance to touch the entry before it
                                 // is checked.
                                 QApplication::processEvents();
                                 EXPECT_EQ(deck_windows(app).windows.at(id), first + 1000);

                                 // The stale entry gives way to a new window, whose closing empties the registry.
                                 ASSERT_TRUE(workspace::slides_window::open_deck_window(deck, app));
                                 // The stale entry is there from the start, so waiting for the key
                                 // alone would succeed at once. The wait ends only when the value
                                 // has changed too.
                                 ASSERT_TRUE(wait_for([&] {
                                     const auto& windows = deck_windows(app).windows;
                                     return windows.contains(id) && windows.at(id) != first + 1000;
                                 }));
                                 const std::uint64_t second = deck_windows(app).windows.at(id);
                                 ASSERT_TRUE(workspace::find_companion_window(second));
                                 ASSERT_TRUE(workspace::close_companion_window(second, app));
                                 EXPECT_TRUE(wait_for([&] { return deck_windows(app).windows.empty(); }));
                             });
}

TEST(DeckWindows, the_window_follows_a_new_title_and_closes_with_its_deleted_deck) {
    with_deck_window("Draft", [](runtime::App& app, const artifacts::Artifact& deck, gui::Window& shown) {
        const std::string& id = deck.manifest.id;
        // Kept as a number because the window is destroyed during this test. Each later check
        // looks it up again by id and does not touch the reference passed in.
        const std::uint64_t window_id = shown.id();
        auto entity = artifacts::Hub::artifacts_entity(app);
        ASSERT_TRUE(entity);
        auto retitling = entity->update(
            app, [&](artifacts::Artifacts& a, artifacts::Artifacts::Cx& cx) { return a.retitle(id, "Final", cx); });
        ASSERT_TRUE(wait_for([&] {
            const gui::Window* window = workspace::find_companion_window(window_id);
            return window && window->title() == QString::fromUtf8("Final \u2014 Slides");
        }));
        // Only the artifact is deleted; nothing here closes the window. That it goes, and its
        // registry entry with it, has to come from the window following its deck.
        auto deleting = entity->update(
            app, [&](artifacts::Artifacts& a, artifacts::Artifacts::Cx& cx) { return a.delete_artifact(id, cx); });
        EXPECT_TRUE(wait_for([&] { return !workspace::find_companion_window(window_id); }));
        EXPECT_TRUE(wait_for([&] { return deck_windows(app).windows.empty(); }));
        // Waited for last, so the program is not taken down while the deletion is still running.
        EXPECT_TRUE(wait_for([&] { return !deleting.is_pending(); }));
    });
}

TEST(DeckWindows, an_export_the_page_asks_for_is_written_and_shown_in_the_file_manager) {
    with_deck_window("Report", [](runtime::App& app, const artifacts::Artifact& deck, gui::Window&) {
        // Installed before the export is asked for, so that the reveal is recorded in the fake
        // desktop, where the checks read it.
        gui::testing::FakeServices services;
        services.install(app);
        const std::string& id = deck.manifest.id;
        auto live = slides_views::Decks::global(app)->read(app).kind()->live_deck(id, deck.folder);
        slides::Deck record = slides::read_deck_json(*live);
        // Leaves exactly one slide whatever number the record held before. Its file and the
        // deck.json that names it go into one apply, so the deck never lists a slide whose file is
        // absent.
        record.slides.resize(1);
        record.slides[0].file = "slides/one.html";
        ASSERT_TRUE(live->apply({{"slides/one.html", "<section class=\"slide\"><h1>One</h1></section>"},
                                 {"deck.json", slides::write_deck_json(record)}},
                                {}, ""));

        // The refused format goes first. Had it exported too, its reveal would show up as a second
        // entry or as a path with another extension.
        tell(app, id, {{"export", "PDF"}});
        tell(app, id, {{"export", "html"}});
        ASSERT_TRUE(wait_for([&] { return !services.desktop->revealed.empty(); }));
        ASSERT_EQ(services.desktop->revealed.size(), 1u) << "a format in capitals exports nothing";
        const std::filesystem::path written(services.desktop->revealed.front().toStdString());
        EXPECT_EQ(written.parent_path(), deck.folder / "exports");
        EXPECT_EQ(written.extension(), ".html");
        EXPECT_TRUE(std::filesystem::is_regular_file(written));
    });
}

TEST(DeckWindows, presenting_with_notes_opens_the_audience_and_ending_gives_back_the_window_it_began_with) {
    with_deck_window("Talk", [](runtime::App& app, const artifacts::Artifact& deck, gui::Window& shown) {
        const std::string& id = deck.manifest.id;
        gui::Window* window = &shown;
        // Full screen is a state of the top-level widget, so it is read there and not on the
        // widget that the gui window draws into.
        QWidget* top = window->widget()->window();
        const auto audience = [] { return windows_titled("Talk \u2014 Audience"); };

        tell(app, id, {{"present", "notes"}});
        ASSERT_TRUE(wait_for([&] { return audience().size() == 1; }));
        // The test's X server has one display: the audience gets a window in its middle.
        const QWidget* audience_window = audience().front();
        EXPECT_FALSE(audience_window->isFullScreen());
        // Half of a 1920 × 1080 slide in each direction; the minimum of 320 × 180 is a third of
        // that again, so both keep the 16:9 shape.
        EXPECT_EQ(audience_window->size(), QSize(960, 540));
        EXPECT_EQ(audience_window->minimumSize(), QSize(320, 180));
        EXPECT_FALSE(top->isFullScreen());
        tell(app, id, {{"present", "notes"}});
        EXPECT_EQ(audience().size(), 1u) << "the same mode again opens no second audience";

        // Switches modes without ending the first, so the audience has to be closed by the change
        // itself.
        tell(app, id, {{"present", "full"}});
        EXPECT_TRUE(wait_for([&] { return audience().empty(); })) << "plain presenting has no audience";
        EXPECT_TRUE(top->isFullScreen());
        window->draw_frame();
        EXPECT_FALSE(window->frame().find("deck-header")) << "presented full, the deck is alone";
        // The same key carries a mode's name to begin presenting and false to end it.
        tell(app, id, {{"present", false}});
        EXPECT_FALSE(top->isFullScreen()) << "begun in a normal window, ended in one";
        window->draw_frame();
        EXPECT_TRUE(window->frame().find("deck-header"));

        // Closing the deck window while presenting with notes closes the audience too.
        tell(app, id, {{"present", "notes"}});
        ASSERT_TRUE(wait_for([&] { return audience().size() == 1; }));
        ASSERT_TRUE(workspace::close_companion_window(window->id(), app));
        // Both conditions sit in one wait because the audience and the registry entry may go in
        // either order.
        EXPECT_TRUE(wait_for([&] { return audience().empty() && deck_windows(app).windows.empty(); }));
    });
}

TEST(DeckWindows, the_pages_picture_choice_is_written_into_the_deck_and_a_comment_shows_a_hidden_chat) {
    with_deck_window("Shop", [](runtime::App& app, const artifacts::Artifact& deck, gui::Window& shown) {
        const std::string& id = deck.manifest.id;
        gui::Window* window = &shown;

        // The deck as its open page keeps it.
        auto kind = slides_views::Decks::global(app)->read(app).kind();
        auto live = kind->live_deck(id, deck.folder);
        tell(app, id, {{"thumbnail", "slides/end.html"}});
        const slides::Deck record = slides::read_deck_json(*live);
        const base::Json* chosen = record.other_member("thumbnail");
        ASSERT_TRUE(chosen);
        EXPECT_EQ(*chosen, "slides/end.html");
        tell(app, "another deck", {{"thumbnail", "slides/other.html"}});
        // Read anew, because the earlier record is a copy and would not show a change made by the
        // second message.
        const slides::Deck after = slides::read_deck_json(*live);
        ASSERT_TRUE(after.other_member("thumbnail"));
        EXPECT_EQ(*after.other_member("thumbnail"), "slides/end.html") << "another deck's message is not this window's";

        window->draw_frame();
        // Checks that the chat starts out shown; otherwise the click below would show it and the
        // test would prove nothing about hiding.
        ASSERT_TRUE(window->frame().find("deck-chat-column"));
        click(*window, "deck-chat");
        EXPECT_FALSE(window->frame().find("deck-chat-column")) << "hidden by its button";
        EXPECT_EQ(deck_windows(app).chat.shown, false) << "and the next deck window starts so";

        // While presenting a comment leaves the chat hidden; afterwards it shows it.
        const base::Json comment = {{"comment", {{"id", "c1"}, {"file", "slides/s1.html"}, {"text", "Bolder"}}}};
        tell(app, id, {{"present", "full"}});
        tell(app, id, comment);
        tell(app, id, {{"present", false}});
        window->draw_frame();
        EXPECT_FALSE(window->frame().find("deck-chat-column"));
        // The very same comment as before, so the only difference is that presenting has ended.
        tell(app, id, comment);
        window->draw_frame();
        EXPECT_TRUE(window->frame().find("deck-chat-column"));
        EXPECT_EQ(deck_windows(app).chat.shown, true);
    });
}

TEST(DeckWindows, new_slides_makes_a_deck_and_opens_it_in_its_own_window_beside_its_chat) {
    testing::start_and_check(
        [](const store::StoreHandle&) {},
        [](runtime::App& app) {
            gui::Window& window = *workspace::main_window(app)->window;
            EXPECT_TRUE(window.dispatch_action(workspace::NewSlides{}));
            // A reference to the live registry, so the waits below see the window arrive and later
            // leave.
            const auto& windows = workspace::slides_window::deck_windows(app).windows;
            ASSERT_TRUE(wait_for([&] { return !windows.empty(); }));
            auto entity = artifacts::Hub::artifacts_entity(app);
            ASSERT_TRUE(entity);
            const artifacts::Artifact* deck = entity->read(app).find("Untitled deck");
            ASSERT_TRUE(deck);
            EXPECT_EQ(deck->manifest.kind, "slides");
            EXPECT_FALSE(deck->manifest.source) << "a new deck's chat is in its own workspace";
            // Checked before the first entry is read, since begin() of an empty map must not be
            // dereferenced.
            ASSERT_EQ(windows.size(), 1u);
            gui::Window* opened = workspace::find_companion_window(windows.begin()->second);
            ASSERT_TRUE(opened);
            EXPECT_EQ(opened->title().toStdString(), "Untitled deck \u2014 Slides");
            auto decks = slides_views::Decks::global(app);
            ASSERT_TRUE(decks);
            EXPECT_TRUE(decks->read(app).window_view(deck->manifest.id)) << "the hub draws with the window's own view";
            ASSERT_TRUE(workspace::close_companion_window(opened->id(), app));
            EXPECT_TRUE(wait_for([&] { return windows.empty(); })) << "a closed window leaves the registry";
        });
}

TEST(DeckWindows, an_agents_new_deck_and_its_look_open_it_in_its_own_window) {
    start_in_a_workspace([](runtime::App& app) {
        gui::Window& window = *workspace::main_window(app)->window;
        const std::optional<std::int64_t> shown = workspace::Windows::workspace_of(app, window.id()).read(app).current;
        ASSERT_TRUE(shown);
        // Calls a control method inside the process and folds the two layers of its reply into one
        // result: no answer in time becomes a failure that names the method, otherwise the
        // method's own value or error is passed on.
        const auto answer = [&](const char* method, base::Json params) -> base::Result<base::Json> {
            auto reply = control::call_method(method, std::move(params), app).reply;
            wait_for([&] { return !reply.is_pending(); });
            auto value = reply.take();
            if (!value) return base::fail(std::string(method) + " did not answer");
            return std::move(*value);
        };
        auto made = answer("deck.create", {{"project_id", *shown}, {"title", "Plan"}});
        ASSERT_TRUE(made) << made.error().with_causes();
        // Names only the project, so the deck just created has to be found from that.
        auto looked = answer("deck.look", {{"project_id", *shown}});
        ASSERT_TRUE(looked) << looked.error().with_causes();
        // Only the beginning is compared, because the text goes on with a folder that differs from
        // run to run.
        EXPECT_TRUE((*looked)["text"].get<std::string>().starts_with("Deck “Plan”: 0 slides, 1920 × 1080 px, in "))
            << (*looked)["text"];
        // A deck with 0 slides gives an empty array, not a missing member.
        EXPECT_EQ((*looked)["images"], base::Json::array());
        auto decks = slides_views::Decks::global(app);
        ASSERT_TRUE(decks);
        // The agent's new deck opens in its own window beside its chat, whose
        // view the hub then draws with in place of a drawing view of its own.
        const std::string id = (*made)["id"].get<std::string>();
        const auto& windows = workspace::slides_window::deck_windows(app).windows;
        EXPECT_TRUE(wait_for([&] { return windows.contains(id); }));
        EXPECT_TRUE(decks->read(app).window_view(id));
        EXPECT_EQ(decks->read(app).drawn_decks(), std::vector<std::string>{});
    });
}

}  // namespace
}  // namespace app

// The web engine takes its flags before the application object exists.
int main(int argc, char** argv) {
    // A platform set by the caller is kept; an unset or empty one becomes offscreen, so the tests
    // run without a display. It has to be set before the application object, which reads it when
    // constructed.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    qm_test::change_environment(webview::web_engine_environment());
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
