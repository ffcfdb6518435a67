// The agents' page actions in the user's Chrome, through the extension's
// DevTools relay, against the same actions on the built-in browser's pipe:
// on the same pages they must give the same answers and leave the same
// record in the page. Both browsers are Debian's Chromium.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "browser/browser.h"
#include "browser/browser_process.h"
#include "browser/cdp_call.h"
#include "browser/hub.h"
#include "browser/page_actions.h"
#include "chrome_link/agent_chrome.h"
#include "chrome_link/chrome_extension.h"
#include "chrome_link/chrome_methods.h"
#include "chrome_link/chrome_registration.h"
#include "chrome_link/extension_id.h"
#include "chrome_link/page_methods.h"
#include "chrome_link/tests/extension_browser.h"
#include "control/registry.h"
#include "runtime/test_app.h"
#include "store/handle.h"
#include "test_support/action_pages.h"
#include "test_support/page_server.h"
#include "test_support/real_browser.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using base::Json;
using browser::ElementOrPoint;
using browser::PageTab;
using namespace std::chrono_literals;

constexpr const char* chromium = "/usr/bin/chromium";

// The listeners run in the capture phase because focus events do not bubble and would not reach
// the window otherwise. The `events` list is what the rows of the comparison read back from each
// browser.
constexpr const char* form_page = R"html(<!doctype html><title>Form</title>
<script>window.events = [];
// The window's own focus comes and goes with the machine's load: elements only.
const note = (e) => { if (e.target instanceof Element) events.push(e.type + ':' + (e.target.id || e.target.tagName)); };
for (const kind of ['click', 'change', 'mouseover', 'focus']) addEventListener(kind, note, true);</script>
<label for=name>Name</label><input id=name>
<label for=secret>Password</label><input id=secret type=password>
<select id=fruit><option value=a>Apple</option><option value=p>Pear</option></select>
<button id=go onclick="document.title='clicked'">Go</button>)html";

// An error of its own, then two pictures that are not there, which the
// page's load waits for.
constexpr const char* broken_page = R"html(<!doctype html><title>Broken</title><body>
<script>console.error('boom');
for (const n of [1, 2]) document.body.append(Object.assign(new Image(), {src: '/missing-' + n + '.png'}));</script>)html";

using Outcome = base::Result<Json>;
using PipeAction = std::function<runtime::Task<Outcome>(runtime::App&, PageTab)>;

