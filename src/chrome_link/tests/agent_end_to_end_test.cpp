// An agent's road to the user's Chrome, whole: the agent's MCP client drives
// `quillmarch mcp`, which reaches the running program, whose link reaches
// Debian's Chromium through the host that set-up registered.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.h"
#include "chrome_link/chrome_registration.h"
#include "control/client.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "test_support/page_server.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using base::Json;
using namespace std::chrono_literals;

constexpr const char* chromium = "/usr/bin/chromium";

// Both the client library and a Node.js program are needed; if either is absent the tests are
// skipped, not failed.
bool have_sdk() {
    return fs::exists(fs::path(QM_MCP_SDK_DIR) / "node_modules/@modelcontextprotocol/sdk/package.json") &&
           !std::string_view(QM_NODE_PROGRAM).empty();
}

// A child that is killed with its whole group when the test ends.
class Child {
public:
    // A spawn that fails is recorded as a test failure but does not stop the test, and the object
    // stays empty. Check it with the bool conversion before using the arrow, which dereferences
    // the optional.
    explicit Child(platform::ProcessSpec spec) {
        auto child = platform::ChildProcess::spawn(spec);
        EXPECT_TRUE(child) << child.error().with_causes();
        if (child) m_child.emplace(std::move(*child));
    }
    ~Child() {
        if (m_child) (void)m_child->kill_group();
    }
    platform::ChildProcess* operator->() { return &*m_child; }
    explicit operator bool() const { return m_child.has_value(); }

private:
    std::optional<platform::ChildProcess> m_child;
};

