/*
 * Builds a handful of fixed scripts and runs one in the page of a project's browser. A factory
 * makes the script; run_own_script then finds the browser, waits for its page connection, joins
 * that connection with the page's watch into a PageTab and hands the text to evaluate_in_page.
 * That route leaves out agent_script, so no question about typed passwords comes first.
 */
#include "browser/own_scripts.h"

#include <fmt/format.h>

#include "browser/browser.h"
#include "browser/hub.h"
#include "browser/page_actions.h"

namespace browser {

OwnScript OwnScript::hold_still() {
    return OwnScript(
        "(() => { const style = document.createElement('style'); style.id = '__qm_still'; style.textContent = '*, "
        "*::before, *::after { animation: none !important; transition: none !important; caret-color: transparent "
        "!important; }'; document.documentElement.appendChild(style); return true; })()");
}

OwnScript OwnScript::let_move() {
    return OwnScript(
        "(() => { const style = document.getElementById('__qm_still'); if (style) style.remove(); return true; })()");
}

// The centres go in as JSON in place of the single pair of braces; the doubled ones come out of
// fmt as plain script braces. The size test is strict: in a view of 1000 by 800 a box of exactly
// 160000 square pixels is still returned.
OwnScript OwnScript::element_boxes(const std::vector<std::array<std::uint32_t, 4>>& areas) {
    base::Json centres = base::Json::array();
    // Whole-number halves: the area 10, 20, 101, 50 has its centre at 60, 45.
    for (const auto& a : areas) centres.push_back(base::Json::array({a[0] + a[2] / 2, a[1] + a[3] / 2}));
    return OwnScript(fmt::format(
        "(() => {{ const limit = window.innerWidth * window.innerHeight / 5; return {}.map(([x, y]) => {{ const e = "
        "document.elementFromPoint(x, y); if (!e) return null; const r = e.getBoundingClientRect(); if (r.width * "
        "r.height > limit) return null; return [Math.max(0, Math.floor(r.left)), Math.max(0, Math.floor(r.top)), "
        "Math.ceil(r.width), Math.ceil(r.height)]; }}); }})()",
        base::to_json_text(centres)));
}

runtime::Task<base::Result<base::Json>> run_own_script(runtime::App& app, std::int64_t project_id, OwnScript script) {
    // A look check follows the steps that opened the page: with no browser
    // there is no page to hold still.
    std::optional<runtime::Entity<Browser>> browser = BrowserHub::find(app, project_id);
    if (!browser) co_return base::fail("The workspace's browser is not open, so there is no page to run a script in.");
    runtime::WeakEntity<Browser> self = browser->downgrade();
    base::Result<CdpConnection> page = co_await Browser::ready(self, app);
    if (!page) co_return base::fail(std::move(page.error()));
    // Read after the wait, so the tab gets the watch the browser holds once its page is ready.
    auto watch = self.read_with(app, [](const Browser& b) { return b.page_watch; });
    if (!watch) co_return base::fail(std::move(watch.error()));
    // Named before it is awaited: g++ 12 frees a temporary of a co_await's
    // arguments twice.
    PageTab tab{.session = *page, .watch = *watch};
    runtime::Task<base::Result<base::Json>> run = evaluate_in_page(app, std::move(tab), script.text());
    co_return co_await std::move(run);
}

}  // namespace browser
