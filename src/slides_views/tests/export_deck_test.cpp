// "deck.export" as an agent calls it, through the tool server and the
// control pipe, on a real library; the page-drawn formats through the
// drawing seam.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>

#include "artifacts/hub.h"
#include "control/registry.h"
#include "control/server.h"
#include "files/disk_watch.h"
#include "mcp/session.h"
#include "platform/root.h"
#include "runtime/test_app.h"
#include "slides/import/import_pptx.h"
#include "slides_views/deck_methods.h"
#include "slides_views/export_deck.h"
#include "test_support/temp_dir.h"

namespace slides_views {
namespace {
namespace fs = std::filesystem;
using artifacts::Artifact;
using base::Json;

// The hub's host answers for this id alone, so the session and the direct `call_method` must both
// send it.
constexpr std::int64_t workspace = 7;

// Makes the parent folders first, since an output stream creates none. The stream is a temporary
// that closes at the end of its statement, so the bytes are on disk when this returns.
void write_bytes(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs the control server on the test's own app and talks to it through an `McpSession`, so a call
// takes the path of an agent's call. SetUp goes from the inside out: held folder, hub and its
// host, deck kind, control server, then the session that names the server's pipe.
class ExportDeckTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(project);
        // The workspace's folder is held, as the workspace model holds it.
        ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(project)));
        artifacts::Hub::init(work.path() / "library", app);
        artifacts::HubHost host;
        // Any other id gets no project, which is how the host says that a workspace is unknown.
        host.project = [this](std::int64_t id, runtime::App&) -> std::optional<artifacts::HubHost::Project> {
            if (id != workspace) return std::nullopt;
            return artifacts::HubHost::Project{"Site", {project}};
        };
        artifacts::Hub::set_host(std::move(host), app);
        app.run_until_idle();
        // The two ends of one channel: the deck kind sends its notices, and `Decks` receives them.
        auto [sender, receiver] = runtime::unbounded_channel<slides::DeckNotice>();
        slides::DeckKindOptions options;
        options.disk = disk;
        options.notices = sender;
        kind = std::make_shared<slides::DeckKind>(std::move(options));
        Decks::init(app, kind, std::move(receiver), [](const fs::path& file, slides::LiveDeck& deck, bool look) {
            return slides::import_pptx(file, deck, look);
        });
        auto started = control::start_control_server(work.path() / "control.pipe", app, work.path());
        ASSERT_TRUE(started) << started.error().with_causes();
        mcp::McpOptions mcp_options;
        mcp_options.workspace_id = workspace;
        mcp_options.control_endpoint = work.path() / "control.pipe";
        mcp_options.project_folder = project;
        session.emplace(mcp_options);
    }
    // The tool's answer text, "error: ..." when it failed.
    std::string tool(std::string_view name, Json arguments) {
        Json params = Json::object();
        params["name"] = name;
        params["arguments"] = std::move(arguments);
        // The call waits for an answer that this thread's app has to produce, so it runs on a
        // thread of its own while the app is driven here. Waiting for it directly would hang both.
        // The captures by reference hold because `answer.get()` comes before the return.
        auto answer = std::async(std::launch::async, [&] { return mcp::call_tool(*session, params); });
        app.run_until([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        const Json result = answer.get();
        const std::string text = result["content"][0]["text"].get<std::string>();
        return result.value("isError", false) ? "error: " + text : text;
    }
    // Creates the deck through the tool, then writes its files straight to disk. The title given
    // here is not the one exports are named after: that comes from `deck_json`.
    Artifact make(const std::string& title, std::string_view deck_json) {
        const std::string made = tool("deck_create", {{"title", title}});
        // A fatal assertion cannot be used in a function that returns a value, so a failure is
        // recorded and the test goes on.
        EXPECT_TRUE(made.starts_with("Made the deck")) << made;
        const std::vector<Artifact> decks = workspace_decks(workspace, app);
        // Each test makes one deck, so the first of the list is the one just made.
        const Artifact deck = decks.front();
        const fs::path site = artifacts::site_folder(deck);
        write_bytes(site / "deck.json", deck_json);
        write_bytes(site / "slides/one.html", "<section class=\"slide\"><h1>Hello from one</h1></section>\n");
        write_bytes(site / "slides/two.html", "<section class=\"slide\"><h1>Two</h1></section>\n");
        return deck;
    }

    // Members are destroyed in reverse order: the session goes first and the temporary folder
    // last, after all that uses it. `project` is built from `work` and has to follow it.
    qm_test::TempDir work;
    fs::path project = work.path() / "site";
    runtime::TestApp app;
    std::shared_ptr<files::DiskWatch> disk = files::DiskWatch::start().value();
    std::shared_ptr<slides::DeckKind> kind;
    std::optional<mcp::McpSession> session;
};

// The title holds a colon and a slash on purpose: the exported file is called "Q3 review costs
// benefits", without either.
constexpr std::string_view two_slides =
    R"({"title": "Q3 review: costs/benefits", "slides": [{"file": "slides/one.html"}, {"file": "slides/two.html"}]})";

TEST_F(ExportDeckTest, the_method_is_entered_and_checks_its_format_after_the_deck) {
    EXPECT_TRUE(control::ControlRegistry::global(app).find("deck.export"));
    EXPECT_EQ(
        tool("deck_export", {{"format", "pdf"}}),
        "error: this workspace has no deck yet. Make one with deck_create (a title is enough); the deck_ tools then "
        "work on it. (A deck made under Quillmarch → Artifacts → Slides has a chat of its own.)");
    make("Plan", two_slides);
    // Formats are matched exactly: capitals, a leading space, a number and a missing argument get
    // the same refusal. The null entry stands for the missing one, as the loop then sets no
    // `format`.
    for (const Json& format : {Json("PDF"), Json(" pdf"), Json(2), Json()}) {
        Json arguments = Json::object();
        if (!format.is_null()) arguments["format"] = format;
        EXPECT_EQ(tool("deck_export", arguments), "error: `format` is one of pdf, pptx, pptx-basic, html, png")
            << format;
    }
}

TEST_F(ExportDeckTest, a_web_page_needs_no_window_and_every_export_gets_a_name_of_its_own) {
    const Artifact deck = make("Plan", two_slides);
    const fs::path exports = deck.folder / "exports";
    // Asks for slide 2, yet the page is checked below for the words of slide one: a web page holds
    // the whole deck whatever slide is named.
    const std::string first = tool("deck_export", {{"format", "html"}, {"slide", 2}});
    EXPECT_EQ(first, "Written: " + (exports / "Q3 review costs benefits.html").string());
    // The same title again gives a taken name, so " 2" is added, and the third export below gets "
    // 3".
    EXPECT_EQ(tool("deck_export", {{"format", "html"}}),
              "Written: " + (exports / "Q3 review costs benefits 2.html").string());
    std::ifstream in(exports / "Q3 review costs benefits.html");
    const std::string page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(page.find("Hello from one"), std::string::npos);

    // A file changed on disk since is in the next export.
    write_bytes(artifacts::site_folder(deck) / "slides/one.html",
                "<section class=\"slide\"><h1>Changed</h1></section>\n");
    // Calls the method without the tool server, so `project_id` is given by hand and the answer is
    // JSON with a `path` instead of a text.
    auto answer =
        app.block_on(control::call_method("deck.export", {{"project_id", workspace}, {"format", "html"}}, app).reply);
    // Two layers are checked: that a reply came at all, then that it is not an error.
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ((**answer)["path"], (exports / "Q3 review costs benefits 3.html").string());
    std::ifstream again((**answer)["path"].get<std::string>());
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(again), {}).find("Changed"), std::string::npos);
}

