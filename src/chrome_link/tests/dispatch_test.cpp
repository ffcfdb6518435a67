/*
 * Feeds the linked browser's events to the agents' Chrome entity and checks what it keeps of tabs,
 * dialogs, page tools, downloads and pauses, and what it tells the agent. The fixture wraps each
 * event in a batch under link number 1, as a tab's event or as one without a session, and the
 * tests read the outcome from the entity's state or from the lines written to `m_sent`. Those
 * commands are never answered, and work the entity leaves for later runs only once the test runs
 * the loop. The plain helpers for download names and files, owner processes and shared tabs are
 * called directly.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.h"
#include "chrome_link/agent_chrome.h"
#include "chrome_link/chrome_methods.h"
#include "chrome_link/downloads.h"
#include "chrome_link/page_methods.h"
#include "control/registry.h"
#include "platform/local_socket.h"
#include "platform/process.h"
#include "platform/unique_fd.h"
#include "runtime/test_app.h"
#include "store/handle.h"
#include "store/projects.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace {

using base::Json;
using browser::AgentChrome;
using browser::CdpEvent;

// The linked browser's events delivered straight to the entity, with one
// agent, "codex", holding tab 12 whose session writes into `sent`.
class Dispatch : public ::testing::Test {
protected:
    // The link has a number here but no entry in `connections` and no connected browser. Tests
    // that need either put it in themselves, and one relies on its absence to get the "not
    // connected" error.
    void SetUp() override {
        AgentChrome::start(m_app, std::nullopt, {m_dir.path() / "chrome-bridge.pipe", m_dir.path()});
        update([&](AgentChrome& c, runtime::Context<AgentChrome>&) {
            c.link = 1;
            // Finished downloads are looked for in the test's own folder, never in the real
            // Downloads folder of whoever runs the tests.
            c.downloads_folder = [this] { return std::optional(m_dir.path()); };
            c.agents["codex"].label = "Codex";
            browser::CdpConnection cdp([sent = m_sent](std::string line) -> base::Result<void> {
                sent->push_back(std::move(line));
                return {};
            });
            c.add_tab("codex", "12", cdp.with_session("12"), false).url = "https://a.test/";
        });
    }

    template <class F>
    void update(F&& fn) {
        browser::agent_chrome(m_app)->update(m_app, std::forward<F>(fn));
    }
    // Hands over the whole batch inside one update, so events given together are handled without
    // the loop running between them.
    void deliver(std::vector<CdpEvent> events) {
        update([&](AgentChrome& c, runtime::Context<AgentChrome>& cx) {
            AgentChrome::receive_batch(c, cx, std::move(events), 1, m_app);
        });
    }
    // Another session, such as "13", stands for a tab that no agent holds.
    void tab_event(std::string method, Json params, std::string session = "12") {
        deliver({CdpEvent{std::move(method), std::move(session), std::move(params)}});
    }
    // Sends an event without a session, which is how the extension's own messages about tabs and
    // agents arrive.
    void note(std::string method, Json params) {
        deliver({CdpEvent{std::move(method), std::nullopt, std::move(params)}});
    }
    const AgentChrome& chrome() { return browser::agent_chrome(m_app)->read(m_app); }
    // Valid only while tab 12 is held; tests that remove it look at `chrome().tabs` afterwards.
    const browser::AgentTab& tab() { return *chrome().tab("12"); }
    // Returns a copy and leaves the queue as it is, so the notes add up over a whole test.
    std::vector<std::string> notes() { return chrome().agents.at("codex").notes; }

    qm_test::TempDir m_dir;
    runtime::TestApp m_app;
    // Shared with the connection's callback, which holds its own reference. Members are destroyed
    // in reverse order, so this pointer goes before the app does, and the list still lives for as
    // long as the entity can write to it.
    std::shared_ptr<std::vector<std::string>> m_sent = std::make_shared<std::vector<std::string>>();
    platform::UniqueFd m_peer;
};

TEST_F(Dispatch, follows_the_main_frame_its_loads_and_its_world) {
    auto navigated = [](Json frame) { return Json{{"frame", std::move(frame)}}; };
    tab_event("Page.frameNavigated", navigated({{"id", "F"}, {"url", "https://b.test/"}}));
    // A frame with a parent is not the main frame, so its address and its loading must leave the
    // tab's alone.
    tab_event("Page.frameNavigated", navigated({{"id", "S"}, {"parentId", "F"}, {"url", "https://ads.test/"}}));
    EXPECT_EQ(tab().main_frame, "F");
    EXPECT_EQ(tab().url, "https://b.test/");
    tab_event("Page.frameStartedLoading", {{"frameId", "S"}});
    EXPECT_FALSE(tab().loading);
    tab_event("Page.frameStartedLoading", {{"frameId", "F"}});
    EXPECT_TRUE(tab().loading);

    auto context = [](std::string frame, std::string name, Json id) {
        return Json{{"context", {{"id", std::move(id)}, {"name", name}, {"auxData", {{"frameId", frame}}}}}};
    };
    // A context becomes the tab's world only if both frame and name fit. Context 4 has the right
    // name in a child frame, 5 has the main frame but another name, and 6 has both.
    tab_event("Runtime.executionContextCreated", context("S", "quillmarch", 4));
    tab_event("Runtime.executionContextCreated", context("F", "other", 5));
    EXPECT_EQ(tab().world_context, std::nullopt);
    tab_event("Runtime.executionContextCreated", context("F", "quillmarch", 6));
    EXPECT_EQ(tab().world_context, 6);
    // Only the end of the context in use clears it; 5 was never taken, so its end changes nothing.
    tab_event("Runtime.executionContextDestroyed", {{"executionContextId", 5}});
    EXPECT_EQ(tab().world_context, 6);
    tab_event("Runtime.executionContextDestroyed", {{"executionContextId", 6}});
    EXPECT_EQ(tab().world_context, std::nullopt);

    // Two waiters of one loader wake together; one of another loader stays;
    // one whose waiting side is gone leaves at the next load.
    std::vector<runtime::Receiver<browser::LoadSignal>> receivers;
    update([&](AgentChrome& c, runtime::Context<AgentChrome>&) {
        for (std::string loader : {"L1", "L1", "L2", "L3"}) {
            auto [sender, receiver] = runtime::bounded_channel<browser::LoadSignal>(1);
            c.tab("12")->load_waiters.push_back({loader, std::move(sender)});
            receivers.push_back(std::move(receiver));
        }
    });
    // Drops the receiver that waits for L3, which leaves a sender with nobody listening.
    receivers.pop_back();
    // The load of a child frame wakes no one and clears nothing away, even though its loader id
    // fits: all four waiters remain.
    tab_event("Page.lifecycleEvent", {{"name", "load"}, {"frameId", "S"}, {"loaderId", "L1"}});
    EXPECT_EQ(tab().load_waiters.size(), 4u);
    // The main frame's load wakes both L1 waiters and also sweeps out the abandoned L3 one, so of
    // four only L2 is left.
    tab_event("Page.lifecycleEvent", {{"name", "load"}, {"frameId", "F"}, {"loaderId", "L1"}});
    EXPECT_TRUE(receivers[0].try_recv() && receivers[1].try_recv());
    EXPECT_FALSE(receivers[2].try_recv());
    ASSERT_EQ(tab().load_waiters.size(), 1u);
    EXPECT_EQ(tab().load_waiters[0].loader_id, "L2");
    // Loads are remembered for those who start waiting late, but only the newest 16. After L1 and
    // then 0 to 19, the kept ones are 4 to 19.
    for (int i = 0; i < 20; ++i)
        tab_event("Page.lifecycleEvent", {{"name", "load"}, {"frameId", "F"}, {"loaderId", std::to_string(i)}});
    ASSERT_EQ(tab().recent_loads.size(), 16u);
    EXPECT_EQ(tab().recent_loads.front(), "4");

    // about:blank is an address without a log line.
    tab_event("Page.frameNavigated", navigated({{"id", "F"}, {"url", "about:blank"}}));
    EXPECT_EQ(tab().url, "about:blank");
    // The one line comes from the visit to b.test at the start of the test; neither the child
    // frame nor about:blank added another.
    ASSERT_EQ(tab().logs.console.size(), 1u);
    EXPECT_EQ(tab().logs.console[0].text, "— Navigated to https://b.test/ —");

    // Events of a tab nobody holds change nothing.
    tab_event("Page.frameNavigated", navigated({{"id", "X"}, {"url", "https://c.test/"}}), "13");
    EXPECT_EQ(chrome().tabs.size(), 1u);
}

// Waiters are served once and only for dialogs that open after they began to wait. The third one
// starts while a dialog is already open and hears of the next instead.
TEST_F(Dispatch, a_dialog_reaches_every_action_waiting_then) {
    std::vector<runtime::Receiver<browser::DialogNote>> waiting;
    auto wait = [&] {
        update([&](AgentChrome& c, runtime::Context<AgentChrome>&) {
            auto [sender, receiver] = runtime::oneshot_channel<browser::DialogNote>();
            c.tab("12")->dialog_waiters.push_back(std::move(sender));
            waiting.push_back(std::move(receiver));
        });
    };
    wait();
    wait();
    tab_event("Page.javascriptDialogOpening", {{"type", "confirm"}, {"message", "Sure?"}});
    wait();
    const browser::DialogNote note{.type = "confirm", .message = "Sure?", .default_prompt = ""};
    EXPECT_EQ(waiting[0].try_recv(), note);
    EXPECT_EQ(waiting[1].try_recv(), note);
    EXPECT_EQ(waiting[2].try_recv(), std::nullopt);
    EXPECT_EQ(tab().dialog, note);
    tab_event("Page.javascriptDialogClosed", Json::object());
    EXPECT_EQ(tab().dialog, std::nullopt);
    // An event without any fields still counts as a dialog: the type falls back to "alert" and the
    // texts stay empty.
    tab_event("Page.javascriptDialogOpening", Json::object());
    EXPECT_EQ(waiting[2].try_recv(), (browser::DialogNote{.type = "alert"}));
}

TEST_F(Dispatch, tells_the_agent_what_happened_to_its_tabs) {
    update([&](AgentChrome& c, runtime::Context<AgentChrome>&) {
        c.add_tab("codex", "13", *c.tab("12")->session, false).url = "https://b.test/";
        c.add_tab("codex", "14", *c.tab("12")->session, false).url = "https://c.test/";
        // Tab 13 gets settings that end with the debugger session, so the detach below has
        // something to report.
        auto* settings = c.tab("13");
        settings->emulations = {"device", "offline"};
        settings->mocked_rules = {browser::devtools::MockRule{.url = "*/a*"},
                                  browser::devtools::MockRule{.url = "*/b*"}};
        settings->not_before = m_app.now();
    });
    // Tab 14 was added last and is the agent's current tab, so its closing also says that the one
    // before it is current again.
    note("Quillmarch.tabRemoved", {{"tabId", 14}});
    // Losing the debugger does not lose the tab: 13 stays held but is no longer attached, and its
    // emulations, its rules and `not_before` are cleared with a single note.
    note("Quillmarch.detached", {{"tabId", 13}, {"reason", "target_closed"}});
    EXPECT_TRUE(tab().attached);
    EXPECT_FALSE(chrome().tab("13")->attached);
    EXPECT_TRUE(chrome().tab("13")->emulations.empty());
    EXPECT_EQ(chrome().tab("13")->not_before, std::nullopt);
    // The same event with the user's own cancel as its reason gets a different text, which sends
    // the agent back to the user. Tab 12 had no settings, so no note about lost ones comes with
    // it.
    note("Quillmarch.detached", {{"tabId", 12}, {"reason", "canceled_by_user"}});
    note("Quillmarch.tabLeft", {{"tabId", 13}});
    note("Quillmarch.tabRemoved", {{"tabId", 12}});
    // A second removal of the same tab, this time with its id as text, adds no note: five are
    // expected for the six events.
    note("Quillmarch.tabRemoved", {{"tabId", "12"}});
    EXPECT_EQ(notes(), (std::vector<std::string>{
                           "Your tab (https://c.test/) was closed; the one before it is current again.",
                           "the emulation (device, offline) and 2 mocked request rule(s) ended: Chrome's debugger let "
                           "go of the tab. Set them again if you still need them.",
                           "The user cancelled Quillmarch's control of your tab (https://a.test/) in Chrome. Ask the "
                           "user before you use the browser again.",
                           "The user took your tab (https://b.test/) out of the Quillmarch group, so you can no "
                           "longer use it.",
                           "Your tab (https://a.test/) was closed.",
                       }));
    EXPECT_TRUE(chrome().tabs.empty());
    EXPECT_EQ(chrome().agents.at("codex").current_tab, std::nullopt);
}

