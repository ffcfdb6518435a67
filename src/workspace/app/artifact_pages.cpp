/*
 * Gets a PNG of an artifact's page out of a workspace's built-in browser. show_in_browser raises
 * the browser beside the chat, asks the hub's entry whether the page already shows, and spawns
 * picture_in_browser with that answer. The task goes to the address if it must, waits for the page
 * to draw, then asks for a screenshot and decodes it. A refused call or an unreadable picture ends
 * the task with an error.
 */
#include "workspace/app/artifact_pages.h"

#include "base/base64.h"
#include "base/json.h"
#include "browser/hub.h"
#include "control/registry.h"
#include "workspace/app/artifact_host.h"
#include "workspace/root/windows.h"

namespace workspace {

bool shows_address(std::string_view current, std::string_view address) {
    // Without a "#", find gives npos and the whole text is kept, so "/a#top" and "/a" both compare
    // as "/a".
    auto without_fragment = [](std::string_view text) { return text.substr(0, text.find('#')); };
    // An empty `current` is no page; without this test it would match an address that is just a
    // fragment.
    return !current.empty() && without_fragment(current) == without_fragment(address);
}

// The address is taken by value because the task runs on after the call that spawned it.
runtime::Task<base::Result<std::string>> picture_in_browser(std::int64_t workspace_id, std::string address, bool shown,
                                                            runtime::App& app) {
    if (!shown) {
        // The method an agent's browser_open uses answers once the page loaded.
        base::Json open = base::Json::object();
        open["project_id"] = workspace_id;
        open["url"] = std::move(address);
        open["quiet"] = true;
        base::Result<base::Json> opened = co_await control::call_method("browser.open", std::move(open), app).reply;
        if (!opened) co_return base::fail(std::move(opened.error()));
    }
    co_await app.timer(shown ? draw_when_shown : draw_after_load);
    base::Json shot = base::Json::object();
    shot["project_id"] = workspace_id;
    shot["quiet"] = true;
    base::Result<base::Json> taken = co_await control::call_method("browser.screenshot", std::move(shot), app).reply;
    if (!taken) co_return base::fail(std::move(taken.error()));
    const base::Json* images = base::json_member(*taken, "images");
    // Stays null when "images" is missing, not a list or empty, which ends in the error below.
    const base::Json* data =
        images && images->is_array() && !images->empty() ? base::json_member((*images)[0], "data") : nullptr;
    if (!data || !data->is_string()) co_return base::fail("the built-in browser gave no picture of the page");
    base::Result<std::string> png = base::base64_decode(data->get<std::string>());
    if (!png) co_return base::fail(std::move(png.error()).context("the built-in browser's picture does not read"));
    co_return std::move(*png);
}

runtime::Task<base::Result<std::string>> show_in_browser(std::int64_t workspace_id, std::string address,
                                                         runtime::App& app) {
    // No address is passed here: the check below must see where the browser was, and
    // picture_in_browser does the going.
    if (auto front = front_workspace_window(app)) open_artifact_in_browser(workspace_id, {}, *front->window, app);
    bool shown = false;
    // Only a running browser shows a page; a stopped one merely remembers one.
    if (auto browser = browser::BrowserHub::find(app, workspace_id)) {
        const browser::Browser& b = browser->read(app);
        shown = b.is_connected() && shows_address(b.url, address);
    }
    return app.spawn(picture_in_browser(workspace_id, std::move(address), shown, app));
}

}  // namespace workspace
