/*
 * Lists the tools that a page offers through WebMCP, or calls one of them and waits for its
 * answer. The control method reads the parameters and spawns a task, which waits for the agent's
 * tab, shows the overlay, enables the domain and copies the tools kept for the tab. Without a name
 * the task answers with the list; with one it invokes the tool and gets an invocation id. The
 * answer itself arrives separately, so the task either finds it among the tab's recent responses
 * or leaves a waiter with the tab until the answer or the time limit comes.
 */
#include "chrome_link/site_tools.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.h"
#include "browser/cdp_call.h"
#include "browser/page_actions.h"
#include "chrome_link/page_methods.h"

namespace browser {

namespace {

using Reply = base::Result<base::Json>;

constexpr std::string_view no_webmcp_text =
    "This Chrome does not offer WebMCP (sites' own tools for agents) yet: it is in Chrome's early preview. Use the "
    "page as a person would.";
constexpr auto tools_settle = std::chrono::milliseconds(400);
constexpr auto answer_limit = std::chrono::seconds(60);

base::Json text_answer(std::string text) { return base::Json{{"text", std::move(text)}}; }

// The pointer leads into the entity's own list, so it is for use at once within the same update
// and not to be kept across an await.
AgentTab* find_tab(AgentChrome& chrome, std::string_view key) {
    auto found =
        std::find_if(chrome.tabs.begin(), chrome.tabs.end(), [&](const AgentTab& t) { return t.tab_id == key; });
    return found == chrome.tabs.end() ? nullptr : &*found;
}

// A copy of what the tab holds, taken in one read, so that the task can go on using it across
// awaits while the entity changes.
struct TabTools {
    std::vector<base::Json> tools;
    std::optional<std::string> top_frame;
};

// Two frames may offer the same name. With `buy` in an embedded frame listed first and `buy` in
// the top frame second, the first loop picks the second one; the other loop takes the first match
// when the top frame is unknown or has no such tool.
const base::Json* choose_tool(const TabTools& tab, const std::string& name) {
    auto named = [&](const base::Json& t) { return base::json_string(t, "name") == name; };
    if (tab.top_frame) {
        for (const auto& t : tab.tools)
            if (named(t) && base::json_string(t, "frameId") == *tab.top_frame) return &t;
    }
    for (const auto& t : tab.tools)
        if (named(t)) return &t;
    return nullptr;
}

// Ends the call's wait at the minute: withdrawing the waiter leaves the
// channel without a sender, and the flag tells that apart from a closed tab.
runtime::Task<void> withdraw_later(runtime::App& app, runtime::WeakEntity<AgentChrome> chrome, std::string tab,
                                   std::string invocation, std::shared_ptr<bool> timed_out) {
    co_await app.timer(answer_limit);
    *timed_out = true;
    // The flag is set before the waiter goes, because dropping the waiter is what wakes the call,
    // which then reads the flag.
    chrome.update_if_live(
        app, [&](AgentChrome& c, runtime::Context<AgentChrome>&) { drop_tool_waiter(c, tab, invocation); });
}

runtime::Task<Reply> site_tools_task(runtime::App& app, runtime::WeakEntity<AgentChrome> self,
                                     runtime::Task<base::Result<TabHandle>> held_tab, std::optional<std::string> name,
                                     base::Json input) {
    base::Result<TabHandle> handle = co_await std::move(held_tab);
    if (!handle) co_return base::fail(std::move(handle.error()));
    // The user sees that an agent is at work in the tab, as for every page
    // action; whether the overlay came up does not matter to the call.
    PageTab page{handle->session};
    page.watch = handle->watch;
    if (!handle->label.empty()) page.label = handle->label;
    co_await show_overlay(app, std::move(page));
    CdpConnection tab = handle->session;
    std::string tab_key = handle->tab_id;
    std::string enable = "WebMCP.enable";
    Reply enabled = co_await cdp_call(app, tab, enable, base::Json::object());
    // A browser that refuses the domain is no failure of the call: the agent gets plain text
    // telling it how to go on.
    if (!enabled) co_return text_answer(std::string(no_webmcp_text));
    // Tools are announced after the domain is enabled, not in its reply, so the list is read only
    // after this pause.
    co_await app.timer(tools_settle);
    // A tab that has left the list meanwhile gives an empty copy, which reads as a page without
    // tools.
    auto held = self.read_with(app, [&](const AgentChrome& chrome) {
        TabTools tools;
        for (const auto& t : chrome.tabs) {
            if (t.tab_id != tab_key) continue;
            tools.tools = t.page_tools;
            tools.top_frame = t.main_frame;
        }
        return tools;
    });
    if (!held) co_return base::fail("entity released");
    if (!name) {
        std::string frames_method = "Page.getFrameTree";
        Reply tree = co_await cdp_call(app, tab, frames_method, base::Json::object());
        FrameUrls frames;
        // The addresses only make the list easier to read. When the tree cannot be had, the map
        // stays empty and embedded tools are shown with their frame ids.
        if (tree)
            if (const base::Json* root = base::json_object(*tree, "frameTree")) add_frame_urls(*root, frames);
        co_return text_answer(site_tools_text(held->tools, held->top_frame, frames));
    }
    const base::Json* tool = choose_tool(*held, *name);
    // The error carries the list, so the agent can pick a right name without asking again. No
    // frame tree is fetched for it, hence frame ids in place of addresses.
    if (!tool)
        co_return base::fail(
            fmt::format("the page offers no tool `{}`: {}", *name, site_tools_text(held->tools, held->top_frame, {})));
    base::Json call = base::Json::object();
    const base::Json* frame = base::json_member(*tool, "frameId");
    call["frameId"] = frame ? *frame : base::Json(nullptr);
    call["toolName"] = *name;
    call["input"] = std::move(input);
    auto [sender, receiver] = runtime::bounded_channel<base::Json>(1);
    std::string invoke = "WebMCP.invokeTool";
    Reply invoked = co_await cdp_call(app, tab, invoke, std::move(call));
    if (!invoked) co_return base::fail(std::move(invoked.error()));
    auto invocation = base::json_string(*invoked, "invocationId");
    if (!invocation) co_return base::fail("the page did not take the call");
    // The page may answer before the reply with the invocation id has been handled here. Looking
    // for such an answer and leaving the waiter happen in one update, so that no answer falls
    // between the two.
    auto early = self.update(app, [&](AgentChrome& chrome, runtime::Context<AgentChrome>&) {
        return await_tool_answer(chrome, tab_key, *invocation, std::move(sender));
    });
    if (!early) co_return base::fail("entity released");
    // The outer optional is empty when the entity is gone, the inner one when the answer has not
    // come yet.
    if (*early) co_return text_answer(site_tool_answer_text(*name, **early));
    auto timed_out = std::make_shared<bool>(false);
    runtime::Task<void> limit = app.spawn(withdraw_later(app, self, tab_key, *invocation, timed_out));
    // Receiving ends empty once the sender is gone, be it withdrawn at the minute or dropped with
    // the tab; the flag decides which of the two errors is given.
    std::optional<base::Json> answer = co_await receiver.recv();
    if (answer) co_return text_answer(site_tool_answer_text(*name, *answer));
    if (*timed_out) co_return base::fail(fmt::format("`{}` did not answer within a minute", *name));
    co_return base::fail(fmt::format("`{}` got no answer: the tab closed or the extension disconnected", *name));
}

}  // namespace

std::string site_tools_text(const std::vector<base::Json>& tools, const std::optional<std::string>& top_frame_id,
                            const FrameUrls& frames) {
    if (tools.empty()) return "This page offers no tools of its own (WebMCP). Use it as a person would.";
    std::string text =
        "The page offers these tools (call one with chrome_site_tools, name and input). Ask the user before calling "
        "one "
        "that changes something (orders, sends, pays, deletes):";
    std::vector<std::string> names;
    for (const auto& tool : tools) {
        auto name = base::json_string(tool, "name");
        if (name) names.push_back(*name);
        const base::Json* annotations = base::json_object(tool, "annotations");
        // Chromium's WebMCP names the hint "readOnly"; pages' own MCP
        // annotations say "readOnlyHint".
        bool reads_only = annotations && (base::json_bool(*annotations, "readOnlyHint") == true ||
                                          base::json_bool(*annotations, "readOnly") == true);
        std::string frame_note;
        // With top frame A, a tool in frame B gets a note with B's address, or with the id B when
        // the map lacks it. If the top frame is unknown, each tool that has a frame id gets the
        // note.
        if (auto frame = base::json_string(tool, "frameId"); frame && frame != top_frame_id) {
            auto url = frames.find(*frame);
            frame_note = fmt::format(" [from an embedded frame: {}]", url != frames.end() ? url->second : *frame);
        }
        const base::Json* schema = base::json_member(tool, "inputSchema");
        text += fmt::format("\n- {}{}{}: {}\n  input: {}", name.value_or("?"), reads_only ? " (reads only)" : "",
                            frame_note, base::json_string(tool, "description").value_or(""),
                            base::to_json_text(schema ? *schema : base::Json(nullptr)));
    }
    // Sorting brings equal names side by side, which is all that `adjacent_find` compares: buy,
    // find, buy becomes buy, buy, find, and the closing line is added.
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) != names.end())
        text += "\nA name offered by several frames calls the page's own (top frame) tool when it has one.";
    return text;
}

