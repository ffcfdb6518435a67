/*
 * Plays the browser's side of the Chrome bridge against a running application: a scripted peer
 * writes JSON lines into the bridge's local socket and compares what comes back. A linked test
 * usually says hello, starts a control method whose reply stays pending, answers the bridge's
 * requests by echoing their ids, and then blocks on the reply. The test and the application share
 * one thread, so waiting for a line means running the application, and pauses or timeouts pass by
 * moving its fake clock. Requests are read strictly in order, so one line left unread shifts what
 * later checks see. Tests without the fixture check plain functions and state that need no link.
 */
#include <poll.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "browser/cdp_call.h"
#include "chrome_link/agent_chrome.h"
#include "chrome_link/chrome_methods.h"
#include "chrome_link/inbox.h"
#include "chrome_link/shared_text.h"
#include "chrome_link/site_tools.h"
#include "chrome_link/workflow_run.h"
#include "chrome_link/workflows.h"
#include "control/client.h"
#include "control/registry.h"
#include "platform/local_socket.h"
#include "runtime/test_app.h"
#include "store/settings.h"
#include "test_support/temp_dir.h"

namespace {

using base::Json;

// The extension's messages as they come through the host, and the program's
// answers, as the link's other end writes and reads them.
const Json hello_a = {{"method", "Quillmarch.hello"},
                      {"params", {{"browser", "Chrome 120"}, {"extension", "0.8.2"}, {"instance", "profile-a"}}}};
// Differs from `hello_a` in the instance alone, so a refusal of it can only come from the profile
// and not from the browser's name or the extension's number.
const Json hello_b = {{"method", "Quillmarch.hello"},
                      {"params", {{"browser", "Chrome 120"}, {"extension", "0.8.2"}, {"instance", "profile-b"}}}};
// Compared as raw text, so the order of the keys counts as well as their values. The same line is
// expected again when the last agent tab is gone, because an agent without tabs is not listed.
const std::string first_status = R"({"method":"Quillmarch.status","params":{"waiting":[],"working":[],"agents":[]}})";
const std::string busy = R"({"method":"Quillmarch.busy"})";

// One host's end of the bridge, read while the application runs.
class ScriptedHost {
public:
    // The socket's name is read from the file and not fixed here, so the bridge must have been
    // started on that file before a host is made.
    ScriptedHost(runtime::TestApp& app, const std::filesystem::path& name_file) : m_app(app) {
        auto name = control::read_pipe_name(name_file);
        EXPECT_TRUE(name) << name.error().with_causes();
        auto stream = platform::connect_local(*name);
        EXPECT_TRUE(stream) << stream.error().with_causes();
        m_stream = std::make_unique<platform::LocalStream>(std::move(*stream));
    }

    void send(const Json& message) { send_text(base::to_json_text(message) + "\n"); }
    // Adds no line feed, which lets a test send malformed lines or many messages at once. A write
    // may take just part of the text, so the rest is sent until none is left; an error or a write
    // of zero bytes fails the test and leaves the loop.
    void send_text(std::string_view text) {
        while (!text.empty()) {
            auto n = m_stream->write(text);
            ASSERT_TRUE(n && *n > 0);
            text.remove_prefix(*n);
        }
    }
    // The next line, without its line feed; empty at the end of the stream
    // or when nothing comes while the application runs for ten seconds.
    std::string next_line() {
        while (true) {
            // One read can bring several lines or a part of one, so the buffer is served before
            // the socket is touched. After a read of "a\nb\n" this call gives "a" and the next one
            // gives "b" without reading.
            if (auto feed = m_buffer.find('\n'); feed != std::string::npos) {
                std::string line = m_buffer.substr(0, feed);
                m_buffer.erase(0, feed + 1);
                return line;
            }
            // The application writes its answer on this same thread, so a read that blocked here
            // would keep that answer from being written. Running the application until the socket
            // is readable avoids this.
            if (!m_app.run_until([&] { return readable(); })) return {};
            char chunk[65536];
            auto n = m_stream->read(chunk);
            if (!n || *n == 0) return {};
            m_buffer.append(chunk, *n);
        }
    }
    // A closed peer makes the socket readable with a read of zero bytes, and that is the one case
    // that gives true. Waiting data gives false and loses one byte, so call this when no more
    // lines are expected. Bytes already in `m_buffer` are not looked at.
    bool ended() {
        if (!m_app.run_until([&] { return readable(); })) return false;
        char chunk[1];
        auto n = m_stream->read(chunk);
        return n && *n == 0;
    }
    // Nothing more has come once the application has nothing left to do.
    bool quiet() {
        // Work still queued could write a line later, so the application is run until idle first.
        // Then both places are checked: bytes an earlier read took beyond its line, and bytes
        // still in the socket.
        m_app.run_until_idle();
        return m_buffer.empty() && !readable();
    }
    // Shuts the stream down but keeps the object, so a `drain` thread that is still reading from
    // it sees the end and returns.
    void close() { m_stream->shutdown(); }
    // Moves the fake clock on in small steps until a line waits, for
    // commands that follow a pause.
    bool line_after_time_passes() {
        // At most 200 steps of 100 ms, which is 20 seconds of fake time and well below the minute
        // a site tool is given to answer. In each step the application first gets up to 20 ms to
        // produce its line.
        for (int i = 0; i < 200; ++i) {
            if (m_buffer.find('\n') != std::string::npos || readable()) return true;
            m_app.run_until([&] { return readable(); }, std::chrono::milliseconds(20));
            m_app.advance_clock(std::chrono::milliseconds(100));
        }
        return false;
    }
    // Reads everything on a thread of its own until the stream ends, for
    // bursts whose answers outgrow the socket's buffer.
    std::jthread drain(std::string& into) {
        // The thread uses this host and `into` by reference, so both must outlive it, and `into`
        // may be read only after the join. Do not call `next_line` meanwhile, since both would
        // take bytes from one stream. The thread returns at the end of the stream or on a failed
        // read, so close the host before joining.
        return std::jthread([this, &into] {
            char chunk[65536];
            while (true) {
                auto n = m_stream->read(chunk);
                if (!n || *n == 0) return;
                into.append(chunk, *n);
            }
        });
    }

private:
    bool readable() const {
        // A timeout of zero makes this a check and not a wait, so it can serve as a `run_until`
        // condition. Poll also reports a hang-up without being asked, which is how `ended` and
        // `next_line` wake when the other side closes.
        pollfd watched{m_stream->fd(), POLLIN, 0};
        return ::poll(&watched, 1, 0) > 0;
    }

