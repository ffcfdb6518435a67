// The agents' developer tools on a shared tab, over a fake link whose tab
// answers every command at once: what is sent, what the tab keeps, and what
// the agent reads.

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "chrome_link/agent_chrome.h"
#include "chrome_link/bridge.h"
#include "chrome_link/chrome_methods.h"
#include "chrome_link/page_methods.h"
#include "chrome_link/workflow_run.h"
#include "control/pipe.h"
#include "control/registry.h"
#include "platform/local_socket.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"

namespace {

using base::Json;
using browser::AgentChrome;
using browser::CdpEvent;

// One command as the fake connection received it. `session` stays empty when the message carried
// no sessionId, so a command meant for a tab can be told from one that names none.
struct Sent {
    std::string method;
    Json params;
    std::string session = {};
};

class Diagnostics : public ::testing::Test {
protected:
    template <class F>
    auto update(F&& fn) {
        // Passes on whatever the callback returns, so a test can read a value out of the entity in
        // the same step that looks it up.
        return browser::agent_chrome(m_app)->update(m_app, std::forward<F>(fn));
    }
    void SetUp() override {
        AgentChrome::start(m_app, std::nullopt, {m_dir.path() / "chrome-bridge.pipe", m_dir.path()});
        browser::register_chrome_page_methods(m_app);
        update([&](AgentChrome& c, runtime::Context<AgentChrome>&) {
            // The number 1 is used three times and has to agree: here, as the key in
            // `connections`, and as the link number `tab_event` passes with each batch.
            c.link = 1;
            c.browser = browser::BrowserConnected{"Chrome 120"};
            c.agents["codex"].label = "Codex";
            // The tab answers on the next turn of the loop, as a real link would.
            browser::CdpConnection cdp([this](std::string line) -> base::Result<void> {
                Json message = *base::parse_json(line);
                // Recorded before the refusal is looked up, so a command that Chrome turns down
                // still shows in `m_sent`.
                m_sent.push_back({message["method"], message.value("params", Json::object()),
                                  message.value("sessionId", std::string())});
                Json reply = {{"id", message["id"]}};
                // A refusal wins over an answer set for the same method. A method in neither map
                // gets an empty object as its result, so a tool that sends a command the test does
                // not care about still runs to its end.
                if (auto refused = m_refuse.find(message["method"]); refused != m_refuse.end())
                    reply["error"] = {{"message", refused->second}};
                else
                    reply["result"] =
                        m_answers.count(message["method"]) ? m_answers[message["method"]] : Json::object();
                // The reply is posted, not handled here, because the sender is still inside its
                // own send. It also reaches the connection through `m_cdp`, which is assigned only
                // after this callback has been built.
                m_app.foreground().post([this, reply] { m_cdp->handle_message(reply); });
                return {};
            });
            m_cdp = cdp;
            // The extension's notes go into a socket nobody reads.
            int ends[2];
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
            auto stream = std::make_shared<platform::LocalStream>(platform::UniqueFd(ends[0]));
            // The far end has to stay open as long as the fixture lives. If it closed, what the
            // writer sends would fail instead of waiting unread in the socket.
            m_peer = platform::UniqueFd(ends[1]);
            auto writer =
                std::make_shared<browser::BridgeWriter>(control::PipeWriter(stream), control::PipeReader(stream));
            c.connections.emplace(1, browser::LinkConnection{.cdp = cdp, .writer = writer, .events = {}});
            c.add_tab("codex", "12", cdp.with_session("12"), false).url = "https://a.test/";
        });
    }

