/*
 * Draws the artifacts page in a simulated window over a temporary library and checks what a user
 * would see: texts, tooltips, menus, dialogs and notifications. One plain test feeds the search
 * filter directly; the others share a fixture that starts a hub with a loopback server, and they
 * add artifacts through publish and made where they need some. Work asked for by a click may end
 * later, so a test lets the app go idle and draws again before it reads the outcome. Desktop calls
 * go to a fake that records them, and the data home is redirected so that a deleted artifact lands
 * in a temporary trash.
 */
#include "artifact_views/artifacts_view.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>
#include <QBuffer>
#include <QImage>

#include "artifact_server/server.h"
#include "artifact_views/tests/hub_fixture.h"
#include "files/file_ops.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "kit/appearance.h"
#include "kit/icons.h"
#include "kit/tests/kit_fixture.h"
#include "platform/environment.h"
#include "runtime/test_app.h"
#include "test_support/environment.h"
#include "test_support/temp_dir.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"

namespace artifact_views {
namespace {

namespace fs = std::filesystem;
using artifacts::Artifact;
using artifacts::Artifacts;

// The title doubles as the id, so a search result can be compared as a list of readable ids.
Artifact named(std::string title, std::string description = {}) {
    Artifact a;
    // Copied before the title is moved in the next statement; in the other order the id would be
    // taken from a moved-from string.
    a.manifest.id = title;
    a.manifest.title = std::move(title);
    a.manifest.description = std::move(description);
    return a;
}

// For " PLAN " the blanks go and the case is folded, so "Planner" matches by its title, while
// "Game" is found only through its description "a small planner". Results keep the order of the
// list.
TEST(ArtifactSearch, TrimsFoldsAndFallsBackToTheDescription) {
    const std::vector<Artifact> list{named("Planner"), named("Ärger board"), named("Game", "a small planner")};
    struct Case {
        const char* query;
        std::vector<std::string> ids;
    };
    // A query of blanks counts as no query and returns the whole list. "ÄRGER" needs folding
    // beyond ASCII, since Ä and ä differ outside that range.
    const Case cases[] = {
        {"   ", {"Planner", "Ärger board", "Game"}},
        {" PLAN ", {"Planner", "Game"}},
        {"ÄRGER", {"Ärger board"}},
        {"nothing", {}},
    };
    // The query is printed with a mismatch, as the loop alone would not tell which case failed.
    for (const Case& c : cases) {
        std::vector<std::string> ids;
        for (const auto& a : matches_query(list, c.query)) ids.push_back(a.manifest.id);
        EXPECT_EQ(ids, c.ids) << c.query;
    }
}

class ArtifactsViewTest : public ::testing::Test {
protected:
    // The data home is switched before the hub starts, so the trash belongs to this test and not
    // to the user. The entity can be fetched only after start_hub has initialised the hub.
    void SetUp() override {
        // Kept as an optional, so TearDown can tell a variable that was unset from one that had a
        // value.
        old_data = platform::env_var("XDG_DATA_HOME");
        fs::create_directories(work.path() / "data");
        qm_test::set_env_var("XDG_DATA_HOME", (work.path() / "data").string());
        servers = tests::start_hub(app, services, library);
        entity = artifacts::Hub::artifacts_entity(app).value();
    }
    void TearDown() override {
        // The environment belongs to the whole process, so a changed value would reach the tests
        // that run after this one. A variable that was unset is removed again, not set to an empty
        // string.
        if (old_data)
            qm_test::set_env_var("XDG_DATA_HOME", *old_data);
        else
            qm_test::remove_env_var("XDG_DATA_HOME");
    }

