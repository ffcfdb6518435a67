// The whole link with Debian's Chromium: the extension as the program writes
// it, the host as set-up registers it, and the bridge of a test application.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "browser/cdp_call.h"
#include "chrome_link/agent_chrome.h"
#include "chrome_link/chrome_extension.h"
#include "chrome_link/chrome_methods.h"
#include "chrome_link/chrome_registration.h"
#include "control/registry.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using base::Json;

constexpr const char* chromium = "/usr/bin/chromium";

// The host processes that this test's Chromium started: the driver, with
// the data folder that the wrapper gave it (another test's run has its own).
std::vector<pid_t> host_pids(const fs::path& data) {
    const std::string wanted = "QUILLMARCH_DATA_DIR=" + data.string();
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        pid_t pid = std::atoi(entry.path().filename().c_str());
        if (pid <= 0) continue;
        std::error_code code;
        fs::path exe = fs::read_symlink(entry.path() / "exe", code);
        if (code || exe != fs::path(QM_CHROME_HOST_DRIVER)) continue;
        std::ifstream environ_file(entry.path() / "environ", std::ios::binary);
        for (std::string variable; std::getline(environ_file, variable, '\0');) {
            if (variable == wanted) {
                pids.push_back(pid);
                break;
            }
        }
    }
    return pids;
}

// Headless, with the host's manifest in the profile folder; or headful on a
// virtual display, finding it where a user's browser does, in the
// configuration folder that set-up wrote.
enum class Display { Headless, Virtual };

