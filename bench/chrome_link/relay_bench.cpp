// DevTools' `Runtime.evaluate "1"` in an agent's tab of real Chromium: over
// the whole road (the bridge socket, the native host and the extension's
// relay) against the browser's own DevTools pipe to the same tab. And the
// page-to-Markdown script on a 1 MB article against a bare read of the body's
// text. Needs Debian's chromium; without it the benchmarks are skipped.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "base/json.h"
#include "browser/browser_process.h"
#include "browser/cdp_call.h"
#include "chrome_link/agent_chrome.h"
#include "chrome_link/chrome_extension.h"
#include "chrome_link/chrome_methods.h"
#include "chrome_link/chrome_registration.h"
#include "chrome_link/extension_id.h"
#include "control/registry.h"
#include "runtime/test_app.h"
#include "scratch_files.h"
#include "test_support/environment.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// If nothing exists at this path, linked() gives null and the benchmarks report themselves as
// skipped.
constexpr const char* chromium = "/usr/bin/chromium";

// One running Chromium with two connections to the same tab, one through the extension and one
// through the browser's pipe. The constructor stops at the first step that fails and leaves its
// reason in failure.
struct Linked {
    fs::path root;
    runtime::TestApp app;
    std::shared_ptr<browser::BrowserProcess> process;
    std::optional<browser::CdpConnection> through_extension;
    std::optional<browser::CdpConnection> bare;
    // Empty only when the whole setup succeeded, in which case both connections hold a value. The
    // benchmarks test it before they dereference either one.
    std::string failure;