// A Stop can come from the page through the binding or from the extension as agentControl; both
// end in the same `paused` flag of the agent.
TEST_F(Dispatch, the_users_stop_pauses_the_agent_and_shows_it_in_the_page) {
    tab_event("Page.frameNavigated", {{"frame", {{"id", "F"}, {"url", "https://a.test/"}}}});
    // Makes the tab's world known beforehand. The overlay call can then go straight to context 3
    // as the only command; had a world to be created first, it would wait for a reply that this
    // connection never gives.
    tab_event("Runtime.executionContextCreated",
              {{"context", {{"id", 3}, {"name", "quillmarch"}, {"auxData", {{"frameId", "F"}}}}}});
    tab_event("Runtime.bindingCalled", {{"name", "__quillmarchControl"}, {"payload", "stop"}});
    EXPECT_TRUE(chrome().agents.at("codex").paused);
    m_app.run_until_idle();
    ASSERT_EQ(m_sent->size(), 1u);
    EXPECT_EQ(
        m_sent->back(),
        R"x({"id":1,"method":"Runtime.evaluate","params":{"expression":"window.__qmOverlay.show(\"Codex\", true)","contextId":3,"returnByValue":true,"awaitPromise":true},"sessionId":"12"})x");
    note("Quillmarch.agentControl", {{"owner", "codex"}, {"paused", false}});
    EXPECT_FALSE(chrome().agents.at("codex").paused);
    // Without a `paused` field the message counts as a pause, so an incomplete one stops the agent
    // rather than letting it go on.
    note("Quillmarch.agentControl", {{"owner", "codex"}});
    EXPECT_TRUE(chrome().agents.at("codex").paused);
    // An owner that is not known is ignored and must not be created by the lookup.
    note("Quillmarch.agentControl", {{"owner", "nobody"}});
    EXPECT_FALSE(chrome().agents.contains("nobody"));
}