// Runs two browsers side by side under one application: the built-in one, reached directly through
// its page session, and a Chromium whose extension connects back through the native host.
// agent_call takes the road through the registered methods, pipe the direct one.
class RelayActions : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping ends SetUp here and the test body does not run, but TearDown still does, with
        // the members below not yet set.
        auto program = qm_test::installed_browser();
        if (!fs::exists(chromium) || !program) GTEST_SKIP() << "chromium is not installed";
        const fs::path data = m_root.mkdir("data");
        // The extension's files and the host's manifest have to be in place before Chromium starts
        // with this profile.
        ASSERT_TRUE(qm_test::prepare_extension_profile(m_root, data));
        m_store = store::StoreHandle::open(m_root.path() / "db" / "quillmarch.db").value();
        browser::BrowserHub::install(m_app, *m_store, qm_test::test_launching(m_root.path() / "built-in", *program));
        // Project 3 is also the `project_id` that the tests pass to the `browser.` methods, so
        // both reach this same browser.
        m_builtin = browser::BrowserHub::browser_for(m_app, 3);
        // The bridge is started and the methods are registered before Chromium is launched, so
        // they are there when the extension connects.
        browser::AgentChrome::start(m_app, std::nullopt, {data / "chrome-bridge.pipe", m_root.path()});
        browser::register_builtin_open(m_app);
        browser::register_builtin_page_methods(m_app);
        browser::register_chrome_page_methods(m_app);

        auto launched = qm_test::launch_with_extension(chromium, m_root.path() / "profile", data / "chrome-extension");
        ASSERT_TRUE(launched) << launched.error().with_causes();
        m_chrome = std::move(*launched);
    }
    void TearDown() override {
        // The test's Chromium is let go first, then the built-in browser is told to stop, and
        // running until idle lets that work finish. The built-in browser is empty when SetUp was
        // skipped, hence the check.
        m_chrome.reset();
        if (m_builtin)
            m_builtin.update(m_app, [](browser::Browser& b, runtime::Context<browser::Browser>& cx) { b.stop(cx); });
        m_app.run_until_idle();
    }

    // Gives none when the limit passes before the task ends. Waits inside the task run on the
    // application's clock, so a plain wait in real time would not bring them to an end.
    template <class T>
    std::optional<T> drive(runtime::Task<T> task, std::chrono::seconds limit = 60s) {
        return qm_test::drive_with_clock(m_app, std::move(task), limit);
    }
    // Folds the two ways to fail, no answer in time and an answer that is an error, into one
    // Result, so that callers check once.
    Outcome outcome(std::optional<Outcome> got) {
        if (!got) return base::fail("the action did not end");
        return std::move(*got);
    }
    // Looks the method up by name and runs its handler as an agent's call. Every call carries the
    // same agent name, so a later action works for the agent that opened the page. An unknown name
    // becomes an error that tells which method was asked for.
    Outcome agent_call(std::string_view method, Json params) {
        params["agent"] = "Codex";
        const auto* entry = control::ControlRegistry::global(m_app).find(method);
        if (!entry) return base::fail(fmt::format("no method {}", method));
        return outcome(drive((*entry->handler)(std::move(params), m_app)));
    }
    // Waits until the built-in browser is ready and builds a new PageTab each time, because the
    // actions take theirs by value and move it along.
    PageTab pipe_tab() {
        auto started = drive(browser::Browser::ready(m_builtin.downgrade(), m_app), 30s);
        EXPECT_TRUE(started && *started);
        return PageTab{.session = started.value().value(), .watch = m_builtin.read(m_app).page_watch};
    }
    // Calls the action itself and not a registered method, so what a method would add to the
    // answer is absent here.
    Outcome pipe(const PipeAction& action) { return outcome(drive(action(m_app, pipe_tab()))); }
    // The user's window has a size of its own; the answers that measure the
    // page need the built-in browser's.
    void size_agents_tab_like_the_built_in_browser() {
        // Needs a tab that the agent already has, so it comes after the first `chrome.open`. A
        // failed assertion leaves just this helper, before m_sized is set, and the next row then
        // tries again.
        const browser::AgentChrome& chrome = browser::agent_chrome(m_app)->read(m_app);
        auto link = chrome.link_connection();
        ASSERT_TRUE(link && !chrome.tabs.empty());
        const std::string tab = chrome.tabs.front().tab_id;
        const auto& viewport = m_builtin.read(m_app).viewport;
        Json metrics = {{"width", viewport.width},
                        {"height", viewport.height},
                        {"deviceScaleFactor", viewport.scale},
                        {"mobile", false}};
        auto sized = drive(browser::cdp_call(m_app, link->with_session(tab), "Emulation.setDeviceMetricsOverride",
                                             std::move(metrics)));
        ASSERT_TRUE(sized && *sized);
        m_sized = true;
    }

    // Declared first and so destroyed last: the store, the bridge's pipe and both profiles lie in
    // this folder while the members below still use it.
    qm_test::TempDir m_root;
    runtime::TestApp m_app;
    std::optional<store::StoreHandle> m_store;
    runtime::Entity<browser::Browser> m_builtin;
    std::shared_ptr<browser::BrowserProcess> m_chrome;
    bool m_sized = false;
    void wait_for_the_extension() {
        // The timer runs on the application's clock, which drive moves along. The application is
        // handed in as a parameter because a coroutine keeps its parameters in its frame, while
        // the captures of a temporary lambda would be gone at the first resume.
        ASSERT_TRUE(drive(
            [](runtime::App& app) -> runtime::Task<bool> {
                while (!browser::chrome_connected(app)) co_await app.timer(50ms);
                co_return true;
            }(m_app),
            60s))
            << "the extension never said hello";
    }
    // The icon has an entry so that the browser's own request for it is not counted as a failed
    // one beside the two pictures of the broken page.
    qm_test::PageServer m_pages{{{"/form", form_page},
                                 {"/long", qm_test::long_page},
                                 {"/drag", qm_test::drag_page},
                                 {"/broken", broken_page},
                                 {"/favicon.ico", ""}}};
};

// What both roads answer alike. The reply notes are the link's own (the
// pipe's actions here run without the built-in browser's methods, which add
// its notes), and Chrome's debugger hands the extension the page's objects
// with their members sorted.
nlohmann::json compared(const Outcome& outcome) {
    // An error becomes an object of its own, so a refusal can be compared like any other answer
    // and does not equal a successful one.
    if (!outcome) return nlohmann::json{{"error", outcome.error().message()}};
    Json answer = *outcome;
    if (answer.is_object()) answer.erase("notes");
    // Reading the text back into nlohmann::json, which keeps an object's members sorted by key,
    // makes the order in which they arrived irrelevant.
    return nlohmann::json::parse(answer.dump());
}