TEST_F(ExportDeckTest, page_drawn_formats_need_a_drawing_view_and_write_nothing_without_one) {
    const Artifact deck = make("Plan", two_slides);
    // No drawer has been set yet, so all four formats fail before anything is drawn.
    for (const char* format : {"pdf", "png", "pptx", "pptx-basic"})
        EXPECT_EQ(tool("deck_export", {{"format", format}}), "error: no window is open to draw the deck in") << format;
    // A window closed while the export waited.
    set_export_drawer(app, [](const std::string&, runtime::App& app) {
        // The drawer succeeds with a real view but an empty window handle, so the export gets past
        // the drawer and fails on the window.
        auto view = app.new_entity<DeckView>([] { return DeckView(); });
        return DeckView::Job<ExportDrawing>::ready(ExportDrawing{view, {}});
    });
    EXPECT_EQ(tool("deck_export", {{"format", "pdf"}}), "error: window not found");
    // The exports folder may have been made by then; what counts is that no file is in it.
    EXPECT_FALSE(fs::exists(deck.folder / "exports") && !fs::is_empty(deck.folder / "exports"));

    // Both slides are now skipped. The web page format is used because it needs no drawing, so the
    // missing window cannot hide the error about slides.
    write_bytes(
        artifacts::site_folder(deck) / "deck.json",
        R"({"slides": [{"file": "slides/one.html", "skip": true}, {"file": "slides/two.html", "skip": true}]})");
    EXPECT_EQ(tool("deck_export", {{"format", "html"}}), "error: the deck has no slides to export");
    // An id that names no deck is refused in the returned result, with no job to wait for.
    EXPECT_EQ(export_deck("nothing-here", slides::ExportFormat::Html, std::nullopt, app).error().message(),
              "the deck is not there any more");
}

TEST_F(ExportDeckTest, a_fifo_given_to_import_is_refused_at_once) {
    make("Plan", two_slides);
    const fs::path fifo = project / "deck.pptx";
    // Opening a named pipe for reading normally blocks until something opens it for writing, and
    // nothing here does. An import that opened the path before looking at its type would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto started = std::chrono::steady_clock::now();
    const std::string answer = tool("deck_import", {{"path", fifo.string()}});
    // The limit of one second tells a refusal made from the file's type from one that came after a
    // wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_TRUE(answer.starts_with("error: ")) << answer;
    EXPECT_NE(answer.find("is not a file"), std::string::npos) << answer;
}

}  // namespace
}  // namespace slides_views