TEST_F(Dispatch, keeps_the_pages_tools_and_their_answers) {
    // A tool is identified by name and frame, and a frame that is absent or null is taken from the
    // event. So the first and third entries are the same tool in F, and the later one replaces the
    // earlier and goes to the end: G comes first, then F. The 7 is not an object and is dropped.
    tab_event("WebMCP.toolsAdded", {{"frameId", "F"},
                                    {"tools", Json::array({{{"name", "search"}},
                                                           {{"name", "search"}, {"frameId", "G"}},
                                                           {{"name", "search"}, {"frameId", nullptr}},
                                                           7})}});
    ASSERT_EQ(tab().page_tools.size(), 2u);
    EXPECT_EQ(tab().page_tools[0], (Json{{"name", "search"}, {"frameId", "G"}}));
    EXPECT_EQ(tab().page_tools[1], (Json{{"name", "search"}, {"frameId", "F"}}));
    // Here too the tool names no frame, so the event's G decides, and the tool of the same name in
    // F stays.
    tab_event("WebMCP.toolsRemoved", {{"frameId", "G"}, {"tools", Json::array({{{"name", "search"}}})}});
    ASSERT_EQ(tab().page_tools.size(), 1u);

    runtime::Receiver<Json> answer;
    update([&](AgentChrome& c, runtime::Context<AgentChrome>&) {
        auto [sender, receiver] = runtime::oneshot_channel<Json>();
        // Stands for a call that waits for its answer. The response is matched by invocation id,
        // and the waiter receives the whole event, not just the output.
        c.tab("12")->page_calls.push_back({"inv-1", std::move(sender)});
        answer = std::move(receiver);
    });
    tab_event("WebMCP.toolResponded", {{"invocationId", "inv-1"}, {"output", "ok"}});
    EXPECT_EQ(answer.try_recv(), (Json{{"invocationId", "inv-1"}, {"output", "ok"}}));
    // Answers are also kept for callers that come late, up to 16. With inv-1 and 0 to 17 there are
    // 19, so the three oldest go and 2 is in front.
    for (int i = 0; i < 18; ++i) tab_event("WebMCP.toolResponded", {{"invocationId", std::to_string(i)}});
    ASSERT_EQ(tab().recent_tool_responses.size(), 16u);
    EXPECT_EQ(tab().recent_tool_responses.front()["invocationId"], "2");
    EXPECT_TRUE(tab().page_calls.empty());
}