// Each row opens its page in both browsers, runs one action on each road, compares the two
// answers, and then compares what the pages recorded. The answers alone would not show an action
// that reports success but fires other events.
TEST_F(RelayActions, the_page_actions_answer_alike_through_chromes_relay_and_the_built_in_pipe) {
    wait_for_the_extension();
    using browser::TypeRequest;
    // `params` and `on_pipe` describe the same action twice, once as an agent's JSON and once as a
    // direct call, so a change to one needs the same change in the other.
    struct Case {
        const char* page;
        const char* method;
        Json params;
        PipeAction on_pipe;
        // Read in the page afterwards, by each road's own evaluation.
        const char* record;
    };
    const Case cases[] = {
        {"/form", "chrome.snapshot", Json::object(),
         [](runtime::App& app, PageTab t) { return browser::snapshot_action(app, std::move(t)); }, "events.length"},
        {"/form",
         "chrome.type",
         {{"selector", "#name"}, {"text", "Ada"}},
         [](runtime::App& app, PageTab t) {
             return browser::type_action(app, std::move(t),
                                         TypeRequest{.text = "Ada", .target = Json{{"selector", "#name"}}});
         },
         "name.value + ' ' + events.join(' ')"},
        {"/form",
         "chrome.type",
         {{"selector", "#secret"}, {"text", "hunter2"}},
         [](runtime::App& app, PageTab t) {
             return browser::type_action(app, std::move(t),
                                         TypeRequest{.text = "hunter2", .target = Json{{"selector", "#secret"}}});
         },
         "secret.value"},
        {"/form",
         "chrome.select",
         {{"selector", "#fruit"}, {"values", {"pear"}}},
         [](runtime::App& app, PageTab t) {
             // "pear" equals neither an option's value, `a` or `p`, nor a label letter for letter,
             // since the label is "Pear"; the row still expects it to be accepted.
             return browser::select_action(app, std::move(t), Json{{"selector", "#fruit"}}, {"pear"});
         },
         "fruit.value + ' ' + events.join(' ')"},
        {"/form",
         "chrome.click",
         {{"text", "Go"}},
         [](runtime::App& app, PageTab t) {
             return browser::click_action(app, std::move(t), ElementOrPoint{Json{{"text", "Go"}}}, "left", 1, 0);
         },
         "events.join(' ')"},
        {"/form",
         "chrome.hover",
         {{"selector", "#go"}},
         [](runtime::App& app, PageTab t) {
             return browser::hover_action(app, std::move(t), ElementOrPoint{Json{{"selector", "#go"}}});
         },
         "events.join(' ')"},
        {"/form",
         "chrome.press",
         {{"key", "Tab"}},
         [](runtime::App& app, PageTab t) { return browser::press_action(app, std::move(t), "Tab"); },
         "String(document.activeElement.id) + ' ' + events.join(' ')"},
        {"/form",
         "chrome.evaluate",
         {{"expression", "document.title + 1"}},
         [](runtime::App& app, PageTab t) { return browser::evaluate_action(app, std::move(t), "document.title + 1"); },
         "events.length"},
        {"/long",
         "chrome.scroll",
         {{"dy", 900}},
         [](runtime::App& app, PageTab t) { return browser::scroll_action(app, std::move(t), 0, 900, std::nullopt); },
         "scrollY"},
        {"/drag",
         "chrome.drag",
         {{"from", {{"selector", "#source"}}}, {"to", {{"selector", "#target"}}}},
         [](runtime::App& app, PageTab t) {
             // The drag page keeps a list named `record`, which this row reads back in place of
             // the form's `events`.
             return browser::drag_action(app, std::move(t), ElementOrPoint{Json{{"selector", "#source"}}},
                                         ElementOrPoint{Json{{"selector", "#target"}}});
         },
         "record.join(' ')"},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} on {}", c.method, c.page));
        // The row's number makes each address different, such as /form?1 and /form?2, so every
        // open loads a new page with an empty `events`. Both browsers get the same address,
        // because the answers to the open are compared as well.
        const std::string url = m_pages.url(fmt::format("{}?{}", c.page, ++row));
        Outcome opened_in_chrome = agent_call("chrome.open", {{"url", url}});
        ASSERT_TRUE(opened_in_chrome) << opened_in_chrome.error().with_causes();
        // Waits for the first open, since before that the agent has no tab to size, and comes
        // before the first action that is compared.
        if (!m_sized) size_agents_tab_like_the_built_in_browser();
        Outcome opened_in_pipe =
            pipe([url](runtime::App& app, PageTab t) { return browser::open_action(app, std::move(t), url); });
        ASSERT_TRUE(opened_in_pipe) << opened_in_pipe.error().with_causes();
        EXPECT_EQ(compared(opened_in_chrome), compared(opened_in_pipe));

        Outcome in_chrome = agent_call(c.method, c.params);
        Outcome in_pipe = pipe(c.on_pipe);
        // Only the password field is refused, on either road, each sending
        // the user where that browser shows the page.
        const bool refused = std::string_view(c.method) == "chrome.type" && c.params["selector"] == "#secret";
        // `refused` tests the method first: the rows for other methods may have no `selector`, and
        // a const Json must not be indexed by a key it lacks.
        EXPECT_EQ(!in_chrome, refused) << (in_chrome ? "" : in_chrome.error().with_causes());
        if (refused) {
            // The two refusals differ in their words, so each is held against its own constant,
            // wrapped as an error to take the same shape in compared.
            EXPECT_EQ(compared(in_chrome), compared(Outcome(base::fail(std::string(browser::password_refusal)))));
            EXPECT_EQ(compared(in_pipe), compared(Outcome(base::fail(std::string(browser::builtin_password_refusal)))));
        } else {
            EXPECT_EQ(compared(in_chrome), compared(in_pipe));
        }

        // Read after the action on both roads. In the password row this would show a road that
        // refused in its answer but typed into the field all the same.
        nlohmann::json chrome_record = compared(agent_call("chrome.evaluate", {{"expression", c.record}}));
        nlohmann::json pipe_record = compared(pipe([record = std::string(c.record)](runtime::App& app, PageTab t) {
            return browser::evaluate_action(app, std::move(t), record);
        }));
        EXPECT_EQ(chrome_record, pipe_record);
    }
}