    // Delivers one event as a batch of its own, under tab 12's session. Work that the event leaves
    // for later needs a `run_until_idle` afterwards.
    void tab_event(std::string method, Json params) {
        update([&](AgentChrome& c, runtime::Context<AgentChrome>& cx) {
            AgentChrome::receive_batch(c, cx, {CdpEvent{std::move(method), "12", std::move(params)}}, 1, m_app);
        });
    }
    // Runs a registered tool as the agent "codex" and waits for up to ten seconds. Two failures
    // are folded into one result: a task that never finished becomes "no answer", and otherwise
    // the tool's own result is returned. The method must be registered first, since the entry
    // found is used unchecked.
    base::Result<Json> call(std::string_view method, Json params) {
        params["owner"] = "codex";
        const auto* entry = control::ControlRegistry::global(m_app).find(method);
        auto reply = (*entry->handler)(std::move(params), m_app);
        auto outcome = m_app.block_on(reply, std::chrono::seconds(10));
        if (!outcome) return base::fail("no answer");
        return std::move(*outcome);
    }
    // A call whose steps wait on the clock, which moves on while it runs.
    base::Result<Json> call_in_time(std::string_view method, Json params) {
        params["owner"] = "codex";
        const auto* entry = control::ControlRegistry::global(m_app).find(method);
        auto reply = m_app.spawn((*entry->handler)(std::move(params), m_app));
        // Each round runs everything that is ready and then moves the clock by 100 ms, so 600
        // rounds give a tool 60 seconds of test time. The clock is left alone once the reply is
        // there, so that timers started by the call, such as the idle watch, are not pushed
        // further than needed.
        for (int i = 0; i < 600 && reply.is_pending(); ++i) {
            m_app.run_until_idle();
            if (reply.is_pending()) m_app.advance_clock(std::chrono::milliseconds(100));
        }
        if (reply.is_pending()) return base::fail("no answer");
        return *reply.take();
    }
    // What went to the tab `session` with that method.
    std::vector<Json> sent_to(std::string_view session, std::string_view method) {
        // Matches both session and method and keeps the order of sending, so `back()` on the
        // result is the latest such command. The log is cumulative unless a test clears `m_sent`.
        std::vector<Json> found;
        for (const Sent& sent : m_sent)
            if (sent.session == session && sent.method == method) found.push_back(sent.params);
        return found;
    }
    // Leaves out the Runtime and Page commands, which the overlay and the page scripts send
    // alongside a tool's own work. Expected lists can then name just the commands a tool is about;
    // a test that cares about the others uses `sent_to`.
    std::vector<std::string> methods() {
        std::vector<std::string> names;
        for (const Sent& sent : m_sent)
            if (!sent.method.starts_with("Runtime.") && !sent.method.starts_with("Page.")) names.push_back(sent.method);
        return names;
    }
    // Refers to the live record, so it shows later changes, but it may only be called while tab 12
    // is held. After the tab is given back, the tests ask `has_tab` instead.
    browser::AgentTab& tab() {
        return *update([](AgentChrome& c, runtime::Context<AgentChrome>&) { return c.tab("12"); });
    }

