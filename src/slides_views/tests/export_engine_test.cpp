// The page-drawn exports in the engine the program ships, offscreen: a deck
// served by the real artifact server, drawn by a deck view's render page
// in a window of the test's own, and exported as a PDF, a picture of one
// slide and a PowerPoint file.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "artifact_server/kinds.h"
#include "artifact_server/server.h"
#include "artifacts/hub.h"
#include "control/registry.h"
#include "files/disk_watch.h"
#include "gui/testing/fake_services.h"
#include "runtime/test_app.h"
#include "slides/deck_record.h"
#include "slides/import/import_pptx.h"
#include "slides/live_deck.h"
#include "slides_views/deck_methods.h"
#include "slides_views/export_deck.h"
#include "test_support/temp_dir.h"
#include "webview/webview.h"

namespace slides_views {
namespace {
namespace fs = std::filesystem;
using artifacts::Artifact;

constexpr std::int64_t workspace = 7;

void write_bytes(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        if (::pclose(pipe) != 0) return {};
    }
    return out;
}

struct Blank {
    gui::Element render(gui::Window&, runtime::Context<Blank>&) { return gui::div().size_full(); }
};

class ExportEngine : public ::testing::Test {
protected:
    void SetUp() override {
        services.install(app);
        artifacts::ServerSettings settings;
        settings.ports = {0, 0};
        auto servers = std::make_shared<artifacts::Servers>(settings);
        artifacts::Hub::init(work.path() / "library", app, servers);
        artifacts::HubHost host;
        host.project = [this](std::int64_t id, runtime::App&) -> std::optional<artifacts::HubHost::Project> {
            if (id != workspace) return std::nullopt;
            return artifacts::HubHost::Project{"Site", {work.path() / "project"}};
        };
        artifacts::Hub::set_host(std::move(host), app);
        app.run_until_idle();
        auto [sender, receiver] = runtime::unbounded_channel<slides::DeckNotice>();
        slides::DeckKindOptions options;
        options.disk = disk;
        options.notices = sender;
        std::weak_ptr<artifacts::Servers> weak = servers;
        options.rooms = [weak](const std::string& id) -> std::shared_ptr<artifacts::Room> {
            auto held = weak.lock();
            auto server = held ? held->find_room(id) : nullptr;
            return server ? std::shared_ptr<artifacts::Room>(server, &server->room) : nullptr;
        };
        auto kind = std::make_shared<slides::DeckKind>(std::move(options));
        artifacts::register_kind(*artifacts::Hub::artifacts_entity(app)->read(app).handles().kinds, "slides", kind);
        Decks::init(app, kind, std::move(receiver), {});
        root = app.new_entity<Blank>();
        window = std::make_unique<gui::Window>(
            app, gui::AnyView(root), gui::WindowOptions{.title = "Test", .size = {800, 600}, .centered = false});
        window->show();
        window->draw_frame();
        // The seam the hub's drawing views fill in the program: a view of
        // the deck drawn in this window.
        set_export_drawer(app, [this](const std::string& id, runtime::App& app) -> DeckView::Job<ExportDrawing> {
            auto entity = artifacts::Hub::artifacts_entity(app);
            auto serving = entity->update(
                app, [&](artifacts::Artifacts& a, artifacts::Artifacts::Cx& acx) { return a.serve(id, acx); });
            return app.spawn(
                [serving = std::move(serving), id, this](runtime::App& app) mutable -> DeckView::Job<ExportDrawing> {
                    auto held = std::move(serving);
                    base::Result<std::string> address = co_await std::move(held);
                    if (!address) co_return base::fail(std::move(address.error()));
                    if (!view)
                        view = app.new_entity<DeckView>(
                            [&](DeckView::Cx& cx) { return DeckView::make(id, *address, "h", cx); });
                    co_return ExportDrawing{view, window->weak_handle()};
                });
        });

        auto made = app.block_on(
            control::call_method("deck.create", {{"project_id", workspace}, {"title", "Plan"}}, app).reply);
        ASSERT_TRUE(made && *made);
        deck = *artifacts::Hub::artifacts_entity(app)->read(app).find((**made)["id"].get<std::string>());
        const fs::path site = artifacts::site_folder(deck);
        write_bytes(site / "deck.json",
                    R"({"title": "Plan", "slides": [{"file": "slides/one.html", "notes": "Open warmly"},)"
                    R"({"file": "slides/skipped.html", "skip": true}, {"file": "slides/three.html"}]})");
        write_bytes(site / "slides/one.html",
                    "<section class=\"slide\"><h1>Opening words</h1><ul><li>First point</li><li>Second point</li></ul>"
                    "</section>\n");
        write_bytes(site / "slides/skipped.html", "<section class=\"slide\"><h1>Never shown</h1></section>\n");
        write_bytes(
            site / "slides/three.html",
            "<section class=\"slide\"><h2>Numbers</h2><table><tr><th>Region</th><th>Sales</th></tr><tr><td>"
            "North</td><td>12</td></tr></table><figure data-chart='{\"type\":\"bar\",\"labels\":[\"Q1\",\"Q2\"],"
            "\"series\":[{\"name\":\"Sales\",\"values\":[3,5]}]}' style=\"position:absolute;left:1000px;top:300px;"
            "width:700px;height:500px;margin:0\"></figure></section>\n");
    }
    void TearDown() override {
        view = {};
        app.run_until_idle();
        window.reset();
        app.run_until_idle();
    }
    template <class Done>
    bool turn_until(Done&& done, int seconds = 60) {
        QDeadlineTimer bound(std::chrono::seconds{seconds});
        while (!done() && !bound.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            app.run_until_idle();
            QThread::msleep(2);
        }
        return done();
    }
    base::Result<fs::path> exported(slides::ExportFormat format, std::optional<std::string> slide = std::nullopt) {
        auto saving = export_deck(deck.manifest.id, format, std::move(slide), app);
        if (!saving) return base::fail(std::move(saving.error()));
        if (!turn_until([&] { return !saving->is_pending(); })) return base::fail("the export did not end");
        auto value = saving->take();
        return value ? std::move(*value) : base::Result<fs::path>(base::fail("the export gave nothing"));
    }

