// The deck views in the engine the program ships, offscreen, against the
// real artifact server: a drawing view measures, checks, pictures and
// prints a deck; deck.look and the thumbnails draw through it.

#include <gtest/gtest.h>

#include <fstream>

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWebEngineView>

#include "artifact_server/server.h"
#include "artifacts/hub.h"
#include "artifacts/library.h"
#include "base/base64.h"
#include "control/registry.h"
#include "files/disk_watch.h"
#include "gui/testing/fake_services.h"
#include "runtime/test_app.h"
#include "slides/deck_record.h"
#include "slides_views/deck_methods.h"
#include "slides_views/decks.h"
#include "test_support/temp_dir.h"
#include "webview/testing/engine_run.h"

namespace slides_views {
namespace {
namespace fs = std::filesystem;
using artifacts::Artifact;

// Only a bound on a hang: the fake clock stands still, so the render page's
// own limit never ends a job here, and a busy machine may take a minute to
// draw and print.
template <class Done>
bool turn_until(runtime::TestApp& app, Done&& done, int seconds = 180) {
    return webview::testing::turn_until(app, std::forward<Done>(done), seconds);
}

struct Blank {
    gui::Element render(gui::Window&, runtime::Context<Blank>&) { return gui::div().size_full(); }
};

// 300 times 18 characters, 5400 in all. Set at 120 px this can't fit on a slide 1080 px high, so
// the check is certain to have something to report.
const std::string overflowing = [] {
    std::string words;
    for (int i = 0; i < 300; ++i) words += "overflowing words ";
    return words;
}();

// Wires the program's parts together for each test: artifact servers, hub, deck kind, Decks and
// one shown window, then makes the deck. Members go in reverse order, so the window, the kind and
// the servers end before the app, and the temporary folder is removed last.
class DeckEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        services.install(app);
        artifacts::ServerSettings settings;
        settings.ports = {0, 0};
        servers = std::make_shared<artifacts::Servers>(settings);
        artifacts::Hub::init(work.path() / "library", app, servers);
        app.run_until_idle();
        auto entity = artifacts::Hub::artifacts_entity(app);
        ASSERT_TRUE(entity);
        auto [sender, receiver] = runtime::unbounded_channel<slides::DeckNotice>();
        slides::DeckKindOptions options;
        options.disk = disk;
        options.notices = std::move(sender);
        // Weak, so that the callback stored in the deck kind doesn't keep the servers alive after
        // the fixture lets them go.
        std::weak_ptr<artifacts::Servers> weak = servers;
        options.rooms = [weak](const std::string& id) -> std::shared_ptr<artifacts::Room> {
            auto held = weak.lock();
            auto server = held ? held->find_room(id) : nullptr;
            // The returned pointer aims at the room but shares ownership of its server, so the
            // server can't vanish while a caller holds the room. Null when the servers are gone or
            // none has a room for this id.
            return server ? std::shared_ptr<artifacts::Room>(server, &server->room) : nullptr;
        };
        kind = std::make_shared<slides::DeckKind>(std::move(options));
        artifacts::register_kind(*entity->read(app).handles().kinds, "slides", kind);
        Decks::init(app, kind, std::move(receiver), {});
        window =
            std::make_unique<gui::Window>(app, gui::AnyView(app.new_entity<Blank>()),
                                          gui::WindowOptions{.title = "Decks", .size = {1000, 700}, .centered = false});
        window->show();
        window->draw_frame();
        // The hub asks this callback for the windows it may draw in, so without it no drawing view
        // could be made. It reads the member at each call.
        decks().update(app, [this](Decks& d) {
            d.use_windows([this](runtime::App&) { return std::vector<gui::Window*>{window.get()}; });
        });
        // Comes last, because making a deck needs the hub, the registered kind and Decks in place.
        deck = make_deck();
    }
    // Pending work ends while the window still exists; the second run lets the app finish what
    // closing the window released. Both happen before the members are destroyed.
    void TearDown() override {
        app.run_until_idle();
        window.reset();
        app.run_until_idle();
    }

