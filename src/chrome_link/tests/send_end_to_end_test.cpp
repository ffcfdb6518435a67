// What the user does in Chromium with the extension loaded, against the
// program's real bridge: sending a page and a screenshot, recording a video
// and a workflow, the badge and the popup, and an agent replaying the
// workflow. Headless Chromium cannot click the toolbar, menus or shortcuts;
// DevTools' Extensions.triggerAction stands for the click on the toolbar
// button (which is what lets the extension read the tab), and the worker's
// actions are called by evaluating in it.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <QImage>

#include <gtest/gtest.h>

#include "base/json.h"
#include "browser/browser_process.h"
#include "browser/cdp_call.h"
#include "chrome_link/agent_chrome.h"
#include "chrome_link/chrome_extension.h"
#include "chrome_link/chrome_methods.h"
#include "chrome_link/chrome_registration.h"
#include "chrome_link/extension_id.h"
#include "chrome_link/inbox.h"
#include "chrome_link/shared_text.h"
#include "chrome_link/tests/extension_browser.h"
#include "chrome_link/workflow_run.h"
#include "chrome_link/workflows.h"
#include "control/registry.h"
#include "runtime/test_app.h"
#include "test_support/page_server.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using base::Json;
using namespace std::chrono_literals;

constexpr const char* chromium = "/usr/bin/chromium";

// The list starts at 3, so Markdown that numbered its items from 1 would be noticed: the tests
// look for "3. three" followed by "4. four".
const std::string article = "<title>Article</title><main><h1>Hello</h1><p>" + std::string(60, 'w') + " words " +
                            std::string(200, 'x') + "</p><ol start=\"3\"><li>three</li><li>four</li></ol></main>";
// The title turns up again as the recorded workflow's name and the label "Password" in the
// replay's answer. The password field has no `name`, so the browser leaves it out of the address
// when the form is submitted.
const std::string form =
    "<title>Sign in</title><form action=\"/done\"><label>Name <input id=\"name\" name=\"name\"></label>"
    "<label>Password <input id=\"pw\" type=\"password\"></label><button id=\"go\">Sign in</button></form>";