TEST_F(Dispatch, the_page_log_fills_from_the_tabs_console_and_network) {
    auto console = [](std::string type, std::string text) {
        return Json{{"type", type}, {"args", Json::array({{{"type", "string"}, {"value", text}}})}};
    };
    tab_event("Runtime.consoleAPICalled", console("error", "boom"));
    tab_event("Runtime.consoleAPICalled", console("log", "fine"));
    tab_event("Runtime.exceptionThrown", {{"exceptionDetails", {{"text", "Uncaught"}}}});
    tab_event("Network.requestWillBeSent",
              {{"requestId", "7"}, {"type", "XHR"}, {"request", {{"url", "https://a.test/api"}, {"method", "POST"}}}});
    // The console error and the uncaught exception count, the plain log line does not. A tab that
    // nobody holds simply has none.
    EXPECT_EQ(chrome().console_error_count("12"), 2u);
    EXPECT_EQ(chrome().console_error_count("13"), 0u);
    ASSERT_EQ(tab().logs.network.size(), 1u);
    EXPECT_EQ(tab().logs.network[0].method, "POST");
    tab_event("Runtime.consoleAPICalled", console("error", "elsewhere"), "13");
    EXPECT_EQ(tab().logs.console.size(), 3u);
}

TEST_F(Dispatch, lists_the_downloads_of_held_tabs) {
    // The name is passed as JSON so that a test can suggest something that is not text.
    auto begin = [&](std::string guid, Json name, std::string session = "12") {
        tab_event("Page.downloadWillBegin",
                  {{"guid", guid}, {"url", "https://a.test/" + guid}, {"suggestedFilename", name}}, session);
    };
    auto progress = [&](std::string guid, std::string state, Json received, Json total) {
        tab_event("Page.downloadProgress",
                  {{"guid", guid}, {"state", state}, {"receivedBytes", received}, {"totalBytes", total}});
    };
    begin("other", "x.bin", "13");
    // The name is cleaned on the way in: the dots in front and the space at the end go, and the
    // colon and question mark become underscores, giving report_2024_.pdf.
    begin("a", "..report:2024?.pdf ");
    begin("b", "...");
    begin("c", 5);
    begin("d", "d.zip");
    begin("e", "e.txt");
    // 512 of 2048 bytes is 25%. Where the total is zero or negative it counts as unknown, and the
    // amount so far is shown: 5242880 bytes are 5.0 MB, and 1536.7 are 1.5 KB.
    progress("a", "inProgress", 512, 2048);
    progress("b", "inProgress", 5242880, 0);
    progress("c", "inProgress", 1536.7, -3);
    progress("d", "canceled", 700, 0);
    // Chrome numbers a file whose name is taken, so the file on disk can differ from the suggested
    // name. It has the five bytes that the event reports, which is how it is recognised; the
    // listing keeps e.txt as the name and shows the real path.
    m_dir.write("e (1).txt", "hello");
    progress("e", "completed", 5, 5);
    // Progress for an id that never began is ignored rather than listed.
    progress("nobody", "completed", 5, 5);
    std::string downloads = browser::downloads_text(chrome().downloads);
    EXPECT_EQ(downloads,
              "report_2024_.pdf (25%) → where Chrome saves downloads\n    from https://a.test/a\n"
              "download (5.0 MB so far) → where Chrome saves downloads\n    from https://a.test/b\n"
              "download (1.5 KB so far) → where Chrome saves downloads\n    from https://a.test/c\n"
              "d.zip (canceled) → where Chrome saves downloads\n    from https://a.test/d\n"
              "e.txt (done) → " +
                  (m_dir.path() / "e (1).txt").string() + "\n    from https://a.test/e");

    // The list holds 100 downloads. These hundred push out the five from above, so the first one
    // left is "0".
    for (int i = 0; i < 100; ++i) begin(std::to_string(i), "f");
    EXPECT_EQ(chrome().downloads.size(), 100u);
    EXPECT_EQ(chrome().downloads.front().guid, "0");
    EXPECT_EQ(browser::downloads_text({}),
              "Nothing downloaded yet. Chrome saves downloads where it saves the user's (usually their Downloads "
              "folder).");
    progress("0", "inProgress", 700, 0);
    EXPECT_TRUE(browser::downloads_text(chrome().downloads).starts_with("f (700 B so far)"));
}