// The condition is tried before the first sleep, so one that already holds costs no delay. Time is
// checked only between tries, so a slow condition can run past the limit.
template <class F>
bool wait_until(F&& done, std::chrono::seconds limit) {
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
        if (done()) return true;
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

// A result without content gives an empty string, so a tool that answered nothing shows up as a
// failed comparison with the answer printed beside it.
std::string first_text(const Json& result) {
    if (!result.contains("content") || result["content"].empty()) return {};
    return result["content"][0].value("text", "");
}

// The program, a linked Chromium and, per test, the agent's MCP client.
class AgentEndToEnd : public ::testing::Test {
protected:
    // The order matters: the program must have written the extension before Chromium can load it,
    // and the host must be registered before the extension looks for it. An assertion that fails
    // here also keeps the test body from running.
    void SetUp() override {
        if (!fs::exists(chromium)) GTEST_SKIP() << "chromium is not installed";
        if (!have_sdk()) GTEST_SKIP() << "no Node.js or no MCP client library in " << QM_MCP_SDK_DIR;
        const fs::path data = m_root.mkdir("data");
        const fs::path runtime_dir = m_root.mkdir("run");
        ::chmod(runtime_dir.c_str(), 0700);
        m_project = m_root.mkdir("project");
        // The rest of the environment is kept, while data, runtime and config folders move into
        // the temporary one, away from the user's own. The program, Chromium and the agent's
        // client share this map and so meet in the same folders.
        m_env = platform::current_environment();
        m_env["QUILLMARCH_DATA_DIR"] = data.string();
        m_env["XDG_RUNTIME_DIR"] = runtime_dir.string();
        m_env["XDG_CONFIG_HOME"] = (m_root.path() / "config").string();
        // Qt's offscreen platform lets the program run on a machine without a display.
        m_env["QT_QPA_PLATFORM"] = "offscreen";

        m_program.emplace(platform::ProcessSpec{.program = QM_PROGRAM_PATH,
                                                .arguments = {m_project.string()},
                                                .environment = m_env,
                                                .stdout_mode = platform::Stdio::Null,
                                                .stderr_mode = platform::Stdio::Null});
        ASSERT_TRUE(*m_program);
        // The program publishes the bridge and writes the extension as it starts.
        ASSERT_TRUE(wait_until(
            [&] {
                return fs::exists(data / "chrome-bridge.pipe") && fs::exists(data / "chrome-extension/manifest.json");
            },
            90s));

        browser::NativeHostContext context{.home = m_root.path(),
                                           .data_dir = data,
                                           .program = QM_PROGRAM_PATH,
                                           .config_home = m_root.path() / "config"};
        ASSERT_TRUE(browser::install_native_host(context));
        // Chromium looks for a user's hosts under its user data directory. As it runs here with a
        // profile of its own, the manifest has to lie in that profile too.
        m_root.write("profile/NativeMessagingHosts/com.tamberline.quillmarch.json",
                     browser::host_manifest_text(context));
        std::vector<std::string> args = {"--headless=new",
                                         "--user-data-dir=" + (m_root.path() / "profile").string(),
                                         "--load-extension=" + (data / "chrome-extension").string(),
                                         "--disable-gpu",
                                         "--no-first-run",
                                         "about:blank"};
        // Only root needs it, and only here: the tests' own launcher.
        if (::geteuid() == 0) args.insert(args.begin(), "--no-sandbox");
        // The host that Chromium starts inherits this environment, and with it the test's data
        // folder.
        m_browser.emplace(platform::ProcessSpec{.program = chromium,
                                                .arguments = args,
                                                .environment = m_env,
                                                .stdout_mode = platform::Stdio::Null,
                                                .stderr_mode = platform::Stdio::Null});
        ASSERT_TRUE(*m_browser);
        ASSERT_TRUE(wait_until(
            [&] {
                // A fresh client is opened at each try, and a pipe that is not there yet or a call
                // that fails counts as not connected, so the loop simply goes on.
                auto client = control::open_client(data / "control.pipe");
                if (!client) return false;
                auto answer = control::control_call(*client, "browser.preference", Json::object());
                return answer && answer->value("chrome_connected", false);
            },
            90s))
            << "the extension never linked to the program";
    }

    // The answers of the agent's tool calls, one request a line, after the
    // client's line that it connected.
    std::vector<Json> agent(std::string_view requests) {
        // Each call runs a new client process to its end. Its output goes to a memory file, which
        // can be read after the exit and needs no reader while the client runs.
        Child driver({.program = QM_NODE_PROGRAM,
                      .arguments = {QM_MCP_SDK_DRIVER, QM_MCP_SDK_DIR, QM_PROGRAM_PATH, "mcp", "--agent", "codex",
                                    "--project", m_project.string()},
                      .environment = m_env,
                      .stdin_mode = platform::Stdio::Piped,
                      .stdout_mode = platform::Stdio::MemoryFile,
                      .stderr_mode = platform::Stdio::Null});
        EXPECT_TRUE(driver);
        if (!driver) return {};
        auto in = driver->take_stdin();
        EXPECT_TRUE(in && in->write_all(requests));
        // Closing the pipe gives the client the end of its input; without it the client could go
        // on waiting for requests until the limit below.
        in.reset();
        auto ended = driver->wait_for(120s);
        EXPECT_TRUE(ended && *ended) << "the MCP client did not finish";
        auto output = driver->read_stdout_file();
        EXPECT_TRUE(output);
        std::vector<Json> answers;
        // Takes the output line by line and skips what does not parse as JSON. A last line without
        // a line feed is still read: `find` gives `npos`, the whole rest is parsed, and the view
        // is then emptied.
        for (std::string_view rest = output ? std::string_view(*output) : std::string_view(); !rest.empty();) {
            auto feed = rest.find('\n');
            if (auto line = base::parse_json(rest.substr(0, feed))) answers.push_back(*line);
            rest.remove_prefix(feed == std::string_view::npos ? rest.size() : feed + 1);
        }
        return answers;
    }

    qm_test::TempDir m_root;
    fs::path m_project;
    platform::EnvironmentMap m_env;
    // Declared after the folder they use, so that they end first.
    std::optional<Child> m_program;
    // Members are destroyed in reverse order, so the browser ends before the program it is linked
    // to.
    std::optional<Child> m_browser;
};

TEST_F(AgentEndToEnd, chrome_tabs_through_the_mcp_server_opens_and_lists_an_agents_tab) {
    auto answers = agent(R"({"call":"chrome_tabs","arguments":{"action":"new"}})"
                         "\n"
                         R"({"call":"chrome_tabs","arguments":{}})"
                         "\n");
    // One line for the connection and one for each of the two requests. This has to be an
    // assertion, since the checks below index into the answers.
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_FALSE(answers[1].value("isError", false)) << answers[1];
    // The blank page has no title, hence the two spaces after `0:` where the title would stand.
    EXPECT_TRUE(first_text(answers[2]).starts_with("Your tabs:\n0:  — about:blank (current)")) << answers[2];
}

// Each answer begins with the page's title and address, so the title tells what the page saw:
// Waiting after the open, Clicked once the button's handler got a trusted event, and Scripted had
// the click been made by a script.
TEST_F(AgentEndToEnd, chrome_click_through_the_mcp_server_reaches_the_page_and_answers_what_it_did) {
    // The button names the click in the title only for a real pointer event.
    qm_test::PageServer pages{{{"/button",
                                "<!doctype html><title>Waiting</title><button id=go onclick=\"document.title = "
                                "event.isTrusted ? 'Clicked' : 'Scripted'\" style=\"margin:40px\">Go</button>"}}};
    const std::string url = pages.url("/button");
    // In a format string doubled braces stand for single ones, so only the lone `{}` is replaced,
    // by the page's address. The second request names no tab and acts on the one that the first
    // opened.
    auto answers = agent(fmt::format(R"({{"call":"chrome_open","arguments":{{"url":"{}"}}}})"
                                     "\n"
                                     R"({{"call":"chrome_click","arguments":{{"selector":"#go"}}}})"
                                     "\n",
                                     url));
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_TRUE(first_text(answers[1]).starts_with("Waiting\n" + url)) << answers[1];
    EXPECT_FALSE(answers[2].value("isError", false)) << answers[2];
    EXPECT_TRUE(first_text(answers[2]).starts_with("Clicked\n" + url)) << answers[2];
}

}  // namespace
