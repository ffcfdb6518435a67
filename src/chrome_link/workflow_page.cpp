// The replay's page operations over the link's DevTools relay. They stand in
// for the agents' own page actions and keep to what a replay needs: find the
// element the step names, act on it as a person would, and read the page.

#include <array>

#include <fmt/format.h>

#include "browser/address.h"
#include "browser/cdp_call.h"
#include "chrome_link/workflow_run.h"

namespace browser {

namespace {

using Reply = base::Result<base::Json>;

constexpr auto poll_interval = std::chrono::milliseconds(250);
// 60 polls of 250 ms give a page about 15 seconds to load, plus the time the readings take.
constexpr int load_polls = 60;
constexpr std::array<std::string_view, 2> key_events = {"keyDown", "keyUp"};
constexpr std::array<std::string_view, 2> mouse_events = {"mousePressed", "mouseReleased"};

// Finds the element a target names: by selector, else by what a person
// would call it (its label, words, placeholder or accessible name).
constexpr std::string_view find_element_js = R"JS(
(target) => {
  if (typeof target.selector === "string") {
    let found = null;
    try { found = document.querySelector(target.selector); }
    catch { throw new Error("the selector " + target.selector + " is not valid CSS"); }
    if (!found) throw new Error("no element matches " + target.selector);
    return found;
  }
  if (typeof target.text !== "string") throw new Error("the step names no element");
  const wanted = target.text.trim().replace(/\s+/g, " ").toLowerCase();
  const nameOf = (el) => {
    const parts = [el.getAttribute("aria-label"), el.getAttribute("placeholder"), el.getAttribute("title")];
    if (el.labels) for (const label of el.labels) parts.push(label.innerText);
    if (el.type === "submit" || el.type === "button") parts.push(el.value);
    parts.push(el.innerText);
    return parts.filter((p) => typeof p === "string").map((p) => p.trim().replace(/\s+/g, " ").toLowerCase());
  };
  const all = [...document.querySelectorAll("a, button, input, select, textarea, label, summary, [role], [onclick], [tabindex]")];
  return all.find((el) => nameOf(el).includes(wanted)) ||
    all.find((el) => nameOf(el).some((n) => n && n.includes(wanted))) ||
    (() => { throw new Error("no element is called \u201c" + target.text + "\u201d"); })();
}
)JS";

// Builds one async function: find the element as `el`, set `arg`, then run the body, which must
// return its own result. Both values go in as JSON text, so quotes in a label or a typed text stay
// inside their literals. Only this format string needs doubled braces, since the scripts are
// inserted as arguments. Being async, it turns a throw into a rejected promise, which evaluate()
// reports as a failure. A null selector is not a string, so the finder goes on to the label.
std::string call_on_target(std::string_view body, const base::Json& target, const base::Json& argument) {
    return fmt::format("(async () => {{ const el = ({})({}); const arg = {}; {} }})()", find_element_js,
                       base::to_json_text(target), base::to_json_text(argument), body);
}

// Keeps no state between operations: each one fetches the tab again through held_tab() and lets go
// of it when it ends. Failures of the tab, the relay or the page's script all come back as a
// failed Reply.
class LinkWorkflowPage final : public WorkflowPage {
public:
    LinkWorkflowPage(runtime::App& app, runtime::WeakEntity<AgentChrome> chrome, ChromeCaller caller)
        : m_app(app), m_chrome(std::move(chrome)), m_caller(std::move(caller)) {}

    runtime::Task<Reply> open(std::string url) override {
        // Checked before a tab is fetched, so a refused address touches no page.
        if (!is_web_address(url))
            co_return base::fail(fmt::format("{} is not a web address: only http and https pages open", url));
        base::Result<TabHandle> held = co_await held_tab();
        if (!held) co_return base::fail(std::move(held.error()));
        // Points into `held`, which therefore has to stay in this coroutine until the last use of
        // the tab. The other operations do the same.
        const CdpConnection* tab = &held->session;
        std::string method = "Page.navigate";
        base::Json params = {{"url", url}};
        Reply went = co_await cdp_call(m_app, *tab, method, std::move(params));
        if (!went) co_return base::fail(std::move(went.error()));
        // Page.navigate can answer normally although the load failed, for instance when the host
        // is not found. The reason is then in errorText, so checking `went` alone would miss it.
        if (auto error = base::json_string(*went, "errorText"); error && !error->empty())
            co_return base::fail(fmt::format("{} did not open: {}", url, *error));
        // A failed reading counts as not loaded yet, since scripts can fail while one document
        // replaces another. When the polls run out the page still counts as opened, so a slow
        // resource does not stop the replay.
        for (int i = 0; i < load_polls; ++i) {
            runtime::Task<Reply> reading = evaluate(*tab, "document.readyState");
            Reply state = co_await std::move(reading);
            if (state && state->is_string() && state->get<std::string>() == "complete") break;
            co_await m_app.timer(poll_interval);
        }
        co_return base::Json::object();
    }