// Holds the program's side of the bridge and a Chromium with the extension, and reaches into that
// browser over DevTools: evaluate runs code in the worker, the popup or a page, the mouse helpers
// act as the user, and the control registry serves the agent's calls. What the extension sends
// ends up in m_sent.
class ChromiumSend : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(chromium)) GTEST_SKIP() << "chromium is not installed";
        // The folder goes into the environment before Chromium starts: launch_with_extension
        // passes the current environment on, and the native host that Chromium spawns inherits it
        // and so uses the same data folder.
        m_data = m_root.mkdir("data");
        ::setenv("QUILLMARCH_DATA_DIR", m_data.c_str(), 1);
        ASSERT_TRUE(qm_test::prepare_extension_profile(m_root, m_data));
        // The store shares the application's test clock, so its times move with the time that the
        // tests advance.
        m_store.emplace(
            store::StoreHandle::open(m_root.path() / "q.db", {.clock = m_app.shared_clock(), .migrations = {}})
                .value());
        // This gets the store because recorded workflows are saved in it; the test reads them back
        // through the same handle. It starts before the browser, so the bridge is there when the
        // extension's host connects.
        browser::AgentChrome::start(m_app, *m_store, {m_data / "chrome-bridge.pipe", m_root.path()});
        browser::register_chrome_method(m_app, "chrome.tabs", browser::chrome_tabs);
        browser::register_workflow_methods(m_app);
        (void)browser::agent_chrome(m_app)->update(m_app, [&](browser::AgentChrome& c, auto&) {
            // Stands in for the chat: it keeps each request for the checks, and its return value
            // travels back over the bridge to become the `where` that the extension's action
            // answers with.
            c.hooks = browser::ChromeHooks{.send =
                                               [this](browser::SendRequest request, runtime::App&) {
                                                   m_sent.push_back(std::move(request));
                                                   return base::Result<std::string>("the chat in \u201cTest\u201d");
                                               },
                                           .open_chat = {},
                                           .workflow = {}};
        });
        // The extra switch is what makes Chromium accept the DevTools Extensions commands that
        // click_toolbar uses.
        auto launched = qm_test::launch_with_extension(chromium, m_root.path() / "profile", m_data / "chrome-extension",
                                                       {"--enable-unsafe-extension-debugging"});
        ASSERT_TRUE(launched) << launched.error().with_causes();
        m_browser = std::move(*launched);
    }
    void TearDown() override {
        // The browser goes first, then the variable, so that a later test in the same process does
        // not inherit this one's folder.
        m_browser.reset();
        ::unsetenv("QUILLMARCH_DATA_DIR");
    }

    // Sends one DevTools command and blocks until its reply, for up to 60 seconds. Without a
    // session it addresses the browser as a whole, with one the page or worker that attach
    // returned.
    base::Result<Json> devtools(std::string method, Json params, std::optional<std::string> session = std::nullopt) {
        browser::CdpConnection target =
            session ? m_browser->connection().with_session(*session) : m_browser->connection();
        auto task = m_app.spawn(browser::cdp_call(m_app, target, std::move(method), std::move(params)));
        auto outcome = m_app.block_on(task, 60s);
        if (!outcome) return base::fail("no answer");
        return std::move(*outcome);
    }
    // Looks up to a hundred times, a tenth of a second apart, for a target of this type whose
    // address contains `url_part`, since popups and pages take a moment to appear. It takes the
    // first match and gives an empty string when there is none; a failed listing counts as an
    // empty one.
    std::string attach(std::string_view type, std::string_view url_part) {
        for (int i = 0; i < 100; ++i) {
            auto targets = devtools("Target.getTargets", Json::object());
            for (const auto& t : targets ? (*targets)["targetInfos"] : Json::array())
                if (t["type"] == type && t["url"].get<std::string>().find(url_part) != std::string::npos) {
                    // A flat session shares the browser's one connection, and its messages are
                    // told apart by the session id, which is what with_session needs.
                    auto attached = devtools("Target.attachToTarget", {{"targetId", t["targetId"]}, {"flatten", true}});
                    if (attached) return (*attached)["sessionId"];
                }
            m_app.run_until([] { return false; }, 100ms);
        }
        return "";
    }
    // The value of an expression in the target, promises awaited.
    Json evaluate(const std::string& session, const std::string& expression) {
        // Failures come back as text beginning with "devtools: " or "thrown: " and not as an
        // error, so a comparison with the expected value fails and prints the reason.
        auto reply = devtools("Runtime.evaluate",
                              {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, session);
        if (!reply) return Json("devtools: " + reply.error().with_causes());
        if (reply->contains("exceptionDetails"))
            return Json(
                "thrown: " +
                (*reply)["exceptionDetails"].value("exception", Json::object()).value("description", std::string("?")));
        // An expression that gives undefined has no `value` in the reply and becomes null.
        return (*reply)["result"].value("value", Json(nullptr));
    }
    // The click on the toolbar button over the tab that shows `url`.
    void click_toolbar(const std::string& url) {
        // Tab targets are left out of the default listing, so the filter asks for them by type;
        // the page target inside a tab has another id.
        auto tabs = devtools("Target.getTargets", {{"filter", Json::array({{{"type", "tab"}}})}});
        ASSERT_TRUE(tabs);
        for (const auto& t : (*tabs)["targetInfos"]) {
            // The address must match in full, and one that no tab shows clicks nothing without
            // failing here.
            if (t["url"] != url) continue;
            ASSERT_TRUE(devtools("Extensions.triggerAction",
                                 {{"id", std::string(browser::chrome_extension_id)}, {"targetId", t["targetId"]}}));
        }
    }
    void mouse(const std::string& page, const char* type, double x, double y) {
        ASSERT_TRUE(devtools("Input.dispatchMouseEvent",
                             {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}}, page));
    }
    void click_element(const std::string& page, const std::string& selector) {
        // The centre of the element's box, in the viewport coordinates that mouse events take. A
        // selector that matches nothing throws in the page, so the result is text and the check
        // below prints it. The selector is put between single quotes and must not contain any.
        Json at =
            evaluate(page, "(() => { const r = document.querySelector('" + selector +
                               "').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()");
        ASSERT_TRUE(at.is_array()) << at;
        mouse(page, "mousePressed", at[0], at[1]);
        mouse(page, "mouseReleased", at[0], at[1]);
    }
    template <class T>
    std::optional<T> drive(runtime::Task<T> task, std::chrono::seconds limit) {
        return qm_test::drive_with_clock(m_app, std::move(task), limit);
    }
    // The condition cannot come true, so the application keeps handling its work until the time is
    // up. A plain sleep would leave messages from the extension unanswered meanwhile.
    void wait_real(std::chrono::milliseconds time) {
        m_app.run_until([] { return false; }, time);
    }

    qm_test::TempDir m_root;
    fs::path m_data;
    runtime::TestApp m_app;
    std::optional<store::StoreHandle> m_store;
    std::shared_ptr<browser::BrowserProcess> m_browser;
    // Requests in the order they arrived. The long test counts them after each step, so one sent
    // twice or not at all is noticed at once.
    std::vector<browser::SendRequest> m_sent;
    // Each connection on its own thread: a spare connection Chromium opens
    // and never sends on must not hold up the next page.
    qm_test::PageServer m_pages{
        {{"/article", article}, {"/form", form}, {"/done", "<title>Done</title><p>Signed in.</p>"}}};
};