    Linked() {
        root = fs::temp_directory_path() / fmt::format("qm-relay-bench-{}", ::getpid());
        fs::path data = root / "data";
        bench_support::scratch_folders(data);
        // Set before the launch, so that the environment handed to Chromium below already carries
        // the data folder.
        qm_test::set_env_var("QUILLMARCH_DATA_DIR", data.string());
        if (!browser::write_chrome_extension(data / "chrome-extension")) {
            failure = "the extension could not be written";
            return;
        }
        browser::NativeHostContext context{
            .home = root, .data_dir = data, .program = QM_CHROME_HOST_DRIVER, .config_home = root / "config"};
        if (!browser::install_native_host(context)) {
            failure = "the host could not be set up";
            return;
        }
        // The host's manifest is also placed inside the profile folder that Chromium is started
        // with, and has to be there before the launch.
        bench_support::scratch_folders(root / "profile" / "NativeMessagingHosts");
        bench_support::scratch_stream(root / "profile/NativeMessagingHosts/com.tamberline.quillmarch.json")
            << browser::host_manifest_text(context);
        browser::AgentChrome::start(app, std::nullopt, {data / "chrome-bridge.pipe", root});
        browser::register_chrome_method(app, "chrome.tabs", browser::chrome_tabs);
        std::vector<std::string> extra = {"--load-extension=" + (data / "chrome-extension").string(),
                                          fmt::format("--allowlisted-extension-id={}", browser::chrome_extension_id),
                                          "--disable-gpu"};
        // Chromium refuses to start as root while its sandbox is on.
        if (::geteuid() == 0) extra.insert(extra.begin(), "--no-sandbox");
        auto launched = browser::BrowserProcess::launch({.program = chromium,
                                                         .profile_dir = root / "profile",
                                                         .environment = platform::current_environment(),
                                                         .extra_arguments = extra});
        if (!launched) {
            failure = launched.error().with_causes();
            return;
        }
        process = std::move(*launched);
        if (!app.run_until([&] { return browser::chrome_connected(app); }, 60s)) {
            failure = "the extension did not say hello";
            return;
        }
        // The tab is opened through the registered method's own handler, as an agent would ask for
        // it. The outcome has two layers: opened is empty if no answer came within 30 seconds, and
        // *opened holds the handler's own success or error.
        const auto* tabs = control::ControlRegistry::global(app).find("chrome.tabs");
        auto opened = app.block_on((*tabs->handler)(base::Json{{"action", "new"}, {"agent", "bench"}}, app), 30s);
        if (!opened || !*opened) {
            failure = "no agent's tab";
            return;
        }
        const auto& chrome = browser::agent_chrome(app)->read(app);
        through_extension = chrome.tabs.at(0).session;
        // The same tab as a page target of the browser's own pipe.
        auto targets = call(process->connection(), "Target.getTargets", base::Json::object());
        // A failed listing becomes an empty array, so the loop does nothing and the check after it
        // reports the missing target. The tab is recognised only by being a page at about:blank,
        // and the first match ends the search even if attaching to it fails.
        for (const auto& t : targets ? (*targets)["targetInfos"] : base::Json::array()) {
            if (t["type"] != "page" || t["url"] != "about:blank") continue;
            // With flatten set, the tab's messages travel over the browser's own connection,
            // marked with a session id, so the bare connection is that same pipe with the id
            // added.
            auto attached =
                call(process->connection(), "Target.attachToTarget", {{"targetId", t["targetId"]}, {"flatten", true}});
            if (attached) bare = process->connection().with_session((*attached)["sessionId"]);
            break;
        }
        if (!bare) failure = "the tab is not a target of the pipe";
    }
    ~Linked() {
        process.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Runs one DevTools command on the app and blocks until it is answered. A command that takes
    // over 60 seconds gives "no answer", while an error from the command itself is passed on
    // unchanged.
    base::Result<base::Json> call(const browser::CdpConnection& target, std::string method, base::Json params) {
        auto task = app.spawn(browser::cdp_call(app, target, std::move(method), std::move(params)));
        auto outcome = app.block_on(task, 60s);
        if (!outcome) return base::fail("no answer");
        return std::move(*outcome);
    }
};

// The browser is started on first use and shared by all the benchmarks here. Null means that
// Chromium is not installed, while a setup that went wrong gives an object with failure filled in.
Linked* linked() {
    static Linked* made = bench_support::scratch_exists(chromium) ? new Linked() : nullptr;
    return made;
}

// Both benchmarks send the identical command to the same tab and differ only in the connection, so
// the gap between their times is the cost of the road through the extension.
void evaluate_one(benchmark::State& state, bool through_extension) {
    Linked* link = linked();
    if (!link || !link->failure.empty()) {
        state.SkipWithError(link ? link->failure.c_str() : "chromium is not installed");
        return;
    }
    const browser::CdpConnection& target = through_extension ? *link->through_extension : *link->bare;
    for (auto _ : state) {
        auto value = link->call(target, "Runtime.evaluate", {{"expression", "1"}, {"returnByValue", true}});
        if (!value) state.SkipWithError(value.error().with_causes().c_str());
    }
}

void BM_EvaluateThroughExtension(benchmark::State& state) { evaluate_one(state, true); }
BENCHMARK(BM_EvaluateThroughExtension)->Unit(benchmark::kMicrosecond);

void BM_EvaluateBarePipe(benchmark::State& state) { evaluate_one(state, false); }
BENCHMARK(BM_EvaluateBarePipe)->Unit(benchmark::kMicrosecond);

// A page of about 1 MB: headings, paragraphs with links and emphasis, lists.
const std::string& article_page() {
    // Whole parts are added until the body reaches 1 MiB, so it ends slightly above that. The part
    // number goes into the heading, the text and the link, so no two parts are the same.
    static const std::string page = [] {
        std::string body = "<title>Long read</title><main><h1>Long read</h1>";
        for (int i = 0; body.size() < (1u << 20); ++i)
            body += fmt::format(
                "<h2>Part {0}</h2><p>Some <em>words</em> of part {0}, with <a href=\"/p{0}\">a link</a> and more "
                "text that goes on for a while to fill the line.</p><ul><li>one</li><li>two</li></ul>",
                i);
        return body + "</main>";
    }();
    return page;
}

void read_article(benchmark::State& state, const std::string& expression) {
    Linked* link = linked();
    if (!link || !link->failure.empty()) {
        state.SkipWithError(link ? link->failure.c_str() : "chromium is not installed");
        return;
    }
    // The page is written before the timing starts, and again on each call of the benchmark, so
    // every run begins with a fresh document. Dumping the HTML as JSON turns it into a quoted
    // script string, with quotes such as those around href escaped. The closing 1 makes the
    // expression's result a plain number.
    auto written = link->call(*link->bare, "Runtime.evaluate",
                              {{"expression", "document.open(); document.write(" + base::Json(article_page()).dump() +
                                                  "); document.close(); 1"}});
    if (!written) {
        state.SkipWithError(written.error().with_causes().c_str());
        return;
    }
    for (auto _ : state) {
        auto value = link->call(*link->bare, "Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
        if (!value) state.SkipWithError(value.error().with_causes().c_str());
    }
}

void BM_ClipArticle(benchmark::State& state) {
    std::string script;
    for (const auto& file : browser::extension_files())
        if (file.path == "page/clip.js") script = std::string(file.bytes);
    // The script and the call go as one expression, whose value is that of the final call. The
    // whole script is therefore sent and evaluated again in each iteration, and that is part of
    // the measured time. The leading semicolon ends the script's last statement if it has none of
    // its own.
    read_article(state, script + ";globalThis.__quillmarch.clip({})");
}
BENCHMARK(BM_ClipArticle)->Unit(benchmark::kMillisecond);

// Goes through the same function and the same pipe as the clip, with the text returned by value,
// so the two differ only in the expression.
void BM_InnerTextArticle(benchmark::State& state) { read_article(state, "document.body.innerText"); }
BENCHMARK(BM_InnerTextArticle)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