TEST(DownloadNames, keep_what_a_file_name_can_hold) {
    // Characters that a file name cannot hold, control characters among them, turn into
    // underscores; spaces and dots at either end are cut, including the no-break and the wide
    // space. U+0085 counts as both space and control character, and becomes an underscore instead
    // of being cut. If nothing is left, or the suggestion is not text, the name is "download".
    const std::pair<Json, std::string> names[] = {
        {"..report:2024?.pdf ", "report_2024_.pdf"},
        {"...", "download"},
        {nullptr, "download"},
        {"a/b\\c*d\"e<f>g|h\x01i\x7f", "a_b_c_d_e_f_g_h_i_"},
        {"\u00a0 résumé.pdf\u3000.", "résumé.pdf"},
        {"\u0085x\u009f", "_x_"},
    };
    for (const auto& [suggested, cleaned] : names) EXPECT_EQ(browser::clean_download_name(&suggested), cleaned);
}

TEST(DownloadFile, is_the_newest_fitting_name_of_the_right_size) {
    qm_test::TempDir dir;
    auto now = std::chrono::system_clock::now();
    auto set_time = [&](const std::filesystem::path& path, std::chrono::system_clock::time_point when) {
        std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(when));
    };
    // An older download of the same name with another size.
    dir.write("report.pdf", "old");
    // Both files fit the name, but only the numbered one has the four bytes asked for.
    auto numbered = dir.write("report (1).pdf", "new!");
    EXPECT_EQ(browser::find_download_file(dir.path(), "report.pdf", 4, now), numbered);

    auto a = dir.write("a.txt", "xy");
    auto a3 = dir.write("a (3).txt", "xy");
    // The times are set by hand because two files written in a row may carry the same one. With
    // equal sizes the later file wins, numbered or not.
    set_time(a, now + std::chrono::seconds(2));
    set_time(a3, now + std::chrono::seconds(1));
    EXPECT_EQ(browser::find_download_file(dir.path(), "a.txt", 2, now), a);

    // The number stands before the last extension only, so archive.tar.gz is looked for as
    // archive.tar (2).gz.
    auto tar = dir.write("archive.tar (2).gz", "z");
    EXPECT_EQ(browser::find_download_file(dir.path(), "archive.tar.gz", 1, now), tar);
    dir.mkdir("folder.bin");
    // A directory often reports 4096 bytes, so this size could fit by chance; only regular files
    // may be found.
    EXPECT_EQ(browser::find_download_file(dir.path(), "folder.bin", 4096, now), std::nullopt);
    auto early = dir.write("early.txt", "e");
    // A file last changed two seconds before the download began cannot be its result, even with
    // the right name and size.
    set_time(early, now - std::chrono::seconds(2));
    EXPECT_EQ(browser::find_download_file(dir.path(), "early.txt", 1, now), std::nullopt);
    // Size and time fit here, so it is the number alone that rules the file out: the search does
    // not go as far as 51.
    dir.write("far (51).txt", "f");
    dir.write(".hidden (1)", "h");
    EXPECT_EQ(browser::find_download_file(dir.path(), "far.txt", 1, now), std::nullopt);
    // A dot at the start does not begin an extension, so the number comes after the whole name.
    EXPECT_EQ(browser::find_download_file(dir.path(), ".hidden", 1, now), dir.path() / ".hidden (1)");
    std::filesystem::create_symlink(numbered, dir.path() / "link.pdf");
    // The link leads to a fresh file of the right size, yet it is not followed.
    EXPECT_EQ(browser::find_download_file(dir.path(), "link.pdf", 4, now), std::nullopt);
}