// The label, a line break, then the text; empty for an item of another kind, so a wrong kind fails
// a comparison and does not throw.
std::string text_of(const browser::SendItem& item) {
    const auto* text = std::get_if<browser::SendText>(&item);
    return text ? text->label + "\n" + text->text : "";
}

// One session told as a story, in which later steps lean on earlier ones: they use the same
// browser tab, and m_sent grows from one request to three. A step moved or removed changes the
// counts and the page that the following steps find.
TEST_F(ChromiumSend, sends_records_and_replays_through_the_real_bridge) {
    ASSERT_TRUE(m_app.run_until([&] { return browser::chrome_connected(m_app); }, 60s)) << "no hello";
    const std::string worker = attach("service_worker", "background.js");
    ASSERT_FALSE(worker.empty());
    // Resolves with the new tab's id once that tab has finished loading. The listener compares ids
    // because it hears the updates of all tabs, and removes itself so that later loads do not run
    // it again.
    const std::string open_tab = "new Promise((done) => chrome.tabs.create({url: '" + m_pages.url("/article") +
                                 "'}, (t) => chrome.tabs.onUpdated.addListener(function seen(id, change) {"
                                 " if (id === t.id && change.status === 'complete') { "
                                 "chrome.tabs.onUpdated.removeListener(seen); done(t.id); } })))";
    const Json tab_id = evaluate(worker, open_tab);
    ASSERT_TRUE(tab_id.is_number()) << tab_id;
    // An expression and not a stored object: each use asks Chromium for the tab anew, so an action
    // gets its present address and title after a navigation.
    const std::string tab = "chrome.tabs.get(" + tab_id.dump() + ")";
    click_toolbar(m_pages.url("/article"));

    // The popup opened by the click reads the link's state over its port.
    const std::string popup = attach("page", "popup.html");
    ASSERT_FALSE(popup.empty());
    Json state;
    // Up to fifty looks, a tenth of a second apart, as the state arrives over the bridge some time
    // after the popup opens. The loops like this one further down work the same way, and the check
    // after each reports the last value seen.
    for (int i = 0; i < 50 && state != "Connected"; ++i, wait_real(100ms))
        state = evaluate(popup, "document.getElementById('link-text').textContent");
    EXPECT_EQ(state, "Connected");
    // With nothing recording and nothing selected, neither the recording bar
    // nor the selection's entry shows, and a stop stopped nothing: no "Done.".
    const auto shown_in = [&](const std::string& page, const std::string& id) {
        // The computed style also notices an element hidden by a style sheet. It tells about the
        // element itself, not about a hidden parent.
        return evaluate(page, "getComputedStyle(document.getElementById('" + id + "')).display !== 'none'");
    };
    const auto shown = [&](const std::string& id) { return shown_in(popup, id); };
    EXPECT_EQ(shown("recording"), Json(false));
    EXPECT_EQ(shown("send-selection"), Json(false));
    EXPECT_EQ(shown("record-section"), Json(true));
    // A stop with nothing running is asked for in two ways: here the worker's action answers with
    // data, and below the popup's button has to put it into words.
    EXPECT_EQ(evaluate(worker, tab + ".then((t) => quillmarch.act('stop', t))"), (Json{{"stopped", false}}));
    evaluate(popup, "document.getElementById('rec-stop').click()");
    Json said;
    for (int i = 0; i < 50 && said != "Nothing was being recorded."; ++i, wait_real(100ms))
        said = evaluate(popup, "document.getElementById('result').textContent");
    EXPECT_EQ(said, "Nothing was being recorded.");
    EXPECT_EQ(evaluate(popup, "document.getElementById('result').className"), "result muted");

    // The page goes as Markdown into the hook; nothing is sent to an agent.
    Json where = evaluate(worker, tab + ".then((t) => quillmarch.act('page', t))");
    // The text is the hook's return value, so this checks the way back over the bridge as well as
    // the way out.
    EXPECT_EQ(where, (Json{{"where", "the chat in \u201cTest\u201d"}})) << where;
    ASSERT_EQ(m_sent.size(), 1U);
    // text_of puts the item's label, "Page: Article", on the first line; the text then opens with
    // the title and the address.
    const std::string page = text_of(m_sent[0].items.at(0));
    EXPECT_TRUE(page.starts_with("Page: Article\nArticle\n" + m_pages.url("/article"))) << page;
    EXPECT_NE(page.find("# Hello"), std::string::npos) << page;
    EXPECT_NE(page.find("3. three\n4. four"), std::string::npos) << page;

    // A waiting chat shows on the badge.
    browser::set_status_chats(m_app, {{.tag = "c1", .title = "Fix it", .workspace = "w", .line = "done"}}, {});
    // The chat's status crosses the bridge on its own time, so the badge is polled until it shows
    // the one waiting chat.
    Json badge;
    for (int i = 0; i < 50 && badge != "1"; ++i, wait_real(100ms))
        badge = evaluate(worker, "chrome.action.getBadgeText({})");
    EXPECT_EQ(badge, "1");

    // An area dragged over the page is saved in captures and decodes.
    const std::string article_page = attach("page", "/article");
    ASSERT_FALSE(article_page.empty());
    // The promise is put aside and 1 is returned in its place: the action ends when the area has
    // been dragged, and evaluate awaits promises, so waiting for it here would block the very
    // mouse events it needs.
    evaluate(worker, tab + ".then((t) => { globalThis.areaSent = quillmarch.act('area', t); return 1; })");
    // Time for the extension to get ready on the page, or the press would come too early to begin
    // an area.
    wait_real(500ms);
    mouse(article_page, "mousePressed", 10, 10);
    mouse(article_page, "mouseMoved", 120, 90);
    mouse(article_page, "mouseReleased", 120, 90);
    where = evaluate(worker, "globalThis.areaSent");
    EXPECT_TRUE(where.is_object()) << where;
    ASSERT_EQ(m_sent.size(), 2U);
    const auto* pictures = std::get_if<browser::SendPictures>(&m_sent[1].items.at(0));
    ASSERT_TRUE(pictures);
    EXPECT_EQ(pictures->files.at(0).path.parent_path(), m_data / "captures");
    QImage area(QString::fromStdString(pictures->files.at(0).path.string()));
    EXPECT_FALSE(area.isNull());
    // The drag spans 110 by 80 CSS pixels, from 10,10 to 120,90. The bound is loose, as the
    // picture's pixels depend on the display's scale.
    EXPECT_GT(area.width(), 50);

    // A bug report's recording is a WebM with video frames; its debugger
    // reads the console and the requests and follows the tab to its next page.
    Json started = evaluate(worker, tab + ".then((t) => quillmarch.act('bug', t)).then(() => 'on')");
    // "on" replaces the action's own answer and tells just that the recording began; a rejected
    // start would show as text beginning with "thrown: ".
    EXPECT_EQ(started, "on");
    // The popup opened now shows the recording bar in place of the record
    // entries (the first one closed as the recording took the tab).
    click_toolbar(m_pages.url("/article"));
    const std::string recording_popup = attach("page", "popup.html");
    ASSERT_FALSE(recording_popup.empty());
    Json bar;
    for (int i = 0; i < 50 && bar != Json(true); ++i, wait_real(100ms)) bar = shown_in(recording_popup, "recording");
    EXPECT_EQ(bar, Json(true));
    EXPECT_EQ(shown_in(recording_popup, "record-section"), Json(false));
    // Closed so that the later attach for "popup.html", which takes the first match, finds the
    // popup opened then and not this one.
    evaluate(recording_popup, "window.close()");
    // The expression ends in the promise of the request, which evaluate awaits, so the 404 has
    // come back before the tab leaves the page.
    evaluate(article_page, "console.error('boom'); fetch('/missing').catch(() => 0).then(() => 1)");
    wait_real(300ms);
    // The update's promise does not wait for the page to load, so a second is added for the load
    // and for the recorder to start on the new page.
    evaluate(worker, "chrome.tabs.update(" + tab_id.dump() + ", {url: '" + m_pages.url("/form") +
                         "'}).then(() => new Promise((r) => setTimeout(r, 1000)))");
    const std::string next_page = attach("page", "/form");
    ASSERT_FALSE(next_page.empty());
    // The click gives the field the focus, which is where insertText puts its text.
    click_element(next_page, "#name");
    ASSERT_TRUE(devtools("Input.insertText", {{"text", "Ann"}}, next_page));
    // Moving the focus to the next field makes the browser fire the name field's change event,
    // which completes the typing.
    click_element(next_page, "#pw");
    // Keeps the recording running a while longer, so that the video has frames to count.
    wait_real(2500ms);
    where = evaluate(worker, tab + ".then((t) => quillmarch.act('stop', t))");
    EXPECT_TRUE(where.is_object()) << where;
    ASSERT_EQ(m_sent.size(), 3U);
    std::string video;
    for (const auto& item : m_sent[2].items) {
        std::string text = text_of(item);
        auto at = text.find("A screen recording of the tab, saved at ");
        // The sentence before the path is 40 characters long with its last space, so the rest of
        // the text is the path. It is searched for and not expected at the start, because text_of
        // puts the label in front.
        if (at != std::string::npos) video = text.substr(at + 40);
    }
    ASSERT_FALSE(video.empty()) << text_of(m_sent[2].items.back());
    const std::string report = text_of(m_sent[2].items.back());
    // Typed on the second page: the recorder came along. A first address
    // change before any step is no step of its own.
    EXPECT_NE(report.find("What I did:\n1. Typed \u201cAnn\u201d into"), std::string::npos) << report;
    // The count is one although a request failed too: the 404 is listed with the requests and is
    // not counted here.
    EXPECT_NE(report.find("Console errors and warnings (1):\n- [error] boom"), std::string::npos) << report;
    EXPECT_NE(report.find(" of "), std::string::npos) << report;
    EXPECT_NE(report.find("- GET " + m_pages.url("/missing") + " \u2192 404 Not Found"), std::string::npos) << report;
    // Where ffprobe is installed it decodes the whole video and writes the bare number of frames
    // to a file. An empty file or one without a number leaves the count at 0, which fails the
    // check.
    if (fs::exists("/usr/bin/ffprobe")) {
        std::string command =
            "/usr/bin/ffprobe -v error -select_streams v -count_frames -show_entries "
            "stream=nb_read_frames -of csv=p=0 '" +
            video + "' > '" + (m_root.path() / "frames.txt").string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::ifstream frames(m_root.path() / "frames.txt");
        int count = 0;
        frames >> count;
        EXPECT_GT(count, 0);
    }

    // A workflow recorded on the form is saved through saveWorkflow.
    evaluate(worker, "chrome.tabs.update(" + tab_id.dump() + ", {url: '" + m_pages.url("/form") +
                         "'}).then(() => new Promise((r) => setTimeout(r, 1000)))");
    // With text selected on the page, the popup opened offers to send it.
    const std::string selecting = attach("page", "/form");
    // The same address was loaded again just before, so the form is empty and nothing typed for
    // the bug report carries over into the workflow.
    ASSERT_FALSE(selecting.empty());
    evaluate(selecting, "getSelection().selectAllChildren(document.body), 1");
    click_toolbar(m_pages.url("/form"));
    const std::string selection_popup = attach("page", "popup.html");
    ASSERT_FALSE(selection_popup.empty());
    Json offered;
    for (int i = 0; i < 50 && offered != Json(true); ++i, wait_real(100ms))
        offered = shown_in(selection_popup, "send-selection");
    EXPECT_EQ(offered, Json(true));
    evaluate(selecting, "getSelection().removeAllRanges(), 1");
    // Recording starts after the selection is cleared, and from here each input below is meant to
    // become part of the workflow.
    EXPECT_EQ(evaluate(worker, tab + ".then((t) => quillmarch.act('workflow', t)).then(() => 'on')"), "on");
    const std::string form_page = attach("page", "/form");
    click_element(form_page, "#name");
    ASSERT_TRUE(devtools("Input.insertText", {{"text", "Ann"}}, form_page));
    click_element(form_page, "#pw");
    // A recognisable secret, so that the stored workflow can be searched for it afterwards.
    ASSERT_TRUE(devtools("Input.insertText", {{"text", "hunter2"}}, form_page));
    click_element(form_page, "#go");
    // Submitting the form loads /done; the wait lets that happen before the recording is stopped.
    wait_real(1500ms);
    where = evaluate(worker, tab + ".then((t) => quillmarch.act('stop', t))");
    ASSERT_TRUE(where.is_object()) << where;
    auto saved = browser::load_workflows(*m_store);
    // One workflow although two recordings were made: the bug report went to the chat hook and
    // left nothing here.
    ASSERT_EQ(saved.size(), 1U);
    EXPECT_EQ(saved[0].name, "Sign in");
    const std::string stored = browser::workflows_text(saved);
    // The whole stored text is searched, not just the steps, so the password may not turn up in
    // any other field either. The step itself must remain, worded without the value.
    EXPECT_EQ(stored.find("hunter2"), std::string::npos);
    EXPECT_NE(browser::numbered_steps(saved[0]).find("Type a password or secret into"), std::string::npos)
        << browser::numbered_steps(saved[0]);

    // An agent replays it in a fresh tab and stops where the password goes.
    const auto* tabs = control::ControlRegistry::global(m_app).find("chrome.tabs");
    // Run with drive, because the handlers wait on the application's clock. The new tab belongs to
    // the agent "codex", under whose name the workflow is then run.
    auto opened = drive((*tabs->handler)(Json{{"action", "new"}, {"agent", "codex"}}, m_app), 30s);
    ASSERT_TRUE(opened && *opened);
    const auto* run = control::ControlRegistry::global(m_app).find("chrome.run_workflow");
    // The saved name is "Sign in", so this also checks that case is ignored when a workflow is
    // looked up.
    auto ran = drive((*run->handler)(Json{{"name", "sign IN"}, {"agent", "codex"}}, m_app), 60s);
    ASSERT_TRUE(ran && *ran) << (ran ? ran->error().with_causes() : "no answer");
    const std::string answer = (**ran)["text"];
    // Step 1 types the name and step 2 is the password, where the run stops. The user does that
    // step by hand, so the advice is to go on from step 3 and not to repeat step 2.
    EXPECT_TRUE(answer.starts_with("Ran \u201cSign in\u201d up to step 2 of")) << answer;
    EXPECT_NE(answer.find("it types a password or secret into \u201cPassword\u201d. Ask the user to type it in the tab "
                          "themselves (agents never type passwords), then run the workflow again with from_step: 3."),
              std::string::npos)
        << answer;
}