    // Sets the whole value at once instead of sending keys, so earlier contents are replaced. It
    // goes through the setter of the element's prototype because libraries such as React put their
    // own `value` property on the element and would otherwise miss the change. Taking the
    // prototype from the element gives the right setter for both inputs and text areas. The two
    // events then tell the page, as assigning a value fires none.
    runtime::Task<Reply> type_text(base::Json target, std::string text) override {
        base::Result<TabHandle> held = co_await held_tab();
        if (!held) co_return base::fail(std::move(held.error()));
        const CdpConnection* tab = &held->session;
        // Typing into a password field is the user's, whatever the caller says.
        std::string script = call_on_target(
            R"JS(
  if (el.type === "password") throw new Error("that is a password field: agents never type passwords, the user types it in the tab");
  el.scrollIntoView({ block: "nearest" });
  el.focus();
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), "value")?.set;
  if (setter) setter.call(el, arg); else el.value = arg;
  el.dispatchEvent(new Event("input", { bubbles: true }));
  el.dispatchEvent(new Event("change", { bubbles: true }));
  return true;)JS",
            target, text);
        runtime::Task<Reply> running = evaluate(*tab, script);
        co_return co_await std::move(running);
    }

    // Each entry is split at ", " because a recorded choice can hold several, so "M, L" selects
    // both M and L. An option matches by its visible text or its value. The options that do not
    // match are deselected, so the result does not depend on what was chosen before. One match is
    // enough, and the step fails only when there is none.
    runtime::Task<Reply> select(base::Json target, std::vector<std::string> options) override {
        base::Result<TabHandle> held = co_await held_tab();
        if (!held) co_return base::fail(std::move(held.error()));
        const CdpConnection* tab = &held->session;
        // Built as an array even for a single option, because the script calls flatMap and join on
        // it.
        base::Json wanted = base::Json::array();
        for (auto& option : options) wanted.push_back(std::move(option));
        std::string script = call_on_target(
            R"JS(
  if (!el.options) throw new Error("that element is not a list to choose from");
  const names = arg.flatMap((a) => a.split(", ")).map((a) => a.trim());
  let chosen = 0;
  for (const option of el.options) {
    option.selected = names.includes(option.text.trim()) || names.includes(option.value);
    if (option.selected) chosen++;
  }
  if (!chosen) throw new Error("the list has no option " + arg.join(", "));
  el.dispatchEvent(new Event("input", { bubbles: true }));
  el.dispatchEvent(new Event("change", { bubbles: true }));
  return true;)JS",
            target, wanted);
        runtime::Task<Reply> running = evaluate(*tab, script);
        co_return co_await std::move(running);
    }

    runtime::Task<Reply> press(std::string key) override {
        base::Result<TabHandle> held = co_await held_tab();
        if (!held) co_return base::fail(std::move(held.error()));
        const CdpConnection* tab = &held->session;
        // These are the Windows virtual key codes for Enter, Escape and Tab, which pages read as
        // keyCode. Other keys are sent with 0 and are known to the page by name only.
        int code = key == "Enter" ? 13 : key == "Escape" ? 27 : key == "Tab" ? 9 : 0;
        for (std::string_view kind : key_events) {
            base::Json event = {{"type", kind}, {"key", key}, {"code", key}, {"windowsVirtualKeyCode", code}};
            // Chrome treats a keyDown that carries text as typed input. Without the carriage
            // return, Enter would reach the page's listeners but would not submit a form or break
            // a line.
            if (kind == "keyDown" && key == "Enter") event["text"] = "\r";
            std::string method = "Input.dispatchKeyEvent";
            Reply sent = co_await cdp_call(m_app, *tab, method, std::move(event));
            if (!sent) co_return base::fail(std::move(sent.error()));
        }
        co_return base::Json::object();
    }

    // The script only finds the point, and the click itself is made with mouse events from the
    // browser, so whatever lies on top at that point receives it, as with a real mouse. Scrolling
    // comes before measuring because the box is relative to the viewport, as are the coordinates
    // of the mouse events. A box with left 100 and width 40 gives x = 120.
    runtime::Task<Reply> click(base::Json target) override {
        base::Result<TabHandle> held = co_await held_tab();
        if (!held) co_return base::fail(std::move(held.error()));
        const CdpConnection* tab = &held->session;
        std::string script = call_on_target(
            R"JS(
  el.scrollIntoView({ block: "center", inline: "center" });
  const box = el.getBoundingClientRect();
  if (box.width === 0 && box.height === 0) throw new Error("that element is not visible");
  return [box.left + box.width / 2, box.top + box.height / 2];)JS",
            target, nullptr);
        runtime::Task<Reply> locating = evaluate(*tab, script);
        Reply point = co_await std::move(locating);
        if (!point) co_return base::fail(std::move(point.error()));
        // evaluate() gives null when the script returned no value, so the shape is checked before
        // the two coordinates are read.
        if (!point->is_array() || point->size() != 2) co_return base::fail("the element has no place on the page");
        // The press must come before the release, at the same point, for the browser to make a
        // click of them. If the press fails, no release is sent.
        for (std::string_view kind : mouse_events) {
            base::Json event = {
                {"type", kind}, {"x", (*point)[0]}, {"y", (*point)[1]}, {"button", "left"}, {"clickCount", 1}};
            std::string method = "Input.dispatchMouseEvent";
            Reply sent = co_await cdp_call(m_app, *tab, method, std::move(event));
            if (!sent) co_return base::fail(std::move(sent.error()));
        }
        co_return base::Json::object();
    }

    runtime::Task<Reply> wait_for_address(std::string part, std::chrono::seconds limit) override {
        base::Result<TabHandle> held = co_await held_tab();
        if (!held) co_return base::fail(std::move(held.error()));
        const CdpConnection* tab = &held->session;
        // A limit of 15 seconds gives 15000 / 250 = 60 polls.
        const auto polls = std::chrono::duration_cast<std::chrono::milliseconds>(limit) / poll_interval;
        // The bound is inclusive, so 60 polls make 61 readings: one at once and the last after the
        // full limit. Even a limit of zero checks the address once.
        for (std::int64_t i = 0; i <= polls; ++i) {
            runtime::Task<Reply> reading = evaluate(*tab, "location.href");
            Reply href = co_await std::move(reading);
            if (href && href->is_string() && href->get<std::string>().find(part) != std::string::npos)
                co_return base::Json::object();
            co_await m_app.timer(poll_interval);
        }
        co_return base::fail(fmt::format("the address did not come to {} within {} seconds", part, limit.count()));
    }

    runtime::Task<Reply> snapshot() override {
        base::Result<TabHandle> held = co_await held_tab();
        if (!held) co_return base::fail(std::move(held.error()));
        const CdpConnection* tab = &held->session;
        // The fallback keeps `text` a string even in a document without a body, so the caller can
        // read the three members the same way.
        runtime::Task<Reply> reading =
            evaluate(*tab, "({title: document.title, url: location.href, text: document.body?.innerText ?? ''})");
        co_return co_await std::move(reading);
    }