// Walks the tree depth first. A frame without an id or address is left out, but its children are
// still visited.
void add_frame_urls(const base::Json& node, FrameUrls& frames) {
    if (const base::Json* frame = base::json_object(node, "frame")) {
        auto id = base::json_string(*frame, "id");
        auto url = base::json_string(*frame, "url");
        if (id && url) frames[*id] = std::string(base::first_chars(*url, frame_url_chars));
    }
    if (const base::Json* children = base::json_array(node, "childFrames"))
        for (const auto& child : *children) add_frame_urls(child, frames);
}

// An exception's description comes before `errorText`, and either one makes the answer a failure
// even if there is output. The status is printed as JSON, so a string keeps its quotes.
std::string site_tool_answer_text(std::string_view name, const base::Json& answer) {
    const base::Json* status = base::json_member(answer, "status");
    std::string status_text = base::to_json_text(status ? *status : base::Json(nullptr));
    std::optional<std::string> error;
    if (const base::Json* exception = base::json_object(answer, "exception"))
        error = base::json_string(*exception, "description");
    if (!error) error = base::json_string(answer, "errorText");
    if (error) return fmt::format("`{}` failed ({}): {}", name, status_text, *error);
    const base::Json* output = base::json_member(answer, "output");
    return fmt::format("`{}` answered ({}):\n{}", name, status_text,
                       base::to_json_text_pretty(output ? *output : base::Json(nullptr)));
}