    runtime::Entity<Decks> decks() { return *Decks::global(app); }
    template <class T>
    base::Result<T> finish(runtime::Task<base::Result<T>> task) {
        // Turns the event loops until the task ends instead of blocking on it, since the engine
        // delivers its answers through Qt's loop. A hang becomes an ordinary error after the time
        // limit.
        if (!turn_until(app, [&] { return !task.is_pending(); })) return base::fail("the job did not end in time");
        auto value = task.take();
        if (!value) return base::fail("the job did not end");
        return std::move(*value);
    }
    // Three slides: a red one, a skipped one, one whose text runs off it.
    Artifact make_deck() {
        auto made = finish(
            decks().update(app, [&](Decks& d, Decks::Cx& cx) { return d.create("Talk", "paper", std::nullopt, cx); }));
        EXPECT_TRUE(made) << made.error().with_causes();
        const fs::path site = artifacts::site_folder(*made);
        fs::create_directories(site / "slides");
        // Each file is written through a temporary stream, which is closed at the end of its
        // statement, so the bytes are on disk before the live deck is opened below.
        std::ofstream(site / "slides/red.html")
            << "<section class=\"slide\" style=\"background:#ff0000\"><h2>Red title</h2></section>";
        std::ofstream(site / "slides/hidden.html") << "<section class=\"slide\"><h2>Hidden title</h2></section>";
        std::ofstream(site / "slides/long.html")
            << "<section class=\"slide\"><h2>Long title</h2><p style=\"font-size:120px\">" << overflowing
            << "</p></section>";
        // Starts from the record that creating the deck wrote, so its title and transition stay
        // and only slides are added.
        slides::Deck record = *slides::parse_deck(read_text(site / "deck.json"));
        for (const char* file : {"slides/red.html", "slides/hidden.html", "slides/long.html"}) {
            slides::SlideRef slide;
            slide.file = file;
            // Compares the characters; two plain char pointers would compare addresses.
            slide.skip = std::string_view(file) == "slides/hidden.html";
            record.slides.push_back(std::move(slide));
        }
        std::ofstream(site / "deck.json") << slides::write_deck_json(record);
        // Opened only after the slides and the record are written. It also stays with the kind,
        // which is what lets the thumbnail test find it by id.
        auto live = kind->live_deck(made->manifest.id, made->folder);
        (void)slides::refresh_deck_files(*live);
        return *made;
    }
    static std::string read_text(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Gives the hub's own view of the deck and the window it is drawn in. The hub keeps the view,
    // so calling this again for the same deck doesn't load a new page.
    DrawingTarget drawing() {
        auto target = finish(Decks::drawing_view(decks(), deck.manifest.id, app));
        EXPECT_TRUE(target) << target.error().with_causes();
        return *target;
    }

    qm_test::TempDir work;
    runtime::TestApp app;
    gui::testing::FakeServices services;
    std::shared_ptr<files::DiskWatch> disk = files::DiskWatch::start().value();
    std::shared_ptr<artifacts::Servers> servers;
    std::shared_ptr<slides::DeckKind> kind;
    std::unique_ptr<gui::Window> window;
    Artifact deck;
};

// Returns what the program printed. One that fails to start or runs longer than 30 seconds gives
// an empty string, which then fails the searches in the caller. The exit code isn't looked at.
std::string run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) return {};
    return process.readAllStandardOutput().toStdString();
}