    qm_test::TempDir work;
    runtime::TestApp app;
    gui::testing::FakeServices services;
    std::shared_ptr<files::DiskWatch> disk = files::DiskWatch::start().value();
    runtime::Entity<Blank> root;
    std::unique_ptr<gui::Window> window;
    runtime::Entity<DeckView> view;
    Artifact deck;
};

TEST_F(ExportEngine, a_pdf_has_a_page_for_each_shown_slide) {
    auto path = exported(slides::ExportFormat::Pdf);
    ASSERT_TRUE(path) << path.error().with_causes();
    EXPECT_EQ(path->filename(), "Plan.pdf");
    if (std::system("command -v pdfinfo >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pdfinfo is not installed (poppler-utils)";
    const std::string info = run("pdfinfo '" + path->string() + "'");
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +2\n"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("Page size: +1440 x 810 pts"))) << info;
    const std::string text = run("pdftotext '" + path->string() + "' -");
    EXPECT_NE(text.find("Opening words"), std::string::npos) << text;
    EXPECT_NE(text.find("Numbers"), std::string::npos) << text;
    EXPECT_EQ(text.find("Never shown"), std::string::npos);
}

TEST_F(ExportEngine, a_picture_is_named_after_its_slide_number) {
    auto path = exported(slides::ExportFormat::Png, "slides/three.html");
    ASSERT_TRUE(path) << path.error().with_causes();
    EXPECT_EQ(path->filename(), "Plan - slide 3.png");
    std::ifstream in(*path, std::ios::binary);
    std::string head(8, '\0');
    in.read(head.data(), 8);
    EXPECT_EQ(head, "\x89PNG\r\n\x1a\n");
}

TEST_F(ExportEngine, a_powerpoint_file_reads_back_with_its_slides_and_words) {
    auto path = exported(slides::ExportFormat::Pptx);
    ASSERT_TRUE(path) << path.error().with_causes();
    EXPECT_EQ(path->filename(), "Plan.pptx");
    auto basic = exported(slides::ExportFormat::PptxBasic);
    ASSERT_TRUE(basic) << basic.error().with_causes();
    EXPECT_EQ(basic->filename(), "Plan (basic fonts).pptx");
    auto again = exported(slides::ExportFormat::Pptx);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->filename(), "Plan 2.pptx");
    std::ifstream a(*path, std::ios::binary), b(*again, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}))
        << "two exports of one deck give the same bytes";

    const fs::path other = work.path() / "again/site";
    write_bytes(other / "deck.json", R"({"slides": []})");
    auto read_back = slides::LiveDeck::load("again", other);
    auto report = slides::import_pptx(*path, *read_back, false);
    ASSERT_TRUE(report) << report.error().with_causes();
    slides::refresh_deck_files(*read_back);
    const slides::Deck record = slides::read_deck_json(*read_back);
    ASSERT_EQ(record.slides.size(), 2u);
    std::string html;
    for (const slides::SlideRef& s : record.slides) html += *read_back->file(s.file);
    for (const char* words : {"Opening words", "First point", "Numbers", "North", "12", "data-chart"})
        EXPECT_NE(html.find(words), std::string::npos) << words << "\n" << html;
    EXPECT_EQ(record.slides[0].notes, "Open warmly");
}

}  // namespace
}  // namespace slides_views

int main(int argc, char** argv) {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").isEmpty()) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    webview::prepare_web_engine();
    QApplication application(argc, argv);
    QTemporaryDir data;
    webview::set_data_folder(data.path().toStdString());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