class EndToEnd : public ::testing::TestWithParam<Display> {
protected:
    void SetUp() override {
        if (!fs::exists(chromium)) GTEST_SKIP() << "chromium is not installed";
        if (GetParam() == Display::Virtual && !fs::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "xvfb is not installed";
        const fs::path data = m_root.mkdir("data");
        auto written = browser::write_chrome_extension(data / "chrome-extension");
        ASSERT_TRUE(written) << written.error().with_causes();
        browser::NativeHostContext context{.home = m_root.path(),
                                           .data_dir = data,
                                           .program = QM_CHROME_HOST_DRIVER,
                                           .config_home = m_root.path() / "config"};
        ASSERT_TRUE(browser::install_native_host(context));
        // A browser run with its own profile folder reads the hosts there too.
        if (GetParam() == Display::Headless)
            m_root.write("profile/NativeMessagingHosts/com.tamberline.quillmarch.json",
                         browser::host_manifest_text(context));
        browser::AgentChrome::start(m_app, std::nullopt, {data / "chrome-bridge.pipe", m_root.path()});
        browser::register_chrome_method(m_app, "chrome.tabs", browser::chrome_tabs);

        std::vector<std::string> args = {chromium,
                                         "--user-data-dir=" + (m_root.path() / "profile").string(),
                                         "--load-extension=" + (data / "chrome-extension").string(),
                                         "--disable-gpu",
                                         "--no-first-run",
                                         "about:blank"};
        // Only root needs it, and only here: the tests' own launcher.
        if (::geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("XDG_CONFIG_HOME=")) env_text.emplace_back(*e);
        if (GetParam() == Display::Headless) {
            args.insert(args.begin() + 1, "--headless=new");
        } else {
            // The browser's own profile under the configuration folder, where
            // it looks for the hosts of its user.
            std::erase_if(args, [](const std::string& a) { return a.starts_with("--user-data-dir="); });
            args.insert(args.begin(), {"/usr/bin/xvfb-run", "-a"});
            env_text.push_back("XDG_CONFIG_HOME=" + (m_root.path() / "config").string());
        }
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // Its own group, so that the browser ends with all its helpers.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        ASSERT_EQ(::posix_spawn(&m_browser, argv[0], &actions, &attributes, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    void TearDown() override {
        if (m_browser <= 0) return;
        ::kill(-m_browser, SIGKILL);
        int status = 0;
        ::waitpid(m_browser, &status, 0);
        for (pid_t host : host_pids(m_root.path() / "data")) ::kill(host, SIGKILL);
    }

    bool connected() { return browser::chrome_connected(m_app); }
    base::Result<Json> call(std::string_view method, Json params) {
        const auto* entry = control::ControlRegistry::global(m_app).find(method);
        auto reply = (*entry->handler)(std::move(params), m_app);
        auto outcome = m_app.block_on(reply, std::chrono::seconds(30));
        if (!outcome) return base::fail("no answer");
        return std::move(*outcome);
    }
    base::Result<Json> relay(const std::string& tab, std::string method, Json params) {
        auto link = browser::agent_chrome(m_app)->read(m_app).link_connection();
        if (!link) return base::fail(std::move(link.error()));
        auto task =
            m_app.spawn(browser::cdp_call(m_app, link->with_session(tab), std::move(method), std::move(params)));
        auto outcome = m_app.block_on(task, std::chrono::seconds(30));
        if (!outcome) return base::fail("no answer");
        return std::move(*outcome);
    }

    qm_test::TempDir m_root;
    runtime::TestApp m_app;
    pid_t m_browser = -1;
};

TEST_P(EndToEnd, chromium_links_through_the_registered_host_and_relays_only_allowed_commands) {
    ASSERT_TRUE(m_app.run_until([&] { return connected(); }, std::chrono::seconds(60)))
        << "the extension never said hello";
    EXPECT_EQ(
        std::get<browser::BrowserConnected>(browser::agent_chrome(m_app)->read(m_app).browser).name.rfind("Chrome ", 0),
        0u);

    // An agent's own tab: the extension groups it as "Quillmarch".
    auto opened = call("chrome.tabs", {{"action", "new"}, {"agent", "codex"}});
    ASSERT_TRUE(opened) << opened.error().with_causes();
    std::string tab = browser::agent_chrome(m_app)->read(m_app).tabs.at(0).tab_id;

    auto listed = call("chrome.tabs", {{"agent", "codex"}});
    ASSERT_TRUE(listed) << listed.error().with_causes();
    EXPECT_EQ((*listed)["text"].get<std::string>().rfind("Your tabs:\n0:  — about:blank (current)", 0), 0u) << *listed;

    auto one = relay(tab, "Runtime.evaluate", {{"expression", "1"}, {"returnByValue", true}});
    ASSERT_TRUE(one) << one.error().with_causes();
    EXPECT_EQ((*one)["result"]["value"], 1);
    // The tab's console reaches its log through the relay and the dispatcher.
    ASSERT_TRUE(relay(tab, "Runtime.evaluate", {{"expression", "console.error('boom')"}}));
    EXPECT_TRUE(m_app.run_until([&] { return browser::agent_chrome(m_app)->read(m_app).console_error_count(tab) == 1; },
                                std::chrono::seconds(10)));
    auto screencast = relay(tab, "Page.startScreencast", Json::object());
    ASSERT_FALSE(screencast);
    EXPECT_EQ(screencast.error().message(), "Page.startScreencast is not allowed");
    auto file = relay(tab, "Page.navigate", {{"url", "file:///etc/passwd"}});
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message(), "agents can open web addresses (http, https) and about:blank, nothing else");

    // The host gone, the extension connects again and says hello anew.
    auto hosts = host_pids(m_root.path() / "data");
    ASSERT_EQ(hosts.size(), 1u);
    ::kill(hosts.front(), SIGKILL);
    ASSERT_TRUE(m_app.run_until([&] { return !connected(); }, std::chrono::seconds(10)));
    ASSERT_TRUE(m_app.run_until([&] { return connected(); }, std::chrono::seconds(60))) << "no second hello";
}

INSTANTIATE_TEST_SUITE_P(Chromium, EndToEnd, ::testing::Values(Display::Headless, Display::Virtual),
                         [](const auto& info) { return info.param == Display::Headless ? "headless" : "on_xvfb"; });

}  // namespace