    runtime::TestApp& m_app;
    std::unique_ptr<platform::LocalStream> m_stream;
    std::string m_buffer;
};

class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        // The name file and the data folder lie in this test's own directory, so tests do not meet
        // each other's bridge. The test of a second program passes the same two paths on purpose.
        browser::AgentChrome::start(m_app, std::nullopt, {m_dir.path() / "chrome-bridge.pipe", m_dir.path()});
        browser::register_chrome_method(m_app, "chrome.tabs", browser::chrome_tabs);
    }

    const browser::AgentChrome& chrome() { return browser::agent_chrome(m_app)->read(m_app); }
    std::filesystem::path name_file() const { return m_dir.path() / "chrome-bridge.pipe"; }
    // A host that said hello and was answered with the full status.
    std::unique_ptr<ScriptedHost> linked_host(const Json& hello) {
        // Reading the status before returning makes sure the hello has been handled, so a test may
        // use the link at once. It also takes that line out of the way of the test's own reads.
        auto host = std::make_unique<ScriptedHost>(m_app, name_file());
        host->send(hello);
        EXPECT_EQ(host->next_line(), first_status);
        return host;
    }
    // Answers the session's set-up after an attach, checking its order.
    void answer_session_steps(ScriptedHost& host, std::string_view tab) {
        // The order is part of the check, and `Runtime.addBinding` is expected twice in a row. The
        // tab's id doubles as the session id. These lines must be consumed after an attach, or the
        // next `next_line` in the test would return one of them.
        const std::string steps[] = {
            "Page.enable",        "Runtime.enable",    "Log.enable", "Network.enable", "Page.setLifecycleEventsEnabled",
            "Runtime.addBinding", "Runtime.addBinding"};
        for (const auto& step : steps) {
            auto request = base::parse_json(host.next_line());
            ASSERT_TRUE(request);
            EXPECT_EQ((*request)["method"], step);
            EXPECT_EQ((*request)["sessionId"], tab);
            host.send({{"id", (*request)["id"]}, {"result", Json::object()}});
        }
    }
    // Calls the registered handler directly, without a control connection. The method must have
    // been registered before, as the entry is used unchecked. The handler starts its work at once
    // and the returned reply is finished later with `block_on`, after the test has answered the
    // bridge's requests.
    control::MethodReply call(std::string_view method, Json params) {
        const auto* entry = control::ControlRegistry::global(m_app).find(method);
        return (*entry->handler)(std::move(params), m_app);
    }

    // Declared before `m_app` and therefore destroyed after it: the application is gone before the
    // directory that holds its name file and data.
    qm_test::TempDir m_dir;
    runtime::TestApp m_app;
};

TEST_F(Bridge, holds_one_browser_at_a_time_and_lets_its_profile_take_over) {
    auto first = linked_host(hello_a);
    EXPECT_TRUE(browser::chrome_connected(m_app));
    EXPECT_EQ(std::get<browser::BrowserConnected>(chrome().browser).name, "Chrome 120");

    // The same browser, another profile: refused, the link stays.
    ScriptedHost other(m_app, name_file());
    other.send(hello_b);
    EXPECT_EQ(other.next_line(), busy);
    // Kept to compare with the link after the takeover, which must be a different one.
    auto held = chrome().link;

    // A second hello on the linked connection changes nothing and sends nothing.
    first->send(hello_a);
    // The same profile after its worker restarted takes the link over and
    // the old connection ends.
    auto again = linked_host(hello_a);
    EXPECT_NE(chrome().link, held);
    // This also covers the repeated hello: had it been answered, a byte would be waiting and
    // `ended` would give false.
    EXPECT_TRUE(first->ended());

    again->close();
    ASSERT_TRUE(m_app.run_until([&] { return !browser::chrome_connected(m_app); }));
    // The instance outlives the connection, while the browser's state falls back to `NoBrowser`.
    EXPECT_EQ(chrome().instance, "profile-a");
    EXPECT_TRUE(std::holds_alternative<browser::NoBrowser>(chrome().browser));
}

TEST_F(Bridge, drops_what_comes_before_the_hello) {
    ScriptedHost host(m_app, name_file());
    host.send({{"method", "Quillmarch.agentControl"}, {"params", {{"owner", "early"}, {"paused", true}}}});
    // Two kinds of bad line: one that is not JSON, and one that is valid JSON but not an object.
    host.send_text("not json\n[1,2]\n");
    host.send(hello_a);
    // The status is the first line to arrive, so nothing was sent back for the earlier messages
    // and the bad lines did not end the connection.
    EXPECT_EQ(host.next_line(), first_status);
    EXPECT_FALSE(chrome().agents.contains("early"));
}

TEST_F(Bridge, answers_asks_and_routes_replies_by_id) {
    auto host = linked_host(hello_a);
    struct Ask {
        Json ref;
        std::string method;
        std::string message;
    };
    // The ref comes back just as it was given, be it a number, a string or an object. Method names
    // are matched by case: `send` is known but has no hook in this test, so it is told to try
    // again, while `Send` and the empty name are unknown.
    const Ask asks[] = {
        {1, "send", "Quillmarch is still starting. Try again in a moment."},
        {"r-2", "Send", "Quillmarch does not know `Send`: update Quillmarch"},
        {Json{{"k", 1}}, "", "Quillmarch does not know ``: update Quillmarch"},
    };
    for (const auto& ask : asks) {
        host->send({{"method", "Quillmarch.ask"},
                    {"params", {{"ref", ask.ref}, {"method", ask.method}, {"params", Json::object()}}}});
        EXPECT_EQ(host->next_line(),
                  base::to_json_text(Json{{"method", "Quillmarch.answer"},
                                          {"params", {{"ref", ask.ref}, {"error", {{"message", ask.message}}}}}}));
    }

    // chrome.tabs lists the shared group through the link.
    auto reply = call("chrome.tabs", {{"agent", "claude-code"}, {"owner", "claude-code-7"}});
    // The pending call has already asked for the list, so its request must be read and answered
    // before `block_on`; the reply cannot finish without it.
    auto request = base::parse_json(host->next_line());
    ASSERT_TRUE(request);
    EXPECT_EQ((*request)["method"], "Quillmarch.listTabs");
    // A reply for no waiting request changes nothing.
    host->send({{"id", 99}, {"result", Json::object()}});
    // Two tabs of the window the user is in, and the one shown in another.
    auto listed = [](int id, std::string title, bool active, bool focused) {
        return Json{{"tabId", id},
                    {"url", "https://" + title + ".test/"},
                    {"title", title},
                    {"active", active},
                    {"focused", focused}};
    };
    host->send({{"id", (*request)["id"]},
                {"result",
                 {{"tabs", Json::array({listed(43, "docs", false, true), listed(44, "mail", true, false),
                                        listed(41, "shop", true, true)})}}}});
    auto answer = m_app.block_on(reply);
    ASSERT_TRUE(answer && *answer) << (answer && !*answer ? answer->error().with_causes() : "no answer");
    // The tabs are sent as 43, 44, 41 and expected as 41, 44, 43. The tab that is active in the
    // focused window comes first, then the one active in another window. Tab 43 is last and
    // unmarked: its window is focused, but it is not the tab on screen.
    EXPECT_EQ((**answer)["text"],
              "You have no tabs.\n\nTabs the user shared (in the Quillmarch group; chrome_tabs take with the id "
              "works in one, without an id the one on screen):\n[41] shop — https://shop.test/ (on screen, the user "
              "is in it)\n[44] mail — https://mail.test/ (on screen)\n[43] docs — https://docs.test/");
}