// All four jobs run one after another on the same view, so each also shows that the page is still
// usable after the one before.
TEST_F(DeckEngineTest, a_drawing_view_measures_checks_pictures_and_prints_the_deck) {
    const DrawingTarget target = drawing();
    ASSERT_TRUE(target.view);

    auto measured = finish(draw_with<base::Json>(
        target, app, [](DeckView& v, gui::Window& w, DeckView::Cx& cx) { return v.measure(w, cx); }));
    ASSERT_TRUE(measured) << measured.error().with_causes();
    const base::Json* measured_slides = base::json_array(*measured, "slides");
    ASSERT_TRUE(measured_slides) << measured->dump();
    EXPECT_FALSE(measured_slides->empty());

    auto report = finish(draw_with<base::Json>(
        target, app, [](DeckView& v, gui::Window& w, DeckView::Cx& cx) { return v.check(w, cx); }));
    ASSERT_TRUE(report) << report.error().with_causes();
    // Number of issues by slide file. A slide reported without an issues array counts as 0.
    std::map<std::string, std::size_t> issues;
    if (const base::Json* slides = base::json_array(*report, "slides"))
        for (const base::Json& slide : *slides)
            issues[base::json_string(slide, "file").value_or("")] =
                base::json_array(slide, "issues") ? base::json_array(slide, "issues")->size() : 0;
    EXPECT_EQ(issues["slides/red.html"], 0u) << report->dump();
    EXPECT_GT(issues["slides/long.html"], 0u) << report->dump();

    auto picture = finish(draw_with<QByteArray>(target, app, [](DeckView& v, gui::Window& w, DeckView::Cx& cx) {
        return v.show_picture("slides/red.html", w, cx);
    }));
    ASSERT_TRUE(picture) << picture.error().with_causes();
    const QImage image = QImage::fromData(*picture, "PNG");
    // Also catches a picture that can't be decoded, because a null image has no size.
    EXPECT_EQ(image.size(), QSize(1920, 1080));
    // The middle of a 1920 by 1080 picture. The bounds are loose, so a small shift in colour while
    // drawing doesn't fail the test.
    const QColor centre = image.pixelColor(960, 540);
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 60);

    auto pdf = finish(draw_with<QByteArray>(target, app, [](DeckView& v, gui::Window& w, DeckView::Cx& cx) {
        return v.print_pdf({"slides/red.html", "slides/long.html"}, w, cx);
    }));
    ASSERT_TRUE(pdf) << pdf.error().with_causes();
    // The checks on the finished PDF need outside tools. Without them the test is reported as
    // skipped, but only after the checks above have run.
    if (QStandardPaths::findExecutable("pdfinfo").isEmpty() || QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "pdfinfo and pdftotext (poppler-utils) are not installed";
    const fs::path file = work.path() / "deck.pdf";
    std::ofstream(file, std::ios::binary).write(pdf->constData(), pdf->size());
    const std::string info = run("pdfinfo", {QString::fromStdString(file.string())});
    // One page for each of the two files asked for.
    EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
    // A CSS pixel is 1/96 inch and a point 1/72 inch, so 1920 px become 1440 pt and 1080 px become
    // 810 pt: each page is exactly one slide.
    EXPECT_NE(info.find("Page size:       1440 x 810 pts"), std::string::npos) << info;
    const std::string text = run("pdftotext", {QString::fromStdString(file.string()), "-"});
    EXPECT_NE(text.find("Red title"), std::string::npos) << text;
    EXPECT_NE(text.find("Long title"), std::string::npos) << text;
    // The hidden slide wasn't in the list given to print_pdf, so its words must not turn up.
    EXPECT_EQ(text.find("Hidden title"), std::string::npos) << text;
}

TEST_F(DeckEngineTest, a_view_let_go_while_it_measures_ends_the_call) {
    // Borrows only the address. The hub holds on to its own view, so this test makes a second one
    // that it alone owns and can really let go.
    const std::string address = drawing().view.read(app).address;
    auto view =
        app.new_entity<DeckView>([&](DeckView::Cx& cx) { return DeckView::make(deck.manifest.id, address, "h", cx); });
    // Started but not waited for, so the job is still under way when the last handle to its view
    // is dropped.
    auto measuring = view.update(app, [&](DeckView& v, DeckView::Cx& cx) { return v.measure(*window, cx); });
    view = {};
    auto ended = finish(std::move(measuring));
    ASSERT_FALSE(ended);
    // The message tells the two endings apart: a call left hanging would come back from finish
    // with the time limit's words instead.
    EXPECT_EQ(ended.error().message(), page_went_away);
}

TEST_F(DeckEngineTest, deck_look_names_what_does_not_fit_and_pictures_the_slides_asked_for) {
    // deck.look is given a project id, so the deck has to belong to project 7 first.
    ASSERT_TRUE(finish(
        artifacts::Hub::artifacts_entity(app)->update(app, [&](artifacts::Artifacts& a, artifacts::Artifacts::Cx& cx) {
            return a.set_source(deck.manifest.id, artifacts::Source{7, {}, {}}, cx);
        })));
    auto answer = finish(control::call_method("deck.look", {{"project_id", 7}, {"render", "all"}}, app).reply);
    ASSERT_TRUE(answer) << answer.error().with_causes();
    const std::string text = (*answer)["text"].get<std::string>();
    // The skipped slide keeps its place in the count, so the long one is number 3. The title comes
    // from the slide's heading.
    const std::size_t long_slide = text.find("3. slides/long.html — “Long title”");
    ASSERT_NE(long_slide, std::string::npos) << text;
    // Searches from the long slide's line onward, so a mark on an earlier slide can't satisfy it.
    EXPECT_NE(text.find("   ! ", long_slide), std::string::npos) << text;
    EXPECT_NE(text.find("to fix (marked !), then look again."), std::string::npos) << text;
    const base::Json& images = (*answer)["images"];
    // "all" includes the skipped slide: three slides, three pictures.
    ASSERT_EQ(images.size(), 3u) << text;
    for (const base::Json& each : images) {
        EXPECT_EQ(each["mimeType"], "image/png");
        const auto png = base::base64_decode(each["data"].get<std::string>());
        ASSERT_TRUE(png);
        // Smaller than the 1920 by 1080 of a single picture, but with the same proportions.
        EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(*png), "PNG").size(), QSize(1280, 720));
    }
}