    qm_test::TempDir m_dir;
    runtime::TestApp m_app;
    std::vector<Sent> m_sent;
    // Results by method name, whatever the session: two tabs that send the same command get the
    // same answer.
    std::map<std::string, Json> m_answers;
    // Error messages by method name. An entry refuses each such command until the test erases it.
    std::map<std::string, std::string> m_refuse;
    std::optional<browser::CdpConnection> m_cdp;
    platform::UniqueFd m_peer;
};

// The body is given as JSON and goes out as its compact text, {"items":[]}, which is the 12 bytes
// the listing reports. With no method, status or type given, the rule fits any method and answers
// 200 as application/json.
TEST_F(Diagnostics, held_back_requests_are_answered_by_the_first_fitting_rule_or_let_through) {
    auto added = call("chrome.mock", {{"url", "*/api/*"}, {"body", {{"items", Json::array()}}}});
    ASSERT_TRUE(added) << added.error().message();
    EXPECT_TRUE((*added)["text"].get<std::string>().starts_with(
        "Mocked requests:\n- any */api/* \u2192 200 application/json (12 bytes); answered 0 time(s)\nMocks last"))
        << (*added)["text"];
    ASSERT_TRUE(call("chrome.mock", {{"url", "*/api/orders"}, {"method", "post"}, {"fail", "offline"}}));
    // Each added rule sends Fetch.enable again with the whole list of patterns, so the last
    // command holds both, in the order of the rules. The patterns carry no method: whether a rule
    // for POST fits is decided when the request is held back.
    ASSERT_EQ(methods(), (std::vector<std::string>{"Fetch.enable", "Fetch.enable"}));
    EXPECT_EQ(m_sent.back().params.dump(), R"({"patterns":[{"urlPattern":"*/api/*","requestStage":"Request"},)"
                                           R"({"urlPattern":"*/api/orders","requestStage":"Request"}]})");
    m_sent.clear();

    auto paused = [&](std::string id, std::string url, std::optional<std::string> method) {
        // The method is left out altogether when none is given, which lets the test deliver a
        // request without that field.
        Json request = {{"url", url}};
        if (method) request["method"] = *method;
        tab_event("Fetch.requestPaused", {{"requestId", id}, {"request", request}});
        m_app.run_until_idle();
    };
    // The broader rule came first, so it answers the POST too.
    paused("r1", "https://a.test/api/orders", "POST");
    paused("r2", "https://a.test/page", std::nullopt);
    ASSERT_EQ(methods(), (std::vector<std::string>{"Fetch.fulfillRequest", "Fetch.continueRequest"}));
    EXPECT_EQ(m_sent[0].params.dump(),
              R"({"requestId":"r1","responseCode":200,"responseHeaders":[{"name":"Content-Type","value":)"
              R"("application/json"}],"body":"eyJpdGVtcyI6W119"})");
    EXPECT_EQ(m_sent[1].params.dump(), R"({"requestId":"r2"})");
    // Both rules fit the POST to /api/orders, but only the one that answered counts a hit.
    EXPECT_EQ(tab().mocked_rules[0].hits, 1u);
    EXPECT_EQ(tab().mocked_rules[1].hits, 0u);

    // A refused answer lets the request through and shows on the rule.
    m_sent.clear();
    // A request held back by Fetch waits until it is answered or continued, so a refused answer
    // has to be followed by a continue or the page would hang on it. The refused try still counts
    // as a hit: r1 and r3 make the two in the listing below.
    m_refuse["Fetch.fulfillRequest"] = "Invalid InterceptionId.";
    paused("r3", "https://a.test/api/x", "GET");
    EXPECT_EQ(methods(), (std::vector<std::string>{"Fetch.fulfillRequest", "Fetch.continueRequest"}));
    auto listed = call("chrome.mock", {{"action", "list"}});
    ASSERT_TRUE(listed);
    EXPECT_NE((*listed)["text"].get<std::string>().find(
                  "answered 2 time(s); Chrome refused the last answer, so that request went to the network: Invalid "
                  "InterceptionId."),
              std::string::npos)
        << (*listed)["text"];

    auto cleared = call("chrome.mock", {{"action", "clear"}});
    EXPECT_EQ((*cleared)["text"], "No request is mocked now.");
    EXPECT_TRUE(tab().mocked_rules.empty());
    // Action names are matched exactly, so capitals are refused by name rather than read as `add`.
    EXPECT_EQ(call("chrome.mock", {{"action", "ADD"}, {"url", "*"}}).error().message(),
              "unknown action `ADD`: add, list or clear");
}

// Follows an emulation from its commands to its end: the tab keeps a readable label for each
// setting, Stop undoes them, and the same labels come back in the note that tells the agent what
// it lost.
TEST_F(Diagnostics, stop_undoes_the_emulation_and_the_agent_hears_why) {
    // Each tool call on the tab starts its idle watch afresh.
    EXPECT_FALSE(tab().watcher.is_pending());
    auto emulated = call("chrome.emulate", {{"device", "phone"}, {"network", "slow-3g"}});
    ASSERT_TRUE(emulated) << emulated.error().message();
    EXPECT_EQ(methods(),
              (std::vector<std::string>{"Emulation.setDeviceMetricsOverride", "Emulation.setTouchEmulationEnabled",
                                        "Network.emulateNetworkConditions"}));
    EXPECT_EQ(tab().emulations, (std::vector<std::string>{"phone 390\u00d7844 at 3\u00d7", "slow-3g network"}));
    EXPECT_TRUE(tab().not_before.has_value());
    EXPECT_TRUE(tab().watcher.is_pending());
    m_sent.clear();
    update([&](AgentChrome& c, runtime::Context<AgentChrome>& cx) {
        AgentChrome::set_paused(c, cx, "codex", true, m_app);
    });
    m_app.run_until_idle();
    // Undoing sends more than the three commands that set the emulation up. The nine counted here
    // leave out Runtime and Page commands, so the paused bar's own traffic does not change the
    // number.
    EXPECT_EQ(methods().size(), 9u);
    EXPECT_EQ(methods().back(), "Fetch.disable");
    EXPECT_TRUE(tab().emulations.empty());
    EXPECT_EQ(
        update([](AgentChrome& c, runtime::Context<AgentChrome>&) { return c.agents["codex"].notes; }),
        (std::vector<std::string>{"the emulation (phone 390\u00d7844 at 3\u00d7, slow-3g network) ended: the user "
                                  "pressed Stop. Set them again if you still need them."}));
}

TEST_F(Diagnostics, the_overlay_hides_twenty_seconds_after_the_last_show_unless_the_user_stopped_the_agent) {
    // The page scripts need a main frame and a world of their own to run in. These two answers
    // give them frame F and context 5, so the overlay calls really get sent.
    m_answers["Page.getFrameTree"] = {{"frameTree", {{"frame", {{"id", "F"}}}}}};
    m_answers["Page.createIsolatedWorld"] = {{"executionContextId", 5}};
    auto hides = [&] {
        return std::count_if(m_sent.begin(), m_sent.end(), [](const Sent& sent) {
            return sent.method == "Runtime.evaluate" &&
                   sent.params.value("expression", "") == "window.__qmOverlay.hide()";
        });
    };
    ASSERT_TRUE(call("chrome.emulate", {{"cpu", 2}}));
    // Nineteen seconds is just short of the limit and two more make 21, so the two checks enclose
    // the twenty seconds from both sides.
    m_app.advance_clock(std::chrono::seconds(19));
    m_app.run_until_idle();
    EXPECT_EQ(hides(), 0);
    m_app.advance_clock(std::chrono::seconds(2));
    m_app.run_until_idle();
    EXPECT_EQ(hides(), 1);

    // Stop's paused bar stays: the hide an earlier show left is dropped.
    ASSERT_TRUE(call("chrome.emulate", {{"cpu", 3}}));
    update([&](AgentChrome& c, runtime::Context<AgentChrome>& cx) {
        // Stop shows its bar only in attached tabs, so the tab is marked attached here to be sure
        // that there is a bar to keep.
        c.tab("12")->attached = true;
        AgentChrome::set_paused(c, cx, "codex", true, m_app);
    });
    // Thirty seconds is well past the twenty that the second show started. The count staying at 1
    // proves that the pending hide was cancelled, not merely late.
    m_app.advance_clock(std::chrono::seconds(30));
    m_app.run_until_idle();
    EXPECT_EQ(hides(), 1);
}

// Two different marks are at work. The listings move the one that `new_only` reads, while the
// notes for the next page action keep their own, so an error already listed is still announced
// once.
TEST_F(Diagnostics, listings_read_the_tab_log_and_move_their_marks) {
    for (int i = 0; i < 3; ++i)
        tab_event("Runtime.consoleAPICalled", {{"type", i == 2 ? "error" : "log"}, {"args", {{{"value", i}}}}});
    tab_event("Network.requestWillBeSent",
              {{"requestId", "7"}, {"request", {{"url", "https://a.test/api"}, {"method", "GET"}}}, {"type", "XHR"}});
    tab_event("Network.responseReceived",
              {{"requestId", "7"}, {"response", {{"status", 500}, {"statusText", "Oops"}}}});

    auto console = call("chrome.console", {{"level", "warn"}});
    ASSERT_TRUE(console);
    EXPECT_EQ(*console, (Json{{"text", "[error] 2"}, {"url", "https://a.test/"}}));
    // The listing before this one showed only the error, yet its mark moved past all three
    // entries. The two plain log lines it filtered out therefore no longer count as new.
    EXPECT_EQ((*call("chrome.console", {{"new_only", true}}))["text"], "Nothing logged.");
    EXPECT_EQ((*call("chrome.network", {{"errors_only", true}}))["text"],
              "#7 GET https://a.test/api \u2192 500 Oops (xhr)");
    EXPECT_EQ((*call("chrome.network", {{"new_only", true}}))["text"], "No requests.");

    // Leading # signs are dropped from the id, so the agent may copy it as the listing prints it.
    // Asking for the body sends one more command to the tab, with the bare request id.
    auto one = call("chrome.request", {{"id", "##7"}, {"body", true}});
    ASSERT_TRUE(one) << one.error().message();
    EXPECT_TRUE(
        (*one)["text"].get<std::string>().starts_with("GET https://a.test/api\nStatus: 500 Oops\nType: XHR \n"));
    EXPECT_EQ(m_sent.back().params, (Json{{"requestId", "7"}}));
    EXPECT_EQ(call("chrome.request", {{"id", "8"}}).error().message(),
              "no request #8 on your current page (chrome_network lists them)");

    // The next page action's notes name the error and the failed request once.
    auto notes = update([&](AgentChrome& c, runtime::Context<AgentChrome>&) {
        // Notes already queued for the agent come first, then the counts from the page log.
        // Collecting empties the queue and moves the marks, which is why the second call below
        // returns nothing.
        c.agents["codex"].notes.push_back("queued");
        return browser::collect_notes(c, "12", "codex");
    });
    EXPECT_EQ(notes, (std::vector<std::string>{"queued", "1 new console error (first: 2); see chrome_console.",
                                               "1 failed request; see chrome_network with errors_only."}));
    EXPECT_TRUE(update([&](AgentChrome& c, runtime::Context<AgentChrome>&) {
                    return browser::collect_notes(c, "12", "codex");
                }).empty());

    ASSERT_TRUE(call("chrome.console", {{"clear", true}}));
    EXPECT_EQ((*call("chrome.errors", Json::object()))["text"], "No errors in your tab's console since you opened it.");
    // Tab 12 is still held here. The tools go by the agent's current tab, so without one they
    // refuse even though a record exists.
    update([](AgentChrome& c, runtime::Context<AgentChrome>&) { c.agents["codex"].current_tab.reset(); });
    EXPECT_EQ(call("chrome.console", Json::object()).error().message(),
              "You have no page open in Chrome yet: open one with chrome_open.");
}

TEST_F(Diagnostics, a_shared_tab_goes_back_to_the_user_and_an_own_tab_closes_only_when_chrome_says_so) {
    browser::register_chrome_method(m_app, "chrome.tabs", browser::chrome_tabs);
    update([](AgentChrome& c, runtime::Context<AgentChrome>&) {
        c.tab("12")->shared = true;
        c.tab("12")->attached = true;
        // Tab 13 borrows tab 12's session, which is enough for a tab that is only closed. It
        // stands second now and moves up to index 0 once tab 12 is gone.
        c.add_tab("codex", "13", *c.tab("12")->session, false);
    });
    // Giving a shared tab back succeeds even when the detach is refused: the record goes either
    // way, and the user keeps the tab.
    m_refuse["Quillmarch.detach"] = "No tab with given id.";
    auto given = call("chrome.tabs", {{"action", "close"}, {"index", 0}});
    ASSERT_TRUE(given) << given.error().message();
    EXPECT_EQ((*given)["text"], "Gave the tab back to the user; it stays open.");
    EXPECT_EQ(methods().back(), "Quillmarch.detach");
    EXPECT_EQ(update([](AgentChrome& c, runtime::Context<AgentChrome>&) { return c.has_tab("12"); }), false);

    // For the agent's own tab a refusal counts. Chrome's message is passed on and the record
    // stays, so the same close can be tried again once Chrome agrees.
    m_refuse["Quillmarch.closeTab"] = "Chrome said no.";
    EXPECT_EQ(call("chrome.tabs", {{"action", "close"}, {"index", 0}}).error().message(), "Chrome said no.");
    EXPECT_TRUE(update([](AgentChrome& c, runtime::Context<AgentChrome>&) { return c.has_tab("13"); }));
    m_refuse.erase("Quillmarch.closeTab");
    auto closed = call("chrome.tabs", {{"action", "close"}, {"index", 0}});
    ASSERT_TRUE(closed) << closed.error().message();
    EXPECT_EQ((*closed)["text"], "Closed.");
    // Tabs are kept under text ids, but the extension is sent the number.
    EXPECT_EQ(m_sent.back().params, (Json{{"tabId", 13}}));
    EXPECT_FALSE(update([](AgentChrome& c, runtime::Context<AgentChrome>&) { return c.has_tab("13"); }));
}

TEST_F(Diagnostics, stop_and_continue_reach_every_attached_tab_even_before_the_agent_acted_in_it) {
    m_answers["Page.getFrameTree"] = {{"frameTree", {{"frame", {{"id", "F"}}}}}};
    m_answers["Page.createIsolatedWorld"] = {{"executionContextId", 5}};
    update([&](AgentChrome& c, runtime::Context<AgentChrome>&) {
        c.add_tab("codex", "13", m_cdp->with_session("13"), false);
        // Tab 14 is held but not attached, so neither Stop nor Continue may send it an overlay
        // call.
        c.add_tab("codex", "14", m_cdp->with_session("14"), false).attached = false;
    });
    auto overlay_calls = [&](std::string_view session) {
        std::vector<std::string> calls;
        // The injected page scripts also travel as Runtime.evaluate, so only expressions that
        // begin with the overlay's name are kept.
        for (const Json& params : sent_to(session, "Runtime.evaluate")) {
            std::string expression = params.value("expression", "");
            if (expression.starts_with("window.__qmOverlay.")) calls.push_back(expression);
        }
        return calls;
    };
    update([&](AgentChrome& c, runtime::Context<AgentChrome>& cx) {
        AgentChrome::set_paused(c, cx, "codex", true, m_app);
    });
    m_app.run_until_idle();
    for (std::string_view session : {"12", "13"}) {
        // The page scripts go in first, so the paused bar has an overlay to show on.
        EXPECT_EQ(sent_to(session, "Page.addScriptToEvaluateOnNewDocument").size(), 1u) << session;
        ASSERT_EQ(sent_to(session, "Page.createIsolatedWorld").size(), 1u) << session;
        EXPECT_EQ(overlay_calls(session), (std::vector<std::string>{R"(window.__qmOverlay.show("Codex", true))"}))
            << session;
    }
    EXPECT_TRUE(sent_to("14", "Runtime.evaluate").empty());

    update([&](AgentChrome& c, runtime::Context<AgentChrome>& cx) {
        AgentChrome::set_paused(c, cx, "codex", false, m_app);
    });
    m_app.run_until_idle();
    for (std::string_view session : {"12", "13"}) {
        EXPECT_EQ(overlay_calls(session).back(), "window.__qmOverlay.hide()") << session;
        // The world made for Stop serves Continue.
        EXPECT_EQ(sent_to(session, "Page.createIsolatedWorld").size(), 1u) << session;
    }
    EXPECT_TRUE(sent_to("14", "Runtime.evaluate").empty());
}

TEST_F(Diagnostics, what_the_page_actions_keep_of_a_tab_goes_with_its_record_and_its_debugger_session) {
    browser::register_chrome_method(m_app, "chrome.tabs", browser::chrome_tabs);
    m_answers["Page.getFrameTree"] = {{"frameTree", {{"frame", {{"id", "F"}}}}}};
    m_answers["Page.createIsolatedWorld"] = {{"executionContextId", 5}};
    // Closing a shared tab only gives it back, which lets the same tab id return to the agent
    // later with a new record.
    update([](AgentChrome& c, runtime::Context<AgentChrome>&) { c.tab("12")->shared = true; });
    auto scripts_added = [&] { return sent_to("12", "Page.addScriptToEvaluateOnNewDocument").size(); };
    // Pressing a key has steps that wait on the clock, so a plain `call` would not bring it to its
    // end.
    auto press = [&] { return call_in_time("chrome.press", {{"key", "Escape"}}); };
    auto pressed = press();
    ASSERT_TRUE(pressed) << pressed.error().message();
    EXPECT_EQ(scripts_added(), 1u);

    // The user answers a dialog after the tab went back to them; Chrome's
    // debugger was gone, so no event said so.
    tab_event("Page.javascriptDialogOpening", {{"type", "alert"}, {"message", "Saved"}});
    auto given = call("chrome.tabs", {{"action", "close"}, {"index", 0}});
    ASSERT_TRUE(given) << given.error().message();
    EXPECT_EQ(update([](AgentChrome& c, runtime::Context<AgentChrome>&) { return c.has_tab("12"); }), false);
    update([&](AgentChrome& c, runtime::Context<AgentChrome>&) {
        c.add_tab("codex", "12", m_cdp->with_session("12"), true);
    });
    pressed = press();
    ASSERT_TRUE(pressed) << pressed.error().message();
    // The scripts added by the debugger that let go went with it.
    EXPECT_EQ(scripts_added(), 2u);

    // Attached again after the idle watch let go: a new session, scripts added anew.
    update([](AgentChrome& c, runtime::Context<AgentChrome>& cx) {
        c.idle_detached("12");
        AgentChrome::reattached(c, cx, "12");
    });
    ASSERT_TRUE(press());
    EXPECT_EQ(scripts_added(), 3u);
}

// Runs the three ways to open a tab through the same checks: the same first commands in the same
// order, then attached, not shared, watched and current for the agent.
TEST_F(Diagnostics, every_way_to_a_new_tab_sets_it_up_and_watches_it_alike) {
    browser::register_chrome_method(m_app, "chrome.tabs", browser::chrome_tabs);
    browser::register_builtin_page_methods(m_app);
    m_answers["Page.getFrameTree"] = {{"frameTree", {{"frame", {{"id", "F"}}}}}};
    m_answers["Page.createIsolatedWorld"] = {{"executionContextId", 5}};
    struct Case {
        std::string_view method;
        Json params;
        std::string url;
    };
    const Case cases[] = {
        {"chrome.open", {{"url", "a.test/x"}, {"new_tab", true}}, ""},
        {"chrome.tabs", {{"action", "new"}, {"url", "https://a.test/y"}}, ""},
        {"chrome.tabs", {{"action", "new"}}, "about:blank"},
    };
    const std::vector<std::string> set_up = {
        "Page.enable",        "Runtime.enable",    "Log.enable", "Network.enable", "Page.setLifecycleEventsEnabled",
        "Runtime.addBinding", "Runtime.addBinding"};
    int number = 20;
    for (const Case& c : cases) {
        const std::string id = std::to_string(++number);
        // Each round gets its own tab number, 21 to 23, so the commands can be told apart by
        // session without clearing the log.
        m_answers["Quillmarch.openTab"] = {{"tabId", number}};
        auto opened = call_in_time(c.method, c.params);
        ASSERT_TRUE(opened) << c.params << ": " << opened.error().message();
        // The fake page has no title or address to report; the blank tab's answer is written out.
        EXPECT_EQ((*opened)["url"], c.url) << c.params;
        std::vector<std::string> first;
        // Only the first seven commands of the new session are compared, so anything sent before
        // the set-up was complete would break the match.
        for (const Sent& sent : m_sent)
            if (sent.session == id && first.size() < set_up.size()) first.push_back(sent.method);
        EXPECT_EQ(first, set_up) << c.params;
        auto held = update([&](AgentChrome& chrome, runtime::Context<AgentChrome>&) {
            const browser::AgentTab* tab = chrome.tab(id);
            return tab && tab->attached && !tab->shared && tab->watcher.is_pending() &&
                   chrome.agents.at("codex").current_tab == id;
        });
        EXPECT_TRUE(held) << c.params;
    }
    // An address opens only after the set-up, in the new tab.
    EXPECT_EQ(sent_to("21", "Page.navigate"), (std::vector<Json>{{{"url", "http://a.test/x"}}}));
    EXPECT_EQ(sent_to("22", "Page.navigate"), (std::vector<Json>{{{"url", "https://a.test/y"}}}));
    EXPECT_TRUE(sent_to("23", "Page.navigate").empty());

    // A paused agent may not open tabs either. The refusal comes without any wait on the clock, so
    // the plain `call` is enough.
    update([](AgentChrome& c, runtime::Context<AgentChrome>&) { c.agents["codex"].paused = true; });
    for (const Case& c : cases)
        EXPECT_TRUE(call(c.method, c.params).error().message().starts_with("The user pressed Stop")) << c.params;
}

}  // namespace