TEST_F(Bridge, keeps_a_recorded_workflow_and_hands_what_is_sent_to_the_hook) {
    // The store runs on the application's fake clock, so the times it takes from a clock follow
    // the test and not the machine.
    auto store =
        store::StoreHandle::open(m_dir.path() / "q.db", {.clock = m_app.shared_clock(), .migrations = {}}).value();
    std::vector<browser::SendRequest> placed;
    (void)browser::agent_chrome(m_app)->update(m_app, [&](browser::AgentChrome& c, auto&) {
        c.store = store;
        c.hooks =
            browser::ChromeHooks{.send = [&](browser::SendRequest request, runtime::App&) -> base::Result<std::string> {
                                     // The request is kept for the checks below, and the returned
                                     // string is what the extension later receives as `where`.
                                     placed.push_back(std::move(request));
                                     return std::string("the chat in \u201cShop\u201d");
                                 },
                                 .open_chat = {},
                                 .workflow = {}};
    });
    auto host = linked_host(hello_a);
    Json steps = Json::array();
    // 600 steps go past what a saved workflow keeps: the first check after loading expects 500.
    for (int i = 0; i < 600; ++i) steps.push_back({{"type", "click"}, {"at", i}});
    // Read before the save, because the check is that one save raises the count by one and not
    // what the count starts at.
    const std::uint64_t seen = chrome().workflows;
    // The name is a number on purpose. It is not turned into text but replaced by the default
    // "Workflow", and the missing start address is saved as an empty string.
    host->send({{"method", "Quillmarch.ask"},
                {"params", {{"ref", 7}, {"method", "saveWorkflow"}, {"params", {{"name", 5}, {"steps", steps}}}}}});
    EXPECT_EQ(host->next_line(),
              R"({"method":"Quillmarch.answer","params":{"ref":7,"result":{"id":1,"name":"Workflow"}}})");
    EXPECT_EQ(chrome().workflows, seen + 1);
    auto saved = browser::load_workflows(store);
    ASSERT_EQ(saved.size(), 1U);
    EXPECT_EQ(saved[0].steps.size(), 500U);
    EXPECT_EQ(saved[0].start_url, "");
    // Without steps the save is refused with an error, so no empty workflow is stored.
    host->send({{"method", "Quillmarch.ask"},
                {"params", {{"ref", 8}, {"method", "saveWorkflow"}, {"params", {{"name", "x"}}}}}});
    EXPECT_EQ(host->next_line(),
              R"({"method":"Quillmarch.answer","params":{"ref":8,"error":{"message":"nothing was recorded"}}})");

    Json item = {{"kind", "text"}, {"label", "Page"}, {"text", "# Hi"}};
    Json send = {{"to", "new"}, {"items", Json::array({item})}};
    host->send({{"method", "Quillmarch.ask"}, {"params", {{"ref", "s"}, {"method", "send"}, {"params", send}}}});
    EXPECT_EQ(host->next_line(),
              "{\"method\":\"Quillmarch.answer\",\"params\":{\"ref\":\"s\",\"result\":{\"where\":\"the chat in "
              "\u201cShop\u201d\"}}}");
    ASSERT_EQ(placed.size(), 1U);
    // The extension's "new" has become the enum value, and the item of kind "text" the `SendText`
    // alternative with its text unchanged.
    EXPECT_EQ(placed[0].destination, browser::SendDestination::New);
    EXPECT_EQ(std::get<browser::SendText>(placed[0].items.at(0)).text, "# Hi");
}

TEST_F(Bridge, site_tools_are_listed_and_called_over_the_relay) {
    // `SetUp` registers only `chrome.tabs`, so `chrome.site_tools` has to be registered here
    // before `call` can find it.
    browser::register_workflow_methods(m_app);
    auto host = linked_host(hello_a);
    const Json caller = {{"agent", "codex"}};
    (void)browser::agent_chrome(m_app)->update(m_app, [&](browser::AgentChrome& c, auto&) {
        // The tab is placed in the state as already attached and with a session on the link. That
        // way the calls below do not begin with an attach and its set-up steps.
        c.tabs.push_back(browser::AgentTab{.tab_id = "41", .owner = "codex", .attached = true});
        c.tabs.back().session = c.link_connection()->with_session("41");
        // The calls name no tab, so the agent's current tab decides where they go. The record is
        // found through the same caller that the method derives from its parameters.
        browser::agent_record(c, browser::chrome_caller(caller)).current_tab = "41";
    });
    auto event = [&](std::string method, Json params) {
        host->send({{"method", std::move(method)}, {"sessionId", "41"}, {"params", std::move(params)}});
    };
    // Names the page's top frame, which separates the page's own tools from those of embedded
    // frames.
    event("Page.frameNavigated", {{"frame", {{"id", "TOP"}, {"url", "https://shop.test/"}}}});
    // Both shapes of the event are covered: here the frame id stands beside the list, in the next
    // event inside the tool. The two tools share the name "search", so later only the frame can
    // tell them apart.
    event("WebMCP.toolsAdded", {{"frameId", "AD"}, {"tools", {{{"name", "search"}, {"description", "Ads"}}}}});
    event("WebMCP.toolsAdded", {{"tools",
                                 {{{"name", "search"},
                                   {"description", "Finds products"},
                                   {"frameId", "TOP"},
                                   {"inputSchema", {{"type", "object"}}},
                                   {"annotations", {{"readOnlyHint", true}}}}}}});
    // Answers the next command with `result`, after checking what it was.
    auto answer_next = [&](std::string_view method, Json result) {
        auto request = base::parse_json(host->next_line());
        ASSERT_TRUE(request);
        EXPECT_EQ((*request)["method"], method);
        EXPECT_EQ((*request)["sessionId"], "41");
        host->send({{"id", (*request)["id"]}, {"result", std::move(result)}});
    };
    // The agent's overlay comes up before the domain is switched on; the page
    // refusing it changes nothing. Gives the enable's request.
    auto past_overlay = [&] {
        // The methods that come before the enable. Their number is not fixed here; the one demand
        // is that there is at least one, which shows that the overlay was tried first.
        std::vector<std::string> before;
        while (true) {
            auto request = base::parse_json(host->next_line());
            if (!request) return std::optional<Json>();
            EXPECT_EQ((*request)["sessionId"], "41");
            if ((*request)["method"] == "WebMCP.enable") {
                EXPECT_FALSE(before.empty()) << "no overlay before the call";
                return std::optional<Json>(std::move(*request));
            }
            before.push_back((*request)["method"]);
            // Each overlay command is refused, and the loop still expects the enable to follow, so
            // an overlay that cannot be shown must not stop the call.
            host->send({{"id", (*request)["id"]}, {"error", {{"message", "Not in this page"}}}});
        }
    };
    auto answer_enable = [&] {
        auto request = past_overlay();
        ASSERT_TRUE(request);
        host->send({{"id", (*request)["id"]}, {"result", Json::object()}});
    };

    auto listing = call("chrome.site_tools", caller);
    answer_enable();
    // After the enable the bridge pauses on the fake clock before its next command. A plain
    // `next_line` does not move that clock and would wait in vain.
    ASSERT_TRUE(host->line_after_time_passes());
    // The address is 17 + 300 = 317 characters long, more than the listing shows.
    Json ad_frame = {{"frame", {{"id", "AD"}, {"url", "https://ads.test/" + std::string(300, 'x')}}}};
    Json tree = {{"frame", {{"id", "TOP"}, {"url", "https://shop.test/"}}}, {"childFrames", Json::array({ad_frame})}};
    answer_next("Page.getFrameTree", {{"frameTree", tree}});
    auto listed = m_app.block_on(listing);
    ASSERT_TRUE(listed && *listed);
    EXPECT_EQ((**listed)["text"],
              "The page offers these tools (call one with chrome_site_tools, name and input). Ask the user before "
              "calling one that changes something (orders, sends, pays, deletes):\n- search [from an embedded frame: "
              "https://ads.test/" +
                  std::string(200 - 17, 'x') +
                  "]: Ads\n  input: null\n- search (reads only): Finds products\n  input: {\"type\":\"object\"}\nA "
                  "name offered by several frames calls the page's own (top frame) tool when it has one.");

    // The top frame's tool is called, and an answer that comes before the
    // reply to the call is kept for it.
    auto calling = call("chrome.site_tools", {{"agent", "codex"}, {"name", "search"}, {"input", nullptr}});
    answer_enable();
    ASSERT_TRUE(host->line_after_time_passes());
    auto invoke = base::parse_json(host->next_line());
    ASSERT_TRUE(invoke);
    EXPECT_EQ(base::to_json_text((*invoke)["params"]), R"({"frameId":"TOP","toolName":"search","input":null})");
    event("WebMCP.toolResponded", {{"invocationId", "i-1"}, {"status", "Success"}, {"output", {{"found", 2}}}});
    // Only this reply tells the bridge that its call is "i-1". The event with that id has already
    // come, so the waiting call ends from the kept answer.
    host->send({{"id", (*invoke)["id"]}, {"result", {{"invocationId", "i-1"}}}});
    auto called = m_app.block_on(calling);
    ASSERT_TRUE(called && *called);
    // The status is shown as JSON, hence its quotes, and the output is indented by two spaces.
    EXPECT_EQ((**called)["text"], "`search` answered (\"Success\"):\n{\n  \"found\": 2\n}");

    // No answer within the minute withdraws the call.
    auto waiting = call("chrome.site_tools", {{"agent", "codex"}, {"name", "search"}});
    answer_enable();
    ASSERT_TRUE(host->line_after_time_passes());
    answer_next("WebMCP.invokeTool", {{"invocationId", "i-2"}});
    // The clock may move only once the call is recorded as waiting. Moved earlier, the 60 seconds
    // could pass before the wait for the tool's answer has begun.
    ASSERT_TRUE(m_app.run_until([&] { return !chrome().tabs[0].page_calls.empty(); }));
    m_app.advance_clock(std::chrono::seconds(60));
    auto late = m_app.block_on(waiting);
    // The outer value says that the task finished; the timeout itself is the error inside it.
    ASSERT_TRUE(late);
    EXPECT_EQ(late->error().message(), "`search` did not answer within a minute");
    // The timed-out call must leave no entry behind, or the tab would still count it as waiting.
    EXPECT_TRUE(chrome().tabs[0].page_calls.empty());

    // A browser without the domain is told in words, not as a failure.
    auto missing = call("chrome.site_tools", caller);
    auto request = past_overlay();
    ASSERT_TRUE(request);
    // This refusal differs from the overlay's: it says that the command itself does not exist, and
    // the method turns that into an ordinary text result.
    host->send({{"id", (*request)["id"]}, {"error", {{"message", "'WebMCP.enable' wasn't found"}}}});
    auto none = m_app.block_on(missing);
    ASSERT_TRUE(none && *none);
    EXPECT_TRUE((**none)["text"].get<std::string>().starts_with("This Chrome does not offer WebMCP"));
}