// Two tabs are open, one made by an agent on the form and one made as the user's on the article
// and then shared. The text read back has to hold the second alone.
TEST_F(ChromiumSend, the_shared_tabs_text_leaves_out_the_tab_an_agent_holds) {
    ASSERT_TRUE(m_app.run_until([&] { return browser::chrome_connected(m_app); }, 60s)) << "no hello";
    const std::string worker = attach("service_worker", "background.js");
    ASSERT_FALSE(worker.empty());
    const auto* tabs = control::ControlRegistry::global(m_app).find("chrome.tabs");
    auto opened =
        drive((*tabs->handler)(Json{{"action", "new"}, {"url", m_pages.url("/form")}, {"agent", "codex"}}, m_app), 30s);
    ASSERT_TRUE(opened && *opened) << (opened ? opened->error().with_causes() : "no answer");
    // The tab is shared once it has loaded, and its id comes back after the sharing is done, so
    // the reading below cannot start too early.
    const Json shared = evaluate(worker, "new Promise((done) => chrome.tabs.create({url: '" + m_pages.url("/article") +
                                             "'}, (t) => chrome.tabs.onUpdated.addListener(function seen(id, change) {"
                                             " if (id === t.id && change.status === 'complete') { "
                                             "chrome.tabs.onUpdated.removeListener(seen); "
                                             "quillmarch.act('share', t).then(() => done(t.id)); } })))");
    ASSERT_TRUE(shared.is_number()) << shared;

    // Starting the read needs the entity's context, which exists inside the update. The task is
    // moved out so that it can be driven after the update has returned.
    std::optional<browser::SharedTabsTask> reading;
    browser::agent_chrome(m_app)->update(m_app,
                                         [&](browser::AgentChrome& c, runtime::Context<browser::AgentChrome>& cx) {
                                             auto started = browser::read_shared_tabs(c, cx, m_app);
                                             ASSERT_TRUE(started) << started.error().with_causes();
                                             reading = std::move(*started);
                                         });
    // A failed assertion in the lambda leaves just the lambda, so whether a task was really
    // started is checked again here.
    ASSERT_TRUE(reading);
    auto texts = drive(std::move(*reading), 60s);
    ASSERT_TRUE(texts && *texts) << (texts ? texts->error().with_causes() : "no answer");
    ASSERT_EQ((*texts)->size(), 1U);
    const browser::SharedTabText& read = (**texts)[0];
    EXPECT_EQ(read.title, "Article");
    EXPECT_EQ(read.url, m_pages.url("/article"));
    // The text begins with the page's heading: here title and address are fields of their own,
    // while a sent page carries them in its text.
    EXPECT_TRUE(read.text.starts_with("# Hello")) << read.text;
    EXPECT_NE(read.text.find("3. three\n4. four"), std::string::npos) << read.text;
    // The user's tab is theirs again: the reading let Chrome's debugger go.
    Json attached;
    // `attached` starts as null, which differs from false, so there is at least one look. The
    // debugger may be released a little after the text has arrived, hence the polling.
    for (int i = 0; i < 50 && attached != false; ++i, wait_real(100ms))
        attached =
            evaluate(worker, "chrome.debugger.getTargets().then((all) => all.some((t) => t.tabId === " + shared.dump() +
                                 " && t.attached))");
    EXPECT_EQ(attached, false);
}