TEST_F(Diagnostics, a_replay_takes_its_tab_as_the_page_tools_do_and_attaches_one_the_idle_watch_let_go) {
    update([](AgentChrome& c, runtime::Context<AgentChrome>&) { c.idle_detached("12"); });
    auto page = browser::link_workflow_page(m_app, browser::agent_chrome(m_app)->downgrade(), {"codex", "Codex"});
    auto pressed = m_app.block_on(m_app.spawn(page->press("Escape")), std::chrono::seconds(10));
    // Two layers are checked: the outer one is empty if the press did not finish in ten seconds,
    // the inner one holds the press's own success or error.
    ASSERT_TRUE(pressed && *pressed) << (pressed ? pressed->error().message() : "no answer");
    const std::vector<std::string> sent = methods();
    // Attached exactly once, before the key events go out; the tab then counts as attached and its
    // idle watch runs again.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "Quillmarch.attach"), 1);
    EXPECT_TRUE(tab().attached);
    EXPECT_TRUE(tab().watcher.is_pending()) << "the idle watch starts again";
    EXPECT_EQ(sent_to("12", "Input.dispatchKeyEvent").size(), 2u);

    // The same page object is used again after the pause, so this shows that each step asks
    // whether the agent may act, not only the first.
    update([](AgentChrome& c, runtime::Context<AgentChrome>&) { c.agents["codex"].paused = true; });
    auto refused = m_app.block_on(m_app.spawn(page->press("Escape")), std::chrono::seconds(10));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(!*refused && refused->error().message().starts_with("The user pressed Stop"));
}