TEST(SiteToolsText, marks_a_tool_that_only_reads_under_either_name_of_the_hint) {
    auto line = [](Json annotations) {
        Json tool = {{"name", "find"}, {"description", "Finds"}, {"annotations", std::move(annotations)}};
        std::string text = browser::site_tools_text({tool}, std::nullopt, {});
        // Drops the introduction: the search stops at the line feed before the first entry, and
        // adding one starts the text at its dash. With a single tool no closing sentence about
        // shared names follows, so the rest is exactly one entry.
        return text.substr(text.find("\n- ") + 1);
    };
    // Only the boolean true marks a tool as reading only. The string "true" and the value false
    // leave the mark out, under either name.
    const std::pair<Json, std::string> cases[] = {
        {{{"readOnlyHint", true}}, "- find (reads only): Finds\n  input: null"},
        {{{"readOnly", true}}, "- find (reads only): Finds\n  input: null"},
        {{{"readOnlyHint", "true"}}, "- find: Finds\n  input: null"},
        {{{"readOnly", false}}, "- find: Finds\n  input: null"},
    };
    for (const auto& [annotations, expected] : cases) EXPECT_EQ(line(annotations), expected) << annotations;
}

TEST_F(Bridge, reads_the_text_of_the_first_shared_tabs_no_agent_holds) {
    auto update = [&](auto fn) { browser::agent_chrome(m_app)->update(m_app, fn); };
    // Without the extension the read fails at once.
    update([&](browser::AgentChrome& c, runtime::Context<browser::AgentChrome>& cx) {
        // The failure is in the returned value itself, so there is no task to wait for.
        auto started = browser::read_shared_tabs(c, cx, m_app);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().message(), browser::not_connected_error().message());
    });

    auto host = linked_host(hello_a);
    update([](browser::AgentChrome& c, runtime::Context<browser::AgentChrome>&) {
        // Tab 3 now belongs to an agent, so the reading must pass over it although the list below
        // names it as shared.
        c.tabs.push_back(browser::AgentTab{.tab_id = "3", .owner = "codex", .attached = true});
    });
    // The task is started inside the update but must be finished outside it, since the loop below
    // has to answer its requests first.
    std::optional<browser::SharedTabsTask> reading;
    update([&](browser::AgentChrome& c, runtime::Context<browser::AgentChrome>& cx) {
        auto started = browser::read_shared_tabs(c, cx, m_app);
        ASSERT_TRUE(started);
        reading = std::move(*started);
    });

    // The id is JSON and not a number so that one entry can carry the text "six".
    auto listed = [](Json id, std::string title, bool on_screen = false) {
        return Json{{"tabId", std::move(id)},
                    {"url", "https://" + title + ".test/"},
                    {"title", title},
                    {"active", on_screen},
                    {"focused", on_screen}};
    };
    // The tab the user is in is read first; 3 is an agent's; 9 and 10 are
    // past the eight read.
    Json tabs = Json::array({listed(1, "one"), listed(2, "two"), listed(3, "three"), listed(4, "four"),
                             listed(5, "five"), listed("six", "six"), listed(7, "seven"), listed(8, "eight"),
                             listed(9, "nine"), listed(10, "ten"), listed(11, "eleven", true)});
    // Exactly as long as the limit, so it must come back whole and without the note about a longer
    // page.
    const std::string exact(browser::shared_text_byte_limit, 'a');
    // "é" takes the last byte kept and the first one past it.
    const std::string straddling = std::string(browser::shared_text_byte_limit - 1, 'b') + "\u00e9 and more";
    // Keyed by session, which is the tab's id as text. Tab 8 has null and gets an answer without
    // `markdown`. Tabs 2, "six" and 7 have no entry because their reading must fail before the
    // script runs; `at` would throw if one came that far.
    const std::map<std::string, Json> markdown = {
        {"11", "# Eleven"}, {"1", "# One"}, {"4", exact}, {"5", straddling}, {"8", nullptr}};

    std::vector<std::uint64_t> attached, detached;
    // The eight tabs are 11, 1, 2, 4, 5, six, 7 and 8; those that fail count too. Tab 8 is the
    // last, so its detach ends the loop. If the reading stalls, `next_line` gives an empty string,
    // which does not parse, and the test stops there.
    while (detached.empty() || detached.back() != 8) {
        auto request = base::parse_json(host->next_line());
        ASSERT_TRUE(request) << "the reading stopped";
        const std::string method = (*request)["method"];
        const Json& params = (*request)["params"];
        // The extension's own methods carry no session, so an empty string stands in for it.
        const std::string session = request->value("sessionId", "");
        Json result = Json::object();
        if (method == "Quillmarch.listTabs") {
            result = {{"tabs", tabs}};
        } else if (method == "Quillmarch.attach") {
            attached.push_back(params["tabId"].get<std::uint64_t>());
            // Only the attach of tab 2 gets an error; `continue` skips the normal answer, as a
            // request must be answered once.
            if (params["tabId"] == 2) {
                host->send({{"id", (*request)["id"]}, {"error", {{"message", "Tab is not shared"}}}});
                continue;
            }
        } else if (method == "Quillmarch.detach") {
            detached.push_back(params["tabId"].get<std::uint64_t>());
        } else if (method == "Page.getFrameTree") {
            result = {{"frameTree", {{"frame", {{"id", "F" + session}}}}}};
        } else if (method == "Page.createIsolatedWorld") {
            EXPECT_EQ(base::to_json_text(params),
                      fmt::format(R"({{"frameId":"F{}","worldName":"quillmarch-read"}})", session));
            // 1.5 is no whole number and so no usable context id. Tab 7 must fail here without an
            // evaluate.
            result = {{"executionContextId", session == "7" ? Json(1.5) : Json(40)}};
        } else if (method == "Runtime.evaluate") {
            // The reader script travels in the expression itself, ahead of the call to `clip`; the
            // length check shows that it is there and not assumed to be in the page.
            EXPECT_TRUE(params["expression"].get<std::string>().ends_with(";globalThis.__quillmarch.clip({})"));
            EXPECT_TRUE(params["expression"].get<std::string>().size() > 1000);
            EXPECT_EQ(params["contextId"], 40);
            EXPECT_EQ(params["returnByValue"], true);
            // An agent takes tab 1 while it is being read.
            if (session == "1")
                update([](browser::AgentChrome& c, runtime::Context<browser::AgentChrome>&) {
                    c.tabs.push_back(browser::AgentTab{.tab_id = "1", .owner = "gemini", .attached = true});
                });
            Json value = Json::object();
            if (!markdown.at(session).is_null()) value["markdown"] = markdown.at(session);
            result = {{"result", {{"type", "object"}, {"value", value}}}};
        } else {
            ADD_FAILURE() << "unexpected " << method;
        }
        host->send({{"id", (*request)["id"]}, {"result", result}});
    }
    auto texts = m_app.block_on(*reading);
    ASSERT_TRUE(texts && *texts);
    // Tab 3 is missing because codex holds it, and "six" because its id is no number and never
    // reaches the browser.
    EXPECT_EQ(attached, (std::vector<std::uint64_t>{11, 1, 2, 4, 5, 7, 8}));
    // Tab 1 is not detached, since that would take it away from the agent that claimed it during
    // the reading. Tab 2 is detached even though its attach was refused.
    EXPECT_EQ(detached, (std::vector<std::uint64_t>{11, 2, 4, 5, 7, 8}));
    std::vector<std::string> read;
    for (const auto& tab : **texts) read.push_back(tab.title + ": " + tab.text.substr(0, 100));
    // A tab that cannot be read keeps its place and gives the reason as its text, so one failure
    // does not cost the others. Tab 8, with no markdown in its answer, is read as empty.
    EXPECT_EQ(read, (std::vector<std::string>{
                        "eleven: # Eleven",
                        "one: # One",
                        "two: (This tab could not be read: could not reach the tab: Tab is not shared)",
                        "four: " + exact.substr(0, 100),
                        "five: " + straddling.substr(0, 100),
                        "six: (This tab could not be read: not a Chrome tab: six: invalid digit found in string)",
                        "seven: (This tab could not be read: no world to read in)",
                        "eight: ",
                    }));
    EXPECT_EQ((**texts)[0].url, "https://eleven.test/");
    EXPECT_EQ((**texts)[3].text, exact);
    // "é" takes two bytes in UTF-8 and the limit falls between them. The cut goes back to the
    // whole character before it, which leaves limit - 1 bytes, and the note is added after that.
    EXPECT_EQ((**texts)[4].text,
              straddling.substr(0, browser::shared_text_byte_limit - 1) + "\n\n(The page goes on; this is its start.)");
}