std::optional<base::Json> await_tool_answer(AgentChrome& chrome, std::string_view tab_key,
                                            const std::string& invocation, runtime::Sender<base::Json> sender) {
    AgentTab* tab = find_tab(chrome, tab_key);
    // With the tab gone the sender dies here, so the caller's receive ends at once instead of
    // waiting out the minute.
    if (!tab) return std::nullopt;
    auto early = std::find_if(tab->recent_tool_responses.begin(), tab->recent_tool_responses.end(),
                              [&](const base::Json& a) { return base::json_string(a, "invocationId") == invocation; });
    if (early != tab->recent_tool_responses.end()) {
        // The answer is moved out and its entry erased, so that it is handed out once.
        base::Json answer = std::move(*early);
        tab->recent_tool_responses.erase(early);
        return answer;
    }
    tab->page_calls.push_back(PageCall{invocation, runtime::OneshotSender<base::Json>(std::move(sender))});
    return std::nullopt;
}

// Does nothing when the tab is gone or the waiter was already taken, so a timer that fires late
// does no harm.
void drop_tool_waiter(AgentChrome& chrome, std::string_view tab_key, std::string_view invocation) {
    if (AgentTab* tab = find_tab(chrome, tab_key))
        std::erase_if(tab->page_calls, [&](const PageCall& c) { return c.invocation_id == invocation; });
}

control::MethodReply chrome_site_tools(AgentChrome& chrome, runtime::Context<AgentChrome>& cx,
                                       const ChromeCaller& caller, const base::Json& params, runtime::App& app) {
    std::optional<std::string> name = base::json_string(params, "name");
    // A call without input still sends an object, the empty one.
    base::Json input = base::Json::object();
    if (const base::Json* given = base::json_member(params, "input")) input = *given;
    auto tab = AgentChrome::agent_tab(chrome, cx, caller, false, false, app);
    return app.spawn(site_tools_task(app, cx.weak_entity(), std::move(tab), std::move(name), std::move(input)));
}

}  // namespace browser