// Chromium serves the WebMCP domain, but the page API that sites announce
// their tools with is off in the builds that could be tried; the probe runs
// the whole road once a build has it.
TEST_F(ChromiumSend, a_pages_own_tools_reach_the_agent_where_the_page_offers_them) {
    // The agent opens the page and the test attaches to that same tab, so the tool registered from
    // the test belongs to a page the agent holds.
    ASSERT_TRUE(m_app.run_until([&] { return browser::chrome_connected(m_app); }, 60s)) << "no hello";
    const auto* tabs = control::ControlRegistry::global(m_app).find("chrome.tabs");
    auto opened = drive(
        (*tabs->handler)(Json{{"action", "new"}, {"url", m_pages.url("/article")}, {"agent", "codex"}}, m_app), 30s);
    ASSERT_TRUE(opened && *opened) << (opened ? opened->error().with_causes() : "no answer");
    const std::string page = attach("page", "/article");
    ASSERT_FALSE(page.empty());
    if (evaluate(page, "typeof navigator.modelContext") != "object")
        GTEST_SKIP() << "this Chromium offers pages no navigator.modelContext";
    // The tool gives its input back as text, so the answer shows whether the arguments reached the
    // page. The closing 1 gives evaluate a plain value to return.
    Json registered = evaluate(page,
                               "navigator.modelContext.registerTool({name: 'echo', description: 'Says it back', "
                               "inputSchema: {type: 'object'}, execute: async (input) => ({content: [{type: 'text', "
                               "text: JSON.stringify(input)}]})}); 1");
    ASSERT_EQ(registered, 1) << registered;
    const auto* site_tools = control::ControlRegistry::global(m_app).find("chrome.site_tools");
    ASSERT_TRUE(site_tools);
    // Without a `name` the method lists the page's tools; with one it calls that tool, as below.
    auto listed = drive((*site_tools->handler)(Json{{"agent", "codex"}}, m_app), 30s);
    ASSERT_TRUE(listed && *listed) << (listed ? listed->error().with_causes() : "no answer");
    EXPECT_NE((**listed)["text"].get<std::string>().find("\n- echo"), std::string::npos) << (**listed)["text"];
    auto called = drive(
        (*site_tools->handler)(Json{{"agent", "codex"}, {"name", "echo"}, {"input", {{"said", "hi"}}}}, m_app), 70s);
    ASSERT_TRUE(called && *called) << (called ? called->error().with_causes() : "no answer");
    const std::string answer = (**called)["text"];
    EXPECT_TRUE(answer.starts_with("`echo` answered")) << answer;
    // "said" is a key of the input sent above and can come back if the tool received it.
    EXPECT_NE(answer.find("said"), std::string::npos) << answer;
}