TEST_F(Bridge, takes_a_shared_tab_and_tells_the_popup) {
    auto host = linked_host(hello_a);
    const Json shared = {
        {"tabs",
         Json::array(
             {{{"tabId", 41}, {"url", "https://a.test/"}, {"title", "A"}, {"active", false}, {"focused", false}}})}};
    auto list_answered_with = [&](const Json& result) {
        auto list = base::parse_json(host->next_line());
        ASSERT_TRUE(list);
        EXPECT_EQ((*list)["method"], "Quillmarch.listTabs");
        host->send({{"id", (*list)["id"]}, {"result", result}});
    };
    // A take first asks for a fresh list of shared tabs. Tab 77 is not in it, so the call is
    // refused without an attach. The id may keep the brackets that the listing prints around it.
    auto never_shared = call("chrome.tabs", {{"action", "take"}, {"tab", "[77]"}, {"agent", "codex"}});
    list_answered_with(shared);
    auto refused_unshared = m_app.block_on(never_shared);
    ASSERT_TRUE(refused_unshared && !*refused_unshared);
    EXPECT_EQ(refused_unshared->error().message(),
              "the user has shared no tab [77] (chrome_tabs list shows the shared ones)");

    auto reply = call("chrome.tabs", {{"action", "take"}, {"tab", " [41] "}, {"agent", "codex"}});
    list_answered_with(shared);
    auto attach = base::parse_json(host->next_line());
    ASSERT_TRUE(attach);
    // " [41] " has lost its spaces and brackets and is sent as the number 41.
    EXPECT_EQ(base::to_json_text((*attach)["params"]), R"({"tabId":41})");
    EXPECT_EQ((*attach)["method"], "Quillmarch.attach");
    host->send({{"id", (*attach)["id"]}, {"result", Json::object()}});
    answer_session_steps(*host, "41");
    // The title and address here still come from the list, as the page itself has not been read
    // yet. The label "Codex" is made from the agent's name.
    EXPECT_EQ(
        host->next_line(),
        R"({"method":"Quillmarch.status","params":{"waiting":[],"working":[],"agents":[{"owner":"codex","label":"Codex","paused":false,"tabs":[{"tabId":41,"title":"A","url":"https://a.test/"}]}]}})");
    // The agent's overlay shows on the tab, then the page is read as it is
    // now: the user went on in it after it was listed.
    const Json page_now = {{"title", "A, page 2"}, {"url", "https://a.test/2"}, {"check", false}};
    std::vector<std::string> evaluated;
    // How many commands the overlay needs is left open. The loop answers until the expression with
    // the human check arrives, which is the reading of the page.
    while (evaluated.empty() || evaluated.back().find("check: __qmAgent.humanCheck()") == std::string::npos) {
        auto request = base::parse_json(host->next_line());
        ASSERT_TRUE(request) << "the take stopped";
        EXPECT_EQ((*request)["sessionId"], "41");
        const std::string method = (*request)["method"];
        Json result = Json::object();
        if (method == "Page.getFrameTree") result = {{"frameTree", {{"frame", {{"id", "F"}}}}}};
        if (method == "Page.createIsolatedWorld") result = {{"executionContextId", 9}};
        if (method == "Runtime.evaluate") {
            evaluated.push_back((*request)["params"]["expression"]);
            // Each evaluate gets the same page values, so the test need not know which expression
            // will read them.
            result = {{"result", {{"type", "object"}, {"value", page_now}}}};
        }
        host->send({{"id", (*request)["id"]}, {"result", result}});
    }
    EXPECT_TRUE(std::any_of(evaluated.begin(), evaluated.end(),
                            [](const std::string& e) { return e == R"(window.__qmOverlay.show("Codex", false))"; }));
    auto answer = m_app.block_on(reply);
    ASSERT_TRUE(answer && *answer) << (answer && !*answer ? answer->error().with_causes() : "no answer");
    // Title and address are those of `page_now` and not of the list, so the agent is told about
    // the page as it stands after the user moved on.
    EXPECT_EQ(base::to_json_text(**answer),
              R"({"title":"A, page 2","url":"https://a.test/2","notes":["You took over a tab the user shared; it )"
              R"(is your current tab. Keep what the user already typed or chose: fill only what they asked you to. )"
              R"(chrome_tabs close gives it back without closing it."]})");

    // A tab that the agent's page opens becomes its current tab.
    host->send({{"method", "Page.windowOpen"}, {"sessionId", "41"}, {"params", {{"url", "https://b.test/"}}}});
    host->send({{"method", "Quillmarch.tabCreated"},
                {"params", {{"tabId", 42}, {"url", "about:blank"}, {"title", ""}, {"openerTabId", 41}}}});
    auto adopt = base::parse_json(host->next_line());
    ASSERT_TRUE(adopt);
    // The id is taken from the message because its value depends on the requests before it; the
    // rest is compared as exact text.
    EXPECT_EQ(base::to_json_text(*adopt),
              fmt::format(R"({{"id":{},"method":"Quillmarch.attach","params":{{"tabId":42}}}})",
                          (*adopt)["id"].get<std::uint64_t>()));
    host->send({{"id", (*adopt)["id"]}, {"result", Json::object()}});
    answer_session_steps(*host, "42");
    // One window opening adopts one tab: the next is only shared.
    host->send({{"method", "Quillmarch.tabCreated"},
                {"params", {{"tabId", 43}, {"url", "about:blank"}, {"title", ""}, {"openerTabId", 41}}}});
    // The next line is a read in tab 42 and not an attach for 43, which shows that the one window
    // opening was already used up.
    auto read = base::parse_json(host->next_line());
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)["sessionId"], "42");
    // This read returns an array with the address first and the title second. Until then the new
    // tab was known only as about:blank without a title.
    host->send(
        {{"id", (*read)["id"]}, {"result", {{"result", {{"type", "object"}, {"value", {"https://b.test/", "B"}}}}}}});
    auto status = base::parse_json(host->next_line());
    ASSERT_TRUE(status);
    EXPECT_EQ(base::to_json_text((*status)["params"]["agents"][0]["tabs"][1]),
              R"({"tabId":42,"title":"B","url":"https://b.test/"})");
    EXPECT_EQ(chrome().agents.at("codex").current_tab, "42");
    // The note about the takeover already went out with the reply to the take, so only the new one
    // is waiting here.
    EXPECT_EQ(
        chrome().agents.at("codex").notes,
        std::vector<std::string>{"Your page opened a new tab; it is now your current tab (chrome_tabs lists them)."});

    auto refused = call("chrome.tabs", {{"action", "take"}, {"tab", "41"}, {"agent", "gemini"}});
    // No request is answered here, so the refusal has to come from the bridge's own knowledge of
    // who holds the tab.
    auto refusal = m_app.block_on(refused);
    ASSERT_TRUE(refusal && !*refusal);
    EXPECT_EQ(refusal->error().message(), "Codex is working in that tab; it cannot be taken.");

    // Chrome closing the tabs forgets them, and their agent leaves the popup.
    host->send({{"method", "Quillmarch.tabRemoved"}, {"params", {{"tabId", 42}}}});
    // Takes the status that still lists codex with tab 41 out of the way; the empty one follows
    // the removal of the last tab.
    host->next_line();
    host->send({{"method", "Quillmarch.tabRemoved"}, {"params", {{"tabId", 41}}}});
    EXPECT_EQ(host->next_line(), first_status);
    EXPECT_TRUE(chrome().tabs.empty());
}