TEST_F(DeckEngineTest, a_changed_deck_gets_its_cover_as_its_thumbnail) {
    auto live = kind->find_live(deck.manifest.id);
    ASSERT_TRUE(live);
    // Each round changes the slide's text, announces it and then moves the clock by 100 ms, so the
    // loop ends 100 ms after the last change.
    for (int n = 0; n < 10; ++n) {
        auto written = live->apply({{"slides/red.html", "<section class=\"slide\" style=\"background:#ff0000\"><h2>" +
                                                            std::to_string(n) + "</h2></section>"}},
                                   {}, "Text edited");
        ASSERT_TRUE(written);
        kind->announce_deck_change(deck.manifest.id, *written, "page");
        app.run_until_idle();
        app.advance_clock(std::chrono::milliseconds(100));
    }
    const fs::path thumbnail = deck.folder / artifacts::thumbnail_file;
    // Brings the clock to 2900 ms after the last change, just short of the three seconds.
    app.advance_clock(std::chrono::milliseconds(2800));
    // The condition is never met, so this simply turns the loops for one real second. A thumbnail
    // started too early would have time to reach the disk.
    turn_until(
        app, [] { return false; }, 1);
    EXPECT_FALSE(fs::exists(thumbnail)) << "not before three quiet seconds";
    // Now 3100 ms after the last change. The clock only starts the job; drawing it takes real
    // time, hence the wait for the file below.
    app.advance_clock(std::chrono::milliseconds(200));
    ASSERT_TRUE(turn_until(app, [&] { return fs::exists(thumbnail); }));
    const QImage image(QString::fromStdString(thumbnail.string()));
    ASSERT_FALSE(image.isNull());
    // The cover is the deck's first slide, the red one.
    EXPECT_GT(image.pixelColor(image.width() / 2, image.height() / 2).red(), 200);
    // The whole slide, packed.
    EXPECT_EQ(image.size(), QSize(640, 360));
    // Uncompressed, 640 by 360 pixels at four bytes each would take 921,600 bytes, so the limit
    // holds only for a packed file.
    EXPECT_LT(fs::file_size(thumbnail), 150'000u);
}

TEST_F(DeckEngineTest, a_windows_page_opens_with_app_set_and_keeps_its_plain_address) {
    // The hub's drawing view supplies the address without any query, which is the form the new
    // view must keep.
    const std::string address = drawing().view.read(app).address;
    auto view = app.new_entity<DeckView>(
        [&](DeckView::Cx& cx) { return DeckView::open_app_page("board", deck.manifest.id, address, *window, cx); });
    const DeckView& opened = view.read(app);
    ASSERT_TRUE(opened.web) << opened.web_view_error.value_or("");
    EXPECT_EQ(opened.address, address);
    EXPECT_EQ(opened.word, "board");
    EXPECT_EQ(opened.render_calls->key(), "w");
    auto* shown = static_cast<QWebEngineView*>(opened.web.read(app).widget());
    // The page's address is set some time after the view is made. If it never comes, the
    // comparison below fails on an empty one.
    turn_until(app, [&] { return !shown->url().isEmpty(); });
    // The query is only in what the engine loads; the view's own address, checked above, stays
    // without it.
    EXPECT_EQ(shown->url().toString().toStdString(), address + "?app=1");
    // Nothing is checked afterwards; the call only has to work on a page that is open.
    opened.focus_page(app);
}

}  // namespace
}  // namespace slides_views

int main(int argc, char** argv) {
    // The tests bring their own main because the web engine must be prepared before the
    // application object exists. The runner does that first and then calls back to start the
    // tests.
    return webview::testing::run_with_web_engine(argc, argv, [](int count, char** values) {
        ::testing::InitGoogleTest(&count, values);
        return RUN_ALL_TESTS();
    });
}
