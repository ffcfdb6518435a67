/*
 * Turns the shared group's tabs into Markdown, one result per tab read. The entry point takes the
 * connection and the ids of the held tabs while it has the entity, then spawns a task that lists
 * the tabs, leaves out the held ones and reads the rest in turn. Each read attaches to the tab,
 * makes an isolated world in its main frame, runs the clip script there and cuts the Markdown to
 * size. A failed listing fails the whole task, while a failed tab only puts the reason in its own
 * text.
 */
#include "chrome_link/shared_text.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "base/utf8.h"
#include "browser/cdp_call.h"
#include "chrome_link/chrome_extension.h"
#include "chrome_link/chrome_methods.h"

namespace browser {

namespace {

using Json = base::Json;

constexpr std::string_view read_world = "quillmarch-read";

const std::string& read_expression() {
    static const std::string expression = [] {
        std::string script;
        for (const auto& file : extension_files())
            if (file.path == "page/clip.js") script = std::string(file.bytes);
        // The semicolon closes the script, so that the call after it is a statement of its own and
        // its value becomes the evaluation's result.
        return script + ";globalThis.__quillmarch.clip({})";
    }();
    return expression;
}

// The listed id as text: Chrome's number, or whatever else the extension
// sent, which the number reader then refuses.
std::string listed_id(const Json& tab) {
    // A numeric 12 becomes "12", the form in which it is compared with the ids of held tabs and
    // later parsed again.
    if (auto number = base::json_u64(tab, "tabId")) return std::to_string(*number);
    if (auto text = base::json_string(tab, "tabId")) return *text;
    const Json* id = base::json_member(tab, "tabId");
    return id ? base::to_json_text(*id) : std::string();
}

// Attaching goes over the link itself, and the page commands after it go over a session named by
// the tab's id. Any step that fails ends the read with its error; detaching is left to the caller
// on every outcome.
runtime::Task<base::Result<std::string>> read_tab(runtime::App& app, CdpConnection link, std::string id) {
    auto number = parse_tab_id(id);
    if (!number) co_return base::fail(std::move(number.error()));
    std::string attach = "Quillmarch.attach";
    Json attach_params = {{"tabId", *number}};
    auto attached = co_await cdp_call(app, link, attach, std::move(attach_params));
    if (!attached) co_return base::fail(std::move(attached.error()).context("could not reach the tab"));
    CdpConnection session = link.with_session(id);

    std::string frame_tree = "Page.getFrameTree";
    auto tree = co_await cdp_call(app, session, frame_tree, Json::object());
    if (!tree) co_return base::fail(std::move(tree.error()));
    const Json* root = base::json_object(*tree, "frameTree");
    const Json* frame = root ? base::json_object(*root, "frame") : nullptr;
    auto frame_id = frame ? base::json_string(*frame, "id") : std::nullopt;
    if (!frame_id) co_return base::fail("the tab has no page");

    std::string make_world = "Page.createIsolatedWorld";
    Json world_params = Json::object();
    world_params["frameId"] = *frame_id;
    world_params["worldName"] = read_world;
    auto world = co_await cdp_call(app, session, make_world, std::move(world_params));
    if (!world) co_return base::fail(std::move(world.error()));
    auto context = base::json_i64(*world, "executionContextId");
    if (!context) co_return base::fail("no world to read in");

    std::string evaluate = "Runtime.evaluate";
    Json read_params = Json::object();
    read_params["expression"] = read_expression();
    read_params["contextId"] = *context;
    // Without this DevTools answers an object with a remote handle, and there would be no
    // `markdown` member to read.
    read_params["returnByValue"] = true;
    auto read = co_await cdp_call(app, session, evaluate, std::move(read_params));
    if (!read) co_return base::fail(std::move(read.error()));
    // A script that threw or gave no Markdown leaves an empty page, which
    // still counts as read.
    const Json* result = base::json_object(*read, "result");
    const Json* value = result ? base::json_object(*result, "value") : nullptr;
    co_return cut_shared_text(value ? base::json_string(*value, "markdown").value_or("") : std::string());
}

runtime::Task<base::Result<std::vector<SharedTabText>>> read_tabs(runtime::App& app,
                                                                  runtime::WeakEntity<AgentChrome> self,
                                                                  CdpConnection link,
                                                                  std::vector<std::string> excluded) {
    std::string list = "Quillmarch.listTabs";
    auto listed = co_await cdp_call(app, link, list, Json::object());
    if (!listed) co_return base::fail(std::move(listed.error()));
    std::vector<Json> tabs;
    for (auto& tab : ordered_shared_tabs(*listed)) {
        // Held tabs are skipped before the limit is counted: of ten shared tabs with two held, the
        // other eight are all read.
        if (std::find(excluded.begin(), excluded.end(), listed_id(tab)) != excluded.end()) continue;
        tabs.push_back(std::move(tab));
        if (tabs.size() == shared_tabs_read_limit) break;
    }
    std::vector<SharedTabText> out;
    for (const auto& tab : tabs) {
        std::string id = listed_id(tab);
        auto text = co_await read_tab(app, link, id);
        // An agent that took the tab meanwhile keeps the debugger; with the
        // link's entity gone there is nobody to keep it for.
        auto held = self.read_with(app, [&](const AgentChrome& chrome) { return chrome.has_tab(id); });
        auto number = parse_tab_id(id);
        // This runs after a failed read too, since the attach may have succeeded. An id that is no
        // number was refused before attaching, so there is nothing to detach.
        if (!(held && *held) && number) {
            std::string detach = "Quillmarch.detach";
            Json detach_params = {{"tabId", *number}};
            (void)co_await cdp_call(app, link, detach, std::move(detach_params));
        }
        out.push_back({.title = base::json_string(tab, "title").value_or(""),
                       .url = base::json_string(tab, "url").value_or(""),
                       .text = text ? std::move(*text)
                                    : fmt::format("(This tab could not be read: {})", text.error().with_causes())});
    }
    co_return out;
}

}  // namespace

std::string cut_shared_text(std::string text) {
    if (text.size() <= shared_text_byte_limit) return text;
    // If a three-byte character starts at byte 102,399, byte 102,400 is a continuation, so the cut
    // steps back once and 102,399 bytes stay. The note comes on top of the limit.
    std::size_t cut = shared_text_byte_limit;
    while (cut > 0 && base::is_utf8_continuation(text, cut)) --cut;
    text.resize(cut);
    text += shared_text_cut_note;
    return text;
}

base::Result<SharedTabsTask> read_shared_tabs(AgentChrome& chrome, runtime::Context<AgentChrome>& cx,
                                              runtime::App& app) {
    auto link = QM_TRY(chrome.link_connection());
    std::vector<std::string> excluded;
    // The ids are copied now because the task outlives this call's reference. A tab taken later is
    // still read, and only its detach is skipped.
    for (const auto& tab : chrome.tabs) excluded.push_back(tab.tab_id);
    return app.spawn(read_tabs(app, cx.weak_entity(), std::move(link), std::move(excluded)));
}

}  // namespace browser