TEST_F(Bridge, opens_switches_and_closes_an_agents_own_tab) {
    auto host = linked_host(hello_a);
    const Json agent = {{"agent", "codex"}};
    // Answers the next request, checking its method.
    auto answer = [&](std::string_view method, const Json& result) {
        auto request = base::parse_json(host->next_line());
        ASSERT_TRUE(request);
        EXPECT_EQ((*request)["method"], method);
        host->send({{"id", (*request)["id"]}, {"result", result}});
    };
    // Tabs lost with an earlier link no longer stand in the way of the new one.
    browser::agent_chrome(m_app)->update(m_app, [](browser::AgentChrome& c, runtime::Context<browser::AgentChrome>&) {
        c.agents["codex"].lost_tabs = true;
    });
    auto opened = call("chrome.tabs", {{"action", "new"}, {"agent", "codex"}});
    // Checked before any request is answered: the mark is cleared as the call starts, not when the
    // tab has opened.
    EXPECT_FALSE(chrome().agents.at("codex").lost_tabs);
    answer("Quillmarch.openTab", {{"tabId", 55}});
    answer("Quillmarch.attach", Json::object());
    answer_session_steps(*host, "55");
    auto page = m_app.block_on(opened);
    ASSERT_TRUE(page && *page) << (page && !*page ? page->error().with_causes() : "no answer");
    // Without a `url` the new tab opens about:blank.
    EXPECT_EQ((**page)["url"], "about:blank");
    host->next_line();  // the status with the new tab

    struct Case {
        Json params;
        std::string outcome;
    };
    // None of these may need the browser, as nobody answers a request in this loop. Indexes start
    // at 0. Index 1 is well formed but too high, while -1 is treated like a missing index. Action
    // names are matched by case, so `LIST` is unknown. The empty title leaves two spaces before
    // the dash.
    const Case cases[] = {
        {{{"action", "switch"}, {"index", 0}}, "Your tabs:\n0:  — about:blank (current)"},
        {{{"action", "switch"}}, "give the tab's `index` (chrome_tabs with action list shows them)"},
        {{{"action", "switch"}, {"index", 1}}, "you have no tab 1"},
        {{{"action", "switch"}, {"index", -1}}, "give the tab's `index` (chrome_tabs with action list shows them)"},
        {{{"action", "LIST"}}, "unknown action `LIST`: list, new, switch, close or take"},
        {{{"action", "new"}, {"url", "file:///etc/passwd"}},
         "agents can open web addresses (http, https) and about:blank in Chrome, not file:///etc/passwd"},
    };
    for (const auto& c : cases) {
        Json params = c.params;
        // Adds the agent to the case's own parameters, so the table can leave it out.
        params.update(agent);
        auto reply = call("chrome.tabs", params);
        auto outcome = m_app.block_on(reply);
        ASSERT_TRUE(outcome);
        // Results and errors are compared in the same way: the text on success, otherwise the
        // message.
        EXPECT_EQ(*outcome ? (**outcome)["text"].get<std::string>() : outcome->error().message(), c.outcome)
            << c.params;
    }

    auto closed = call("chrome.tabs", {{"action", "close"}, {"index", 0}, {"agent", "codex"}});
    answer("Quillmarch.closeTab", Json::object());
    auto done = m_app.block_on(closed);
    ASSERT_TRUE(done && *done);
    EXPECT_EQ((**done)["text"], "Closed.");
    EXPECT_EQ(browser::tab_list_text(chrome(), "codex"), "You have no tabs.");
}