TEST(DownloadsFolder, follows_the_users_folder_settings) {
    qm_test::TempDir dir;
    std::string home = dir.path().string();
    // With neither a home nor a settings folder there is no place to name, and the result is empty
    // rather than a guess.
    EXPECT_EQ(browser::downloads_folder_in(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(browser::downloads_folder_in(home, std::nullopt), dir.path() / "Downloads");
    dir.write(".config/user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
    EXPECT_EQ(browser::downloads_folder_in(home, std::nullopt), dir.path() / "Fetched");
    dir.write("cfg/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/srv/down\"\n");
    // A settings folder given explicitly takes the place of ~/.config, whose file still says
    // Fetched at this point.
    EXPECT_EQ(browser::downloads_folder_in(home, home + "/cfg"), std::filesystem::path("/srv/down"));
    dir.write("off/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n");
    // A setting that names the home folder itself is treated as no setting, so the usual Downloads
    // folder is used.
    EXPECT_EQ(browser::downloads_folder_in(home, home + "/off"), dir.path() / "Downloads");
}

}  // namespace

namespace {

TEST_F(Dispatch, the_popup_opens_a_chat_by_its_tag_once_the_update_ends) {
    std::vector<std::string> opened;
    bool inside_update = false;
    auto hooks = [&] {
        browser::ChromeHooks made;
        made.open_chat = [&](std::string tag, runtime::App&) {
            // The hook gets the app and may well update entities itself, so it must not run while
            // the Chrome entity is still being updated.
            EXPECT_FALSE(inside_update);
            opened.push_back(std::move(tag));
        };
        return made;
    };
    // Before the workspace lends its hooks nothing opens.
    note("Quillmarch.openChat", {{"tag", "chat-1-2"}});
    update([&](AgentChrome& c, runtime::Context<AgentChrome>&) { c.hooks = hooks(); });
    // A tag that is not text, or no tag at all, opens nothing.
    note("Quillmarch.openChat", {{"tag", 7}});
    note("Quillmarch.openChat", Json::object());
    m_app.run_until_idle();
    EXPECT_TRUE(opened.empty());

    update([&](AgentChrome& c, runtime::Context<AgentChrome>& cx) {
        // The flag covers the whole delivery, so a hook called directly from `receive_batch` would
        // fail the check inside it.
        inside_update = true;
        AgentChrome::receive_batch(c, cx, {CdpEvent{"Quillmarch.openChat", std::nullopt, {{"tag", "chat-1-2"}}}}, 1,
                                   m_app);
        inside_update = false;
    });
    // A long tag is cut at 200 characters, not bytes.
    std::string long_tag;
    // Each é takes two bytes, so the 250 characters are 500 bytes, and the 200 that are kept are
    // the first 400 bytes.
    for (int i = 0; i < 250; ++i) long_tag += "\u00e9";
    note("Quillmarch.openChat", {{"tag", long_tag}});
    m_app.run_until_idle();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], "chat-1-2");
    EXPECT_EQ(opened[1], long_tag.substr(0, 400));
}

TEST_F(Dispatch, warns_when_a_flood_of_log_events_was_thinned) {
    qm_test::LogCapture log;
    // More console and network events than the queue holds arrive before the
    // link's reader gets a turn.
    update([&](AgentChrome& c, runtime::Context<AgentChrome>& cx) {
        std::vector<browser::BridgeItem> items;
        // The new link announces itself first, because the messages after it carry its number, 2.
        items.emplace_back(browser::BridgeConnected{2, nullptr});
        for (int i = 0; i < 5000; ++i)
            items.emplace_back(browser::BridgeMessage{
                2, Json{{"method", "Network.dataReceived"}, {"sessionId", "12"}, {"params", {{"n", i}}}}});
        AgentChrome::take_bridge_batch(c, cx, std::move(items), m_app);
    });
    // The queue takes 4096 of the 5000 events, which leaves the 904 in the warning. They are
    // counted and reported in one line, not one each.
    m_app.run_until_idle();
    EXPECT_EQ(log.messages("WARN", "qm_browser::agent_chrome"),
              std::vector<std::string>{"agents' Chrome: left out 904 console and network events that came too fast"});
}

TEST_F(Dispatch, an_upload_for_an_agent_without_a_tab_holds_no_copy_of_its_files) {
    // Copies of uploaded files would go below this folder, so the absence of `uploads` at the end
    // shows that none was made.
    const std::filesystem::path data = m_dir.mkdir("data");
    ::setenv("QUILLMARCH_DATA_DIR", data.c_str(), 1);
    m_dir.write("P/big.bin", "payload");
    auto store = store::StoreHandle::open(m_dir.path() / "db" / "quillmarch.db").value();
    const std::int64_t project = store::open_project(store, m_dir.path() / "P").value().id;
    update([&](AgentChrome& c, runtime::Context<AgentChrome>&) {
        c.store = store;
        c.browser = browser::BrowserConnected{"Chrome 120"};
    });
    browser::register_chrome_page_methods(m_app);
    const auto* upload = control::ControlRegistry::global(m_app).find("chrome.upload");
    ASSERT_TRUE(upload);
    const Json params = {{"agent", "claude"},
                         {"project_id", project},
                         {"selector", "#file"},
                         {"paths", Json::array({(m_dir.path() / "P/big.bin").string()})}};
    // Waits for the tool while the variable is still set. It is unset again before the reply is
    // checked, so a failed check here cannot leave it behind for other tests.
    auto reply = m_app.block_on((*upload->handler)(params, m_app));
    ::unsetenv("QUILLMARCH_DATA_DIR");
    ASSERT_TRUE(reply);
    ASSERT_FALSE(*reply);
    EXPECT_EQ(reply->error().message(), "You have no page open in Chrome yet: open one with chrome_open.");
    // The tab is looked for before any file is copied, so a refused call leaves nothing on disk to
    // clean up.
    EXPECT_FALSE(std::filesystem::exists(data / "uploads"));
}

TEST_F(Dispatch, an_agent_tool_finds_its_tab_or_says_why_not) {
    // Starts the lookup inside an update, as it needs the entity and its context, but waits for it
    // only after that update has ended. The task is carried out through the optional because
    // `update` returns nothing in this fixture.
    auto ask = [&](std::string agent, bool for_open = false) {
        std::optional<runtime::Task<base::Result<browser::TabHandle>>> task;
        update([&](AgentChrome& c, runtime::Context<AgentChrome>& cx) {
            task =
                AgentChrome::agent_tab(c, cx, browser::chrome_caller(Json{{"agent", agent}}), for_open, false, m_app);
        });
        auto outcome = m_app.block_on(*task);
        EXPECT_TRUE(outcome);
        return outcome ? std::move(*outcome) : base::fail("no answer");
    };
    auto handle = ask("codex");
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->tab_id, "12");
    // The handle marks the tab as busy for as long as it lives. Overwriting it with an error
    // destroys it, and the count falls back to zero.
    EXPECT_EQ(tab().busy->load(), 1u);
    handle = base::fail("dropped");
    EXPECT_EQ(tab().busy->load(), 0u);

    update([](AgentChrome& c, runtime::Context<AgentChrome>&) {
        c.tab("12")->dialog = browser::DialogNote{.type = "confirm", .message = "Leave?"};
    });
    EXPECT_EQ(ask("codex").error().message(),
              "A confirm dialog is open: “Leave?”. Answer it with chrome_dialog (accept or dismiss) before doing "
              "anything else on this page.");
    note("Quillmarch.tabRemoved", {{"tabId", 12}});
    // The reason for the loss is given once; the next call gets the general message.
    EXPECT_EQ(ask("codex").error().message(), "Your tab (https://a.test/) was closed. Open a page with chrome_open.");
    EXPECT_EQ(ask("codex").error().message(), "You have no page open in Chrome yet: open one with chrome_open.");
    // Without a link, a tab can be neither opened nor attached again.
    EXPECT_EQ(ask("codex", true).error().message(), browser::not_connected_error().message());
    update([](AgentChrome& c, runtime::Context<AgentChrome>&) { c.agents.at("codex").lost_tabs = true; });
    EXPECT_TRUE(ask("codex").error().message().starts_with("Chrome or its Quillmarch extension went away"));
    note("Quillmarch.agentControl", {{"owner", "codex"}, {"paused", true}});
    // The pause is checked before the link: the agent hears about Stop although opening a tab
    // would fail anyway with no browser connected.
    EXPECT_TRUE(ask("codex", true).error().message().starts_with("The user pressed Stop on your Chrome tab."));
}