// The page-to-Markdown script on pages of its own, in a browser without the
// extension: the same text the extension injects.
class ClipScript : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(chromium)) GTEST_SKIP() << "chromium is not installed";
        // The script is read from the extension's folder as plain text and later evaluated in the
        // page, so the tests need neither a worker nor the bridge.
        std::ifstream in(fs::path(QM_EXTENSION_DIR) / "page/clip.js");
        m_script.assign(std::istreambuf_iterator<char>(in), {});
        std::vector<std::string> extra = {"--disable-gpu"};
        // Chromium does not start as root with its sandbox on.
        if (::geteuid() == 0) extra.insert(extra.begin(), "--no-sandbox");
        auto launched = browser::BrowserProcess::launch({.program = chromium,
                                                         .profile_dir = m_root.path() / "profile",
                                                         .environment = platform::current_environment(),
                                                         .extra_arguments = extra});
        ASSERT_TRUE(launched) << launched.error().with_causes();
        m_browser = std::move(*launched);
        // The tests use a page of their own, and its session is kept for all later calls.
        auto made = call("Target.createTarget", {{"url", "about:blank"}});
        ASSERT_TRUE(made);
        auto attached = call("Target.attachToTarget", {{"targetId", (*made)["targetId"]}, {"flatten", true}});
        ASSERT_TRUE(attached);
        m_page = (*attached)["sessionId"];
    }
    // Without a session the command goes to the browser itself, which SetUp needs for creating and
    // attaching the page.
    base::Result<Json> call(std::string method, Json params, std::optional<std::string> session = std::nullopt) {
        browser::CdpConnection target =
            session ? m_browser->connection().with_session(*session) : m_browser->connection();
        auto task = m_app.spawn(browser::cdp_call(m_app, target, std::move(method), std::move(params)));
        auto outcome = m_app.block_on(task, 60s);
        if (!outcome) return base::fail("no answer");
        return std::move(*outcome);
    }
    Json evaluate(const std::string& expression) {
        auto reply = call("Runtime.evaluate",
                          {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, m_page);
        if (!reply) return Json(reply.error().with_causes());
        return (*reply)["result"].value("value", Json(nullptr));
    }
    // The page's clip, after the script ran in it.
    Json clip(const std::string& body) {
        // dump() makes the body a quoted JavaScript string, with its quotes, backslashes and line
        // breaks escaped, so any test page can be written this way.
        evaluate("document.open(); document.write(" + Json(body).dump() + "); document.close(); 1");
        // The line break and semicolon separate the call from the script, even if the script ends
        // in a comment or without a semicolon.
        return evaluate(m_script + "\n;globalThis.__quillmarch.clip({})");
    }

    qm_test::TempDir m_root;
    runtime::TestApp m_app;
    std::shared_ptr<browser::BrowserProcess> m_browser;
    std::string m_page;
    std::string m_script;
};