TEST_F(Bridge, lets_an_idle_tab_go_only_when_nothing_holds_it) {
    auto host = linked_host(hello_a);
    auto opened = call("chrome.tabs", {{"action", "new"}, {"agent", "codex"}});
    auto request = base::parse_json(host->next_line());
    ASSERT_TRUE(request);
    host->send({{"id", (*request)["id"]}, {"result", {{"tabId", 55}}}});
    auto attach = base::parse_json(host->next_line());
    ASSERT_TRUE(attach);
    host->send({{"id", (*attach)["id"]}, {"result", Json::object()}});
    answer_session_steps(*host, "55");
    ASSERT_TRUE(m_app.block_on(opened));
    host->next_line();  // the status with the new tab

    auto entity = *browser::agent_chrome(m_app);
    auto set = [&](auto fn) {
        entity.update(m_app, [&](browser::AgentChrome& c, runtime::Context<browser::AgentChrome>&) { fn(c); });
    };
    // A page action under way, a paused agent and an open dialog each keep
    // the tab attached past the watch's ticks.
    std::optional<browser::TabHandle> handle;
    set([&](browser::AgentChrome& c) { handle.emplace(c.tab_handle(*c.tab("55"), "codex", "Codex")); });
    m_app.advance_clock(browser::idle_watch_tick);
    handle.reset();
    set([](browser::AgentChrome& c) { c.agents.at("codex").paused = true; });
    m_app.advance_clock(browser::idle_watch_tick);
    set([](browser::AgentChrome& c) {
        c.agents.at("codex").paused = false;
        c.tab("55")->dialog = browser::DialogNote{};
    });
    m_app.advance_clock(browser::idle_watch_tick);
    // One check covers all three ticks. Had any of them let the tab go, it would be detached by
    // now, since nothing in between attaches it again.
    EXPECT_TRUE(chrome().tab("55")->attached);
    set([](browser::AgentChrome& c) {
        c.tab("55")->dialog.reset();
        // Written directly into the tab so that the detach has something to report.
        // `note_emulation` would also hold the tab for two minutes, and the next tick would then
        // not let it go.
        c.tab("55")->emulations = {"device"};
    });
    m_app.advance_clock(browser::idle_watch_tick);
    auto detach = base::parse_json(host->next_line());
    ASSERT_TRUE(detach);
    EXPECT_EQ((*detach)["method"], "Quillmarch.detach");
    EXPECT_EQ((*detach)["params"], (Json{{"tabId", 55}}));
    // The tab counts as detached once the request is out, although the browser has not answered it
    // yet.
    EXPECT_FALSE(chrome().tab("55")->attached);
    EXPECT_TRUE(chrome().tab("55")->idle_mark);
    EXPECT_EQ(chrome().agents.at("codex").notes,
              std::vector<std::string>{"the emulation (device) ended: the tab was idle, so Chrome's debugger let go. "
                                       "Set them again if you still need them."});

    // The next page action attaches the tab again, but only once Chrome has
    // let it go: a detach that came after would undo the attach.
    std::optional<runtime::Task<base::Result<browser::TabHandle>>> again;
    entity.update(m_app, [&](browser::AgentChrome& c, runtime::Context<browser::AgentChrome>& cx) {
        again = m_app.spawn(
            browser::AgentChrome::agent_tab(c, cx, browser::chrome_caller({{"agent", "codex"}}), false, false, m_app));
    });
    // The detach is still unanswered, so the attach must not have been sent; this silence is the
    // proof of the order.
    EXPECT_TRUE(host->quiet());
    host->send({{"id", (*detach)["id"]}, {"result", Json::object()}});
    auto attach_again = base::parse_json(host->next_line());
    ASSERT_TRUE(attach_again);
    EXPECT_EQ((*attach_again)["method"], "Quillmarch.attach");
    host->send({{"id", (*attach_again)["id"]}, {"result", Json::object()}});
    answer_session_steps(*host, "55");
    auto reattached = m_app.block_on(*again);
    ASSERT_TRUE(reattached && *reattached);
    EXPECT_TRUE(chrome().tab("55")->attached);
    EXPECT_FALSE(chrome().tab("55")->idle_mark);
    host->close();
}

TEST_F(Bridge, keeps_every_note_of_a_burst_in_order) {
    auto host = linked_host(hello_a);
    std::string burst;
    auto control = [](int i, bool paused) {
        // The number is padded to three digits, so 7 gives "agent-007" and the names match the
        // records made below.
        return base::to_json_text(Json{{"method", "Quillmarch.agentControl"},
                                       {"params", {{"owner", fmt::format("agent-{:03}", i)}, {"paused", paused}}}}) +
               "\n";
    };
    browser::agent_chrome(m_app)->update(m_app, [](browser::AgentChrome& c, runtime::Context<browser::AgentChrome>&) {
        for (int i = 0; i < 300; ++i) c.agents[fmt::format("agent-{:03}", i)];
    });
    for (int i = 0; i < 300; ++i) burst += control(i, true);
    // The check on order: agent-000 is paused by the first message and released by the last, so it
    // ends unpaused only if the last is applied after the first.
    burst += control(0, false);
    std::string statuses;
    // Reading starts before the burst is sent, so that answers cannot pile up unread in the
    // socket.
    std::jthread reading = host->drain(statuses);
    host->send_text(burst);
    // Both halves are needed: agent-000 is also unpaused before the burst begins, and agent-299 is
    // paused one message before the end.
    ASSERT_TRUE(m_app.run_until(
        [&] { return chrome().agents.at("agent-299").paused && !chrome().agents.at("agent-000").paused; }));
    EXPECT_TRUE(chrome().agents.at("agent-150").paused);
    // The reading thread returns only when the stream ends, so the close has to come before the
    // join, and the join before `statuses` is read.
    host->close();
    reading.join();
    // Agents without tabs are not in the popup, so its status never changed.
    EXPECT_EQ(statuses, "");
}