// What the page did meanwhile is told once, by either browser, each naming
// its own tools.
TEST_F(RelayActions, both_browsers_answer_with_the_pages_new_errors_once) {
    wait_for_the_extension();
    const std::string url = m_pages.url("/broken");
    // An answer without `notes` gives an empty list, so it compares equal to one with nothing to
    // tell; a failed answer gives null, which matches no list.
    auto notes = [](const Outcome& outcome) {
        EXPECT_TRUE(outcome) << outcome.error().with_causes();
        return outcome ? outcome->value("notes", Json::array()) : Json();
    };
    // Goes through the registered method, unlike pipe, because the notes are added there.
    auto builtin_call = [&](std::string_view method, Json params) {
        params["project_id"] = 3;
        params["quiet"] = true;
        return agent_call(method, std::move(params));
    };
    // Three errors are the page's own "boom" and one for each of the two pictures that fail to
    // load; those same two loads are the failed requests. "boom" comes first because the script
    // logs it before it adds the pictures.
    EXPECT_EQ(notes(agent_call("chrome.open", {{"url", url}})),
              Json::array({"3 new console errors (first: boom); see chrome_console.",
                           "2 failed requests; see chrome_network with errors_only."}));
    EXPECT_EQ(notes(builtin_call("browser.open", {{"url", url}})),
              Json::array({"3 new console errors (first: boom); see browser_logs.",
                           "2 failed requests; see browser_logs with kind network and errors_only."}));
    // The page has done nothing new since the open, and what the open already told must not come
    // again.
    EXPECT_EQ(notes(agent_call("chrome.scroll", {{"dy", 10}})), Json::array());
    EXPECT_EQ(notes(builtin_call("browser.scroll", {{"dy", 10}})), Json::array());
}

// A click that names no element, or half a point, is refused before any
// browser is asked, with what is missing.
TEST(BuiltinClick, names_what_its_target_lacks) {
    // No browser program is given to the hub, so the messages below have to come from the check of
    // the parameters and not from a page.
    qm_test::TempDir root;
    runtime::TestApp app;
    auto store = store::StoreHandle::open(root.path() / "quillmarch.db").value();
    browser::BrowserHub::install(app, store, qm_test::test_launching(root.path(), std::nullopt));
    browser::register_builtin_page_methods(app);
    const auto* click = control::ControlRegistry::global(app).find("browser.click");
    ASSERT_TRUE(click);
    // A `y` given as a string counts as absent, a `y` without `x` does not begin a point, and
    // `target` is not taken for a selector.
    const std::pair<Json, const char*> refused[] = {
        {{{"project_id", 3}, {"x", 5}}, "`y` is required with `x`"},
        {{{"project_id", 3}, {"x", 5}, {"y", "7"}}, "`y` is required with `x`"},
        {{{"project_id", 3}, {"y", 7}}, "give `selector`, or `x` and `y`"},
        {{{"project_id", 3}, {"target", "#go"}}, "give `selector`, or `x` and `y`"},
    };
    for (const auto& [params, message] : refused) {
        // The parameters are copied because the handler takes its own, and the originals are still
        // printed if a check fails.
        auto answer = app.block_on((*click->handler)(Json(params), app));
        // Two levels: the task must have ended, and its result must be an error.
        ASSERT_TRUE(answer && !*answer) << params;
        EXPECT_EQ(answer->error().message(), message) << params;
    }
}

}  // namespace