private:
    // Through the lookup every page tool takes: it attaches a tab the idle
    // watch let go and restarts that watch, and the handle keeps the tab busy
    // while the step runs.
    runtime::Task<base::Result<TabHandle>> held_tab() {
        // There are two layers of failure: the update fails if the Chrome state is already gone,
        // and the task it returns can still fail to get a tab.
        auto pending = m_chrome.update(m_app, [&](AgentChrome& chrome, runtime::Context<AgentChrome>& cx) {
            return AgentChrome::agent_tab(chrome, cx, m_caller, false, false, m_app);
        });
        if (!pending) co_return base::fail("entity released");
        co_return co_await std::move(*pending);
    }

    // Runs an expression in the page and returns its value as JSON. Waiting for promises is needed
    // for the async functions from call_on_target(), and plain expressions such as location.href
    // pass through unchanged. The connection and expression are taken by value, so they live as
    // long as this coroutine does.
    runtime::Task<Reply> evaluate(CdpConnection tab, std::string expression) {
        std::string method = "Runtime.evaluate";
        base::Json params = {{"expression", std::move(expression)}, {"returnByValue", true}, {"awaitPromise", true}};
        Reply reply = co_await cdp_call(m_app, std::move(tab), method, std::move(params));
        if (!reply) co_return base::fail(std::move(reply.error()));
        // A script that throws still gets a normal reply from the relay, so this has to be looked
        // for separately from a failed call.
        if (const base::Json* thrown = base::json_object(*reply, "exceptionDetails")) {
            std::string text = "the page's script failed";
            if (const base::Json* exception = base::json_object(*thrown, "exception"))
                text = base::json_string(*exception, "description").value_or(text);
            // Only the message's first line: the stack means nothing to an agent.
            text = text.substr(0, text.find('\n'));
            // "Error: no element matches #pay" becomes "no element matches #pay", which reads well
            // inside the run's answer. Other kinds, such as "TypeError: ", keep their prefix.
            if (text.starts_with("Error: ")) text = text.substr(7);
            co_return base::fail(std::move(text));
        }
        const base::Json* result = base::json_object(*reply, "result");
        const base::Json* value = result ? base::json_member(*result, "value") : nullptr;
        // DevTools leaves out `value` for undefined, so an expression without a result gives null
        // rather than a failure.
        co_return value ? *value : base::Json(nullptr);
    }

    // Held by reference, so the app has to outlive this page and the operations still running on
    // it.
    runtime::App& m_app;
    // Weak, so a long replay does not keep the Chrome state alive. If that goes away, the next
    // step fails in held_tab().
    runtime::WeakEntity<AgentChrome> m_chrome;
    ChromeCaller m_caller;
};

}  // namespace

// Callers get only the interface, which is what lets the tests run the same replay on a fake page.
std::shared_ptr<WorkflowPage> link_workflow_page(runtime::App& app, runtime::WeakEntity<AgentChrome> chrome,
                                                 ChromeCaller caller) {
    return std::make_shared<LinkWorkflowPage>(app, std::move(chrome), std::move(caller));
}

}  // namespace browser