TEST_F(Bridge, hands_a_tab_over_at_most_once_a_minute) {
    auto host = linked_host(hello_a);
    auto hand_off = [&](std::string_view tab) {
        browser::agent_chrome(m_app)->update(m_app,
                                             [&](browser::AgentChrome& c, runtime::Context<browser::AgentChrome>&) {
                                                 c.hand_off(tab, "Codex", "Sign in to a.test yourself.", m_app.now());
                                             });
    };
    // Of these requests the first and the one made 60 seconds later are expected as messages. The
    // repeat falls within the minute, and "x1" cannot be given as the number that `tabId` carries.
    hand_off("41");
    hand_off("41");
    hand_off("x1");
    m_app.advance_clock(std::chrono::seconds(60));
    hand_off("41");
    const std::string note =
        R"({"method":"Quillmarch.handoff","params":{"tabId":41,"agent":"Codex","reason":"Sign in to a.test yourself."}})";
    EXPECT_EQ(host->next_line(), note);
    EXPECT_EQ(host->next_line(), note);
    host->close();
}

TEST(AgentChromeTabs, name_their_site_and_keep_their_readings) {
    browser::AgentChrome chrome;
    // The site is the host with its port, without user name, password, path, query and fragment,
    // and its letter case is kept. An address without a host is shown whole, up to 80 characters,
    // and an empty one becomes "this page".
    const std::pair<std::string, std::string> sites[] = {
        {"https://user:pw@a.test:8080/path?q#f", "a.test:8080"},
        {"https://Example.COM", "Example.COM"},
        {"about:blank", "about:blank"},
        {"https://user@/x", "https://user@/x"},
        {"", "this page"},
        {std::string(100, 'x'), std::string(80, 'x')},
    };
    for (const auto& [url, site] : sites) {
        chrome.tabs.clear();
        chrome.tabs.push_back(browser::AgentTab{.tab_id = "7", .url = url});
        EXPECT_EQ(chrome.site_of_tab("7"), site) << url;
    }
    EXPECT_EQ(chrome.site_of_tab("8"), "this page");
    EXPECT_TRUE(chrome.has_tab("7"));
    // Ids are compared as text, so "07" is not the tab "7" although the numbers are equal.
    EXPECT_FALSE(chrome.has_tab("07"));
    // The swap stores the new reading and gives back the one before, so the first gives nothing
    // and the second the first. A tab that does not exist gives nothing.
    EXPECT_EQ(chrome.swap_memory_reading("7", Json{{"heap", 1}}), std::nullopt);
    EXPECT_EQ(chrome.swap_memory_reading("7", Json{{"heap", 2}}), (Json{{"heap", 1}}));
    EXPECT_EQ(chrome.swap_memory_reading("8", Json{{"heap", 3}}), std::nullopt);
}

TEST_F(Bridge, an_emulation_holds_the_tab_for_two_minutes) {
    auto chrome_entity = *browser::agent_chrome(m_app);
    chrome_entity.update(m_app, [](browser::AgentChrome& c, runtime::Context<browser::AgentChrome>&) {
        c.tabs.push_back(browser::AgentTab{.tab_id = "7"});
    });
    auto weak = chrome_entity.downgrade();
    ASSERT_TRUE(browser::AgentChrome::note_emulation(m_app, weak, "7", "device"));
    ASSERT_TRUE(browser::AgentChrome::note_emulation(m_app, weak, "7", "network"));
    m_app.advance_clock(std::chrono::seconds(5));
    // Noting "device" again moves it to the end and does not list it twice: device, network
    // becomes network, device.
    ASSERT_TRUE(browser::AgentChrome::note_emulation(m_app, weak, "7", "device"));
    const auto& tab = chrome().tabs.front();
    EXPECT_EQ(tab.emulations, (std::vector<std::string>{"network", "device"}));
    // The two minutes count from the latest note, so the hold ends 125 seconds after the first
    // one.
    EXPECT_EQ(tab.not_before, m_app.now() + std::chrono::seconds(120));
}

TEST_F(Bridge, a_second_program_on_the_data_folder_reports_the_bridge_failed) {
    {
        // The second application lives only in this block, so it is gone before the first one is
        // tried again.
        runtime::TestApp second;
        browser::AgentChrome::start(second, std::nullopt, {name_file(), m_dir.path()});
        // The failure is already in the state when `start` returns; the second application is not
        // run in between.
        const auto& failed = browser::agent_chrome(second)->read(second).browser;
        ASSERT_TRUE(std::holds_alternative<browser::BridgeFailed>(failed));
        EXPECT_NE(std::get<browser::BridgeFailed>(failed).text.find("another Quillmarch is running"), std::string::npos)
            << std::get<browser::BridgeFailed>(failed).text;
    }
    // The first keeps the socket.
    linked_host(hello_a);
}

TEST(ChromeCaller, owner_and_label_come_from_the_agent) {
    struct Case {
        Json params;
        std::string owner;
        std::string label;
    };
    // The owner is `owner` if given, otherwise the raw agent name, otherwise "agent". The label
    // comes from the agent name alone: runs of dashes, underscores and spaces separate words, and
    // each word gets a capital. "-_ " has no words and gives an empty label, and "ß" becomes the
    // two letters "SS".
    const Case cases[] = {
        {{{"agent", "claude-code"}}, "claude-code", "Claude Code"},
        {{{"agent", "open__code  x"}, {"owner", "open-9"}}, "open-9", "Open Code X"},
        {Json::object(), "agent", "Agent"},
        {{{"agent", "-_ "}}, "-_ ", ""},
        {{{"agent", "ßeta"}}, "ßeta", "SSeta"},
    };
    for (const auto& c : cases) {
        auto caller = browser::chrome_caller(c.params);
        EXPECT_EQ(caller.owner, c.owner) << c.params;
        EXPECT_EQ(caller.label, c.label) << c.params;
    }
}

TEST(PreferredBrowser, only_the_built_in_value_chooses_the_built_in_browser) {
    struct Case {
        std::optional<std::string> stored;
        bool built_in;
    };
    // The stored value is read as JSON text, so the quotes belong to it: bare `built_in` does not
    // parse and counts as false. Spaces around the value are accepted, other text after it is not.
    // The object form counts only with null as its value.
    const Case cases[] = {
        {std::nullopt, false},         {R"("built_in")", true},    {"built_in", false},
        {R"( "built_in" )", true},     {R"("chrome")", false},     {R"({"built_in": null})", true},
        {R"({"built_in": 1})", false}, {R"("built_in" x)", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(browser::reads_as_built_in(c.stored), c.built_in) << c.stored.value_or("none");
}

}  // namespace