    // Gives the hub two kinds of artifact, a project lookup and a trash function. Tests that
    // expect tiles, kinds or project names call it before they draw.
    void host_with_slides() {
        artifacts::HubHost host;
        artifacts::HostKind slides;
        slides.name = "slides";
        slides.title = "Slides";
        slides.description = "a deck made and changed beside a chat";
        slides.icon = "icons/presentation.svg";
        slides.picture = [](float, gui::Window&, runtime::App&) { return gui::div().id("slides-picture"); };
        // Notes the id in place of opening anything, so a test can tell that a card went to its
        // kind and not to the browser. It captures the fixture and must not run after that is
        // gone.
        slides.open = [this](const Artifact& a, gui::Window&, runtime::App&) { opened.push_back(a.manifest.id); };
        // This kind sets no icon, picture or open function, so its tile has to do with the name,
        // title and description.
        artifacts::HostKind board;
        board.name = "whiteboard";
        board.title = "Whiteboard";
        board.description = "notes, shapes and arrows on an endless board, beside a chat";
        host.kinds = {slides, board};
        host.project = [](std::int64_t project, runtime::App&) -> std::optional<artifacts::HubHost::Project> {
            // Project 7 is the one the host knows. A source with another number, such as the 9 in
            // the menu test, gets no project back.
            if (project != 7) return std::nullopt;
            return artifacts::HubHost::Project{"Shop", {}};
        };
        // The delete test relies on this function: it later looks for the moved folder under the
        // redirected data home.
        host.trash = &files::move_own_to_trash;
        artifacts::Hub::set_host(host, app);
    }

    // Writes a site of one page and publishes it, returning once the task has ended. The title is
    // also the directory name, so it must be usable as one. Passing the id of an existing artifact
    // publishes a further version of it, which the menu test uses to get an earlier one to go back
    // to.
    Artifact publish(const std::string& title, std::optional<artifacts::Source> source = std::nullopt,
                     std::optional<std::string> id = std::nullopt) {
        work.write("sites/" + title + "/index.html", "<p>page</p>");
        artifacts::PublishRequest request;
        request.path = work.path() / "sites" / title;
        request.title = title;
        request.source = std::move(source);
        request.id = std::move(id);
        // The request is a local that stays alive until block_on has returned, so the task cannot
        // outlast it here.
        auto task = entity.update(app, [&](Artifacts& a, Artifacts::Cx& cx) { return a.publish(request, cx); });
        auto outcome = app.block_on(std::move(task));
        // Two things are checked: that the wait delivered an outcome, and that the outcome is a
        // success and not an error.
        EXPECT_TRUE(outcome && *outcome);
        return (*outcome)->artifact;
    }

    // Makes an artifact of one of the host's kinds, where publish makes a page from files. The
    // tests call host_with_slides first, so that the kind is known.
    Artifact made(const std::string& kind, const std::string& title) {
        auto task =
            entity.update(app, [&](Artifacts& a, Artifacts::Cx& cx) { return a.create_artifact(kind, title, cx); });
        auto outcome = app.block_on(std::move(task));
        EXPECT_TRUE(outcome && *outcome);
        // The first dereference takes the outcome out of the wait, the second takes the artifact
        // out of the outcome.
        return **outcome;
    }

    // The labels of an artifact's menu, separators as "-".
    std::vector<std::string> menu_of(const runtime::Entity<ArtifactsView>& view, gui::testing::TestWindow& window,
                                     const Artifact& artifact) {
        // Calls artifact_menu directly, without a click on the card's button, and reads the
        // entries from the menu it built.
        auto menu = kit::PopupMenu::build(
            window.window(), app, [&](kit::PopupMenu m, gui::Window& w, runtime::Context<kit::PopupMenu>& mcx) {
                return view.read(mcx.app()).artifact_menu(std::move(m), artifact, w, mcx.app());
            });
        std::vector<std::string> labels;
        const kit::PopupMenu& m = menu.read(app);
        // The kind is looked at first, so a label is asked for only where the entry is not a
        // separator.
        for (std::size_t i = 0; i < m.entry_count(); ++i)
            labels.push_back(m.entry_kind(i) == kit::PopupMenu::Kind::Separator ? "-" : m.entry_item(i).label);
        return labels;
    }

    // For a person to look at, in both themes.
    void screenshots(gui::testing::TestWindow& window, const std::string& name) {
        // Without this variable nothing is drawn or written, so an ordinary run leaves no pictures
        // behind.
        const char* out = std::getenv("QM_SCREENSHOTS");
        if (!out) return;
        for (bool dark : {false, true}) {
            // Held for one turn of the loop, so that each picture is taken under its own theme.
            // The name "cards" gives artifacts-cards-light.png and artifacts-cards-dark.png.
            kit::WindowTheme follow(window.window(), [dark](const runtime::App&) {
                return dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light();
            });
            // Work that the first draw sets off is run to its end, and the second draw takes its
            // result into the picture.
            window.draw();
            app.run_until_idle();
            window.draw();
            window.screenshot().save(
                QString::fromStdString(fmt::format("{}/artifacts-{}-{}.png", out, name, dark ? "dark" : "light")));
        }
    }