TEST_F(ClipScript, writes_lists_tables_code_and_quotes_as_markdown) {
    std::string rows = "<tr><th>n</th><th>a|b</th></tr>";
    for (int i = 1; i <= 250; ++i) rows += fmt::format("<tr><td>{}</td><td>c</td></tr>", i);
    std::string words;
    for (int i = 0; i < 50; ++i) words += "word ";
    // Fifty times "word " is 250 characters; the expected text is 249, as the last space is
    // trimmed.
    const std::string trimmed = words.substr(0, words.size() - 1);
    // Pairs of a page body and its exact Markdown. The fences and quoting adapt to the content:
    // code that holds three backticks is fenced with tildes, and one that holds a single backtick
    // gets double ones. A javascript: link keeps its words but loses its address.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<ol start=\"3\"><li>three<ul><li>inner</li></ul></li><li>four</li></ol>", "3. three\n  - inner\n4. four"},
        {"<pre class=\"x\"><code class=\"language-cpp\">int a;\n\n</code></pre>", "```cpp\nint a;\n```"},
        {"<pre>a ``` b</pre>", "~~~~\na ``` b\n~~~~"},
        {"<blockquote><p>first</p><p>second</p></blockquote>", "> first\n>\n> second"},
        {"<p>Use <code>a`b</code> and <a href=\"javascript:x()\">this</a> or <a href=\"mailto:a@b.test\">mail</a></p>",
         "Use `` a`b `` and this or [mail](mailto:a@b.test)"},
        {"<nav>menu</nav><p>kept</p><p hidden>gone</p>", "kept"},
        // The main part is taken for its visible text alone: hidden words do not count.
        {"<nav>menu</nav><main><p>" + words + "</p></main><p>after</p>", trimmed},
        {"<p>before</p><main><p style=\"display:none\">" + words + "</p><p>short</p></main><p>after</p>",
         "before\n\nshort\n\nafter"},
    };
    for (const auto& [body, markdown] : cases) EXPECT_EQ(clip(body).value("markdown", ""), markdown) << body;

    const Json table = clip("<table>" + rows + "</table>");
    const std::string text = table.value("markdown", "");
    EXPECT_TRUE(text.starts_with("| n | a\\|b |\n| --- | --- |\n| 1 | c |")) << text.substr(0, 80);
    // 200 line breaks make 201 lines: the header, the line of dashes and 199 rows. The limit is
    // thus 200 table rows with the header counted, so row 199 is there and row 200 is not.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 200);
    EXPECT_NE(text.find("| 199 | c |"), std::string::npos);
    EXPECT_EQ(text.find("| 200 | c |"), std::string::npos);

    const Json long_page = clip("<p>" + std::string(150'000, 'a') + "</p><p>" + std::string(60'000, 'b') + "</p>");
    // The two paragraphs hold 210,000 characters together. The result is exactly the first one, so
    // the second is dropped whole and not cut in its middle, and `truncated` tells that something
    // was left out.
    EXPECT_EQ(long_page.value("markdown", "").size(), 150'000U);
    EXPECT_EQ(long_page.value("truncated", false), true);
    // A second run in the same world keeps the first function.
    EXPECT_EQ(evaluate("const first = globalThis.__quillmarch.clip; " + m_script +
                       "\n;globalThis.__quillmarch.clip === first"),
              true);
}

}  // namespace