TEST_F(Dispatch, forgets_agents_whose_program_ended) {
    // The link is up, so the ended agent's tab is let go in Chrome too.
    update([&](AgentChrome& c, runtime::Context<AgentChrome>&) {
        browser::CdpConnection cdp([sent = m_sent](std::string line) -> base::Result<void> {
            sent->push_back(std::move(line));
            return {};
        });
        // The popup's status goes to the other end of a socket pair.
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        m_peer = platform::UniqueFd(ends[1]);
        auto stream = std::make_shared<const platform::LocalStream>(platform::UniqueFd(ends[0]));
        auto writer = std::make_shared<browser::BridgeWriter>(control::PipeWriter(stream), control::PipeReader(stream));
        // Stored under 1, the number the entity holds as its link, so that it finds this
        // connection when it lets tabs go.
        c.connections.insert_or_assign(1, browser::LinkConnection{cdp, writer, {}});
        c.browser = browser::BrowserConnected{"Chrome 120"};
    });
    // Only asks which agents are stale and removes none, so it can be called before the sweep
    // without disturbing it.
    auto swept = [&] {
        std::vector<std::string> stale;
        update([&](AgentChrome& c, runtime::Context<AgentChrome>&) { stale = c.stale_agents(); });
        return stale;
    };
    // Both ways in sweep first: any page tool, and the tab list.
    using Sweep = std::function<void(AgentChrome&, runtime::Context<AgentChrome>&)>;
    const Json codex = {{"agent", "codex"}};
    const std::pair<std::string, Sweep> entries[] = {
        {"a page tool",
         [&](AgentChrome& c, runtime::Context<AgentChrome>& cx) {
             (void)AgentChrome::agent_tab(c, cx, browser::chrome_caller(codex), false, false, m_app);
         }},
        {"chrome.tabs",
         [&](AgentChrome& c, runtime::Context<AgentChrome>& cx) {
             (void)browser::chrome_tabs(c, cx, browser::chrome_caller(codex), {{"action", "list"}}, m_app);
         }},
    };
    for (const auto& [entry, sweep] : entries) {
        // A real process is needed, since the owner's name ends in its process id and the entity
        // checks whether that process still runs. Each entry point gets a new one.
        platform::ProcessSpec spec{.program = "/bin/sleep",
                                   .arguments = {"60"},
                                   .environment = {},
                                   .stdout_mode = platform::Stdio::Null,
                                   .stderr_mode = platform::Stdio::Null};
        auto child = platform::ChildProcess::spawn(spec);
        ASSERT_TRUE(child);
        std::string owner = fmt::format("gemini-{}", child->pid());
        update([&](AgentChrome& c, runtime::Context<AgentChrome>&) {
            c.agents[owner].label = "Gemini";
            // Must survive the sweep: the suffix 1 is not taken for a process id, so this agent is
            // never seen as ended.
            c.agents["codex-1"];
            c.add_tab(owner, "20", *c.tab("12")->session, false).attached = true;
        });
        EXPECT_TRUE(swept().empty()) << entry;
        (void)child->kill_group();
        (void)child->wait();
        // Killed and waited for, the process is gone for the system too, and exactly its agent
        // counts as stale.
        EXPECT_EQ(swept(), std::vector<std::string>{owner}) << entry;
        // Cleared so that the detach found below belongs to this round and not to the one before.
        m_sent->clear();
        update(sweep);
        m_app.run_until_idle();
        EXPECT_FALSE(chrome().agents.contains(owner)) << entry;
        EXPECT_FALSE(chrome().has_tab("20")) << entry;
        EXPECT_TRUE(chrome().agents.contains("codex-1")) << entry;
        EXPECT_TRUE(std::any_of(m_sent->begin(), m_sent->end(),
                                [](const std::string& line) {
                                    return line.find(R"("method":"Quillmarch.detach","params":{"tabId":20})") !=
                                           std::string::npos;
                                }))
            << entry << ": " << fmt::format("{}", fmt::join(*m_sent, "\n"));
    }

    // The digits after the last dash are the process id, with a plus sign allowed. 0 and 1 are not
    // accepted, nor is anything with other characters or beyond 32 bits: 4294967295 still fits,
    // and one more does not.
    const std::pair<std::string, std::optional<std::uint32_t>> owners[] = {
        {"gpt-5", 5},
        {"claude-+77", 77},
        {"codex-1", std::nullopt},
        {"codex-0", std::nullopt},
        {"codex", std::nullopt},
        {"x-", std::nullopt},
        {"x-+", std::nullopt},
        {"x-4294967295", 4294967295u},
        {"x-4294967296", std::nullopt},
        {"x-12a", std::nullopt},
    };
    for (const auto& [key, pid] : owners) EXPECT_EQ(browser::owner_process(key), pid) << key;
    // A process number taken over by a later program counts as ended.
    std::optional<std::uint64_t> start = 1;
    EXPECT_TRUE(browser::process_has_ended(static_cast<std::uint32_t>(::getpid()), start));
    start.reset();
    EXPECT_FALSE(browser::process_has_ended(static_cast<std::uint32_t>(::getpid()), start));
    EXPECT_TRUE(start);
}

}  // namespace

namespace {

TEST(SharedTabs, the_one_the_user_is_in_comes_first_then_those_on_screen) {
    auto tab = [](int id, bool active, bool focused) {
        return Json{{"tabId", id}, {"active", active}, {"focused", focused}};
    };
    auto order = [](Json tabs) {
        std::vector<int> ids;
        for (const auto& t : browser::ordered_shared_tabs(Json{{"tabs", std::move(tabs)}}))
            ids.push_back(t["tabId"].get<int>());
        return ids;
    };
    // Tab 3 is on screen and in the focused window, tab 2 is only on screen, and tab 1 is neither,
    // so the order is reversed.
    EXPECT_EQ(order({tab(1, false, false), tab(2, true, false), tab(3, true, true)}), (std::vector<int>{3, 2, 1}));
    // Focus counts only together with being the active tab. Otherwise 3 would come before 2; as it
    // is, all three rank the same and keep the order they came in.
    EXPECT_EQ(order({tab(1, false, true), tab(2, false, false), tab(3, false, true)}), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(order(Json::array()), std::vector<int>{});
}

}  // namespace