    // Encodes a picture of one colour as PNG in memory and stores it through the same call path as
    // other changes to the library.
    void save_thumbnail(const std::string& id) {
        QImage picture(280, 175, QImage::Format_RGB32);
        picture.fill(QColor(70, 120, 200));
        QByteArray bytes;
        // The buffer writes into bytes, which is declared first and so outlives it.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        // toStdString copies by length, so zero bytes inside the PNG data do not cut it short.
        auto task = entity.update(
            app, [&](Artifacts& a, Artifacts::Cx& cx) { return a.save_thumbnail(id, bytes.toStdString(), cx); });
        auto saved = app.block_on(std::move(task));
        EXPECT_TRUE(saved && *saved);
    }

    // The order of these members matters. The library path is built from work, so work comes
    // first; members are destroyed in reverse, so the entity and the servers are let go before the
    // app, and the directory is removed last.
    qm_test::TempDir work;
    fs::path library = work.path() / "library";
    std::optional<std::string> old_data;
    runtime::TestApp app{{.background_threads = 2}};
    gui::testing::FakeServices services;
    std::shared_ptr<artifacts::Servers> servers;
    runtime::Entity<Artifacts> entity;
    std::vector<std::string> opened;
};

// With nothing in the library the tiles still draw, and an explanation takes the place of the
// count.
TEST_F(ArtifactsViewTest, AnEmptyLibraryShowsTheTilesAndExplainsArtifacts) {
    host_with_slides();
    const auto view = ArtifactsView::create(entity, app);
    gui::testing::TestWindow window(app, view, {900, 600});
    window.draw();
    ASSERT_TRUE(window.exists("artifact-new-slides"));
    EXPECT_TRUE(window.exists("slides-picture"));
    EXPECT_EQ(window.tooltip_of("artifact-new-slides"), "New slides: a deck made and changed beside a chat");
    // The long description is wrapped: a line break replaces the space after "an". The kind's
    // title "Whiteboard" is written small after "New".
    EXPECT_EQ(window.tooltip_of("artifact-new-whiteboard"),
              "New whiteboard: notes, shapes and arrows on an\nendless board, beside a chat");
    EXPECT_FALSE(window.exists("artifacts-count"));
    EXPECT_NE(window.text("artifacts").find("No artifacts yet"), std::string::npos);
}

TEST_F(ArtifactsViewTest, CardsOpenByKindOrInTheBrowserAndReportWhatFailed) {
    host_with_slides();
    const Artifact page = publish("Planner", artifacts::Source{.project = 7, .workspace = "Shop", .path = {}});
    const Artifact deck = made("slides", "Launch");
    const auto view = ArtifactsView::create(entity, app);
    gui::testing::TestWindow window(app, view, {900, 600});
    window.draw();
    EXPECT_EQ(window.text("artifacts-count"), "2 artifacts");
    EXPECT_FALSE(window.exists("artifacts-search-input"));
    // The text of an element is its parts joined with nothing between them: the title "Planner",
    // then the line "just now · Shop". A deck names its kind where a page names its project.
    EXPECT_EQ(window.text("artifact-name-" + page.manifest.id), "Plannerjust now · Shop");
    EXPECT_EQ(window.text("artifact-name-" + deck.manifest.id), "LaunchSlides · just now");
    EXPECT_EQ(window.tooltip_of("artifact-more-" + deck.manifest.id), "More for Launch");

    // The kind's function is called during the click itself, so the record can be read without
    // letting the app run.
    window.click("artifact-" + deck.manifest.id);
    EXPECT_EQ(opened, std::vector<std::string>{deck.manifest.id});

    // A page has no kind to open it, so it goes to the browser by way of the server.
    window.click("artifact-name-" + page.manifest.id);
    app.run_until_idle();
    ASSERT_EQ(services.desktop->opened.size(), 1u);
    // The fixture asks for port 0, which lets the system choose a free one, so the expected
    // address is put together from the port really served.
    const auto port = servers->served_port(page.manifest.id);
    ASSERT_TRUE(port);
    EXPECT_EQ(services.desktop->opened[0].toString().toStdString(), fmt::format("http://127.0.0.1:{}/", *port));

    // The desktop now refuses, and the failure has to reach the user as a notification holding the
    // cause.
    services.desktop->fail_open = true;
    window.click("artifact-" + page.manifest.id);
    app.run_until_idle();
    window.draw();
    EXPECT_EQ(window.window().notification_count(), 1u);
    EXPECT_EQ(window.text("artifact-failure"), "The artifact could not be opened: Opening URLs fails in this test.");

    // Shared, the line under the title tells so, and counts the guests.
    auto shared = app.block_on(entity.update(
        app, [&](Artifacts& a, Artifacts::Cx& cx) { return a.share(page.manifest.id, true, false, cx); }));
    // The causes are read only if the wait gave an outcome at all; an empty one has no error to
    // ask.
    ASSERT_TRUE(shared && *shared) << (shared ? shared->error().with_causes() : "");
    window.draw();
    EXPECT_EQ(window.text("artifact-shared-" + page.manifest.id), "Shared on your network");
    {
        // Puts a guest into the room by hand, under the room's lock because the server's threads
        // use the same contents. The block releases the lock before the window is drawn and the
        // guests are counted.
        auto server = servers->find_room(page.manifest.id);
        std::lock_guard lock(server->room.lock);
        server->room.contents.members[1] = artifacts::RoomMember{
            .who = "ann", .name = "Ann", .host = false, .outbox = std::make_shared<artifacts::Outbox>(), .guest = true};
    }
    // Writing to the room directly tells the view nothing, so it is notified by hand to draw the
    // new count.
    view.update(app, [](ArtifactsView&, ArtifactsView::Cx& cx) { cx.notify(); });
    window.draw();
    EXPECT_EQ(window.text("artifact-shared-" + page.manifest.id), "Shared · 1 here");
    EXPECT_EQ(window.text("artifact-name-" + deck.manifest.id), "LaunchSlides · just now");

    window.click("artifacts-folder");
    EXPECT_EQ(services.desktop->revealed, std::vector<QString>{QString::fromStdString(library.string())});

    // From here on the scene is prepared for the screenshots: one card with a picture, one with a
    // title that does not fit, and no failure notice over them.
    save_thumbnail(page.manifest.id);
    publish("A page whose title is much too long for its card");
    window.window().dismiss_notification("artifact-failure");
    screenshots(window, "cards");
}

TEST_F(ArtifactsViewTest, TheMenuFollowsTheKindTheSourceAndTheEarlierVersions) {
    host_with_slides();
    // The source names no workspace, so the "Shop" in the menu has to come from the host's lookup
    // of project 7.
    const Artifact page = publish("Planner", artifacts::Source{.project = 7, .workspace = "", .path = {}});
    const Artifact deck = made("slides", "Launch");
    const auto view = ArtifactsView::create(entity, app);
    gui::testing::TestWindow window(app, view, {900, 600});
    window.draw();
    // The deck has an "Open" because its kind has an open function, and no entry for a chat
    // because it has no source.
    EXPECT_EQ(menu_of(view, window, deck),
              (std::vector<std::string>{"Open", "Open in the browser", "Copy its address", "Share on your network…",
                                        "Show in Files", "-", "Rename…", "-", "Delete…"}));
    EXPECT_EQ(menu_of(view, window, page),
              (std::vector<std::string>{"Open in the browser", "Open beside the chat in Shop", "Copy its address",
                                        "Share on your network…", "Show in Files", "-", "Rename…", "-", "Delete…"}));
    // Publishing again under the same id leaves an earlier version, which adds "Go back to". Its
    // source is now project 9, which the host does not know, so the entry for the chat goes away.
    const Artifact again =
        publish("Planner", artifacts::Source{.project = 9, .workspace = "", .path = {}}, page.manifest.id);
    // Looked up afresh, since page still describes the artifact before the second publish. The
    // pointer leads into the hub's list and is used before anything changes that list.
    const Artifact* current = entity.read(app).find(page.manifest.id);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(menu_of(view, window, *current),
              (std::vector<std::string>{"Open in the browser", "Copy its address", "Share on your network…",
                                        "Show in Files", "-", "Rename…", "Go back to", "-", "Delete…"}));
    (void)again;
}

// A title an agent wrote into the deck's files draws as it reads: what
// would draw as nothing is written out on the card and in the question.
TEST_F(ArtifactsViewTest, ATitleThatHidesACharacterIsShownWrittenOut) {
    host_with_slides();
    // U+202E turns the direction of the text after it and has no shape of its own, so drawn as it
    // is it would reorder the title unseen.
    const Artifact deck = made("slides", "Launch\u202e tnemyap");
    const auto view = ArtifactsView::create(entity, app);
    gui::testing::TestWindow window(app, view, {900, 600});
    window.draw();
    // Searched for and not compared whole, because the same element also holds the kind and the
    // time.
    EXPECT_NE(window.text("artifact-name-" + deck.manifest.id).find("Launch\u27e8U+202E\u27e9 tnemyap"),
              std::string::npos)
        << window.text("artifact-name-" + deck.manifest.id);
    view.update(app,
                [&](ArtifactsView& v, ArtifactsView::Cx& cx) { v.ask_delete(deck.manifest.id, window.window(), cx); });
    window.draw();
    EXPECT_NE(window.text("delete-artifact").find("\u27e8U+202E\u27e9"), std::string::npos);
}

TEST_F(ArtifactsViewTest, RenameRefusesAnEmptyNameAndDeleteGoesToTheTrash) {
    host_with_slides();
    const Artifact page = publish("Planner");
    const auto view = ArtifactsView::create(entity, app);
    gui::testing::TestWindow window(app, view, {900, 600});
    window.draw();
    view.update(app,
                [&](ArtifactsView& v, ArtifactsView::Cx& cx) { v.ask_rename(page.manifest.id, window.window(), cx); });
    window.draw();
    ASSERT_TRUE(window.exists("dialog-field-input"));
    screenshots(window, "rename");
    // Selects the old title, so that typing replaces it. Three blanks trim to an empty name, which
    // is refused.
    window.press("secondary-a");
    window.type("   ");
    window.click("dialog-confirm");
    window.draw();
    EXPECT_EQ(window.window().dialog_count(), 1u) << "an empty name keeps the dialog open";
    // Brings the focus back from the button to the field. Blanks may still stand around the caret,
    // but trimming leaves "Shop list" wherever it lands.
    window.click("dialog-field-input");
    window.type("  Shop list ");
    window.click("dialog-confirm");
    app.run_until_idle();
    window.draw();
    EXPECT_EQ(window.window().dialog_count(), 0u);
    ASSERT_EQ(entity.read(app).list().size(), 1u);
    EXPECT_EQ(entity.read(app).list()[0].manifest.title, "Shop list");

    // Read before the delete, as the list no longer holds the artifact afterwards.
    const fs::path folder = entity.read(app).list()[0].folder;
    view.update(app,
                [&](ArtifactsView& v, ArtifactsView::Cx& cx) { v.ask_delete(page.manifest.id, window.window(), cx); });
    window.draw();
    EXPECT_EQ(window.text("delete-artifact-confirm"), "Move to Trash");
    window.click("delete-artifact-confirm");
    app.run_until_idle();
    window.draw();
    EXPECT_TRUE(entity.read(app).list().empty());
    EXPECT_FALSE(fs::exists(folder));
    // Finding artifact.json under the folder's old name shows that the folder was moved whole and
    // not erased.
    EXPECT_TRUE(fs::exists(work.path() / "data/Trash/files" / folder.filename() / "artifact.json"));
}

// Two artifacts bring no search box in the test of the cards; nine do.
TEST_F(ArtifactsViewTest, NineArtifactsBringTheSearchBoxAndItsFilterStays) {
    for (int i = 0; i < 9; ++i) publish("Page " + std::to_string(i));
    const auto view = ArtifactsView::create(entity, app);
    gui::testing::TestWindow window(app, view, {900, 600});
    window.draw();
    ASSERT_TRUE(window.exists("artifacts-search-input"));
    window.click("artifacts-search-input");
    window.type("zzz");
    window.draw();
    // The count is that of the library, not of the matches: it stays at 9 although "zzz" finds
    // nothing.
    EXPECT_EQ(window.text("artifacts-count"), "9 artifacts");
    EXPECT_NE(window.text("artifacts-list").find("No artifact has that in its name."), std::string::npos);
}

}  // namespace
}  // namespace artifact_views
