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

#include <gtest/gtest.h>

#include "base/json.h"
#include "chrome_link/chrome_registration.h"
#include "control/client.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using base::Json;
using namespace std::chrono_literals;

constexpr const char* chromium = "/usr/bin/chromium";

bool have_sdk() {
    return fs::exists(fs::path(QM_MCP_SDK_DIR) / "node_modules/@modelcontextprotocol/sdk/package.json") &&
           !std::string_view(QM_NODE_PROGRAM).empty();
}

// A child that is killed with its whole group when the test ends.
class Child {
public:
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

template <class F>
bool wait_until(F&& done, std::chrono::seconds limit) {
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
        if (done()) return true;
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

std::string first_text(const Json& result) {
    if (!result.contains("content") || result["content"].empty()) return {};
    return result["content"][0].value("text", "");
}

TEST(AgentEndToEnd, chrome_tabs_through_the_mcp_server_opens_and_lists_an_agents_tab) {
    if (!fs::exists(chromium)) GTEST_SKIP() << "chromium is not installed";
    if (!have_sdk()) GTEST_SKIP() << "no Node.js or no MCP client library in " << QM_MCP_SDK_DIR;
    qm_test::TempDir root;
    const fs::path data = root.mkdir("data");
    const fs::path runtime_dir = root.mkdir("run");
    ::chmod(runtime_dir.c_str(), 0700);
    const fs::path project = root.mkdir("project");
    platform::EnvironmentMap env = platform::current_environment();
    env["QUILLMARCH_DATA_DIR"] = data.string();
    env["XDG_RUNTIME_DIR"] = runtime_dir.string();
    env["XDG_CONFIG_HOME"] = (root.path() / "config").string();
    env["QT_QPA_PLATFORM"] = "offscreen";

    Child program({.program = QM_PROGRAM_PATH,
                   .arguments = {project.string()},
                   .environment = env,
                   .stdout_mode = platform::Stdio::Null,
                   .stderr_mode = platform::Stdio::Null});
    ASSERT_TRUE(program);
    // The program publishes the bridge and writes the extension as it starts.
    ASSERT_TRUE(wait_until(
        [&] { return fs::exists(data / "chrome-bridge.pipe") && fs::exists(data / "chrome-extension/manifest.json"); },
        90s));

    browser::NativeHostContext context{
        .home = root.path(), .data_dir = data, .program = QM_PROGRAM_PATH, .config_home = root.path() / "config"};
    ASSERT_TRUE(browser::install_native_host(context));
    root.write("profile/NativeMessagingHosts/com.tamberline.quillmarch.json", browser::host_manifest_text(context));
    std::vector<std::string> args = {"--headless=new",
                                     "--user-data-dir=" + (root.path() / "profile").string(),
                                     "--load-extension=" + (data / "chrome-extension").string(),
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "about:blank"};
    // Only root needs it, and only here: the tests' own launcher.
    if (::geteuid() == 0) args.insert(args.begin(), "--no-sandbox");
    Child browser({.program = chromium,
                   .arguments = args,
                   .environment = env,
                   .stdout_mode = platform::Stdio::Null,
                   .stderr_mode = platform::Stdio::Null});
    ASSERT_TRUE(browser);
    ASSERT_TRUE(wait_until(
        [&] {
            auto client = control::open_client(data / "control.pipe");
            if (!client) return false;
            auto answer = control::control_call(*client, "browser.preference", Json::object());
            return answer && answer->value("chrome_connected", false);
        },
        90s))
        << "the extension never linked to the program";

    Child driver({.program = QM_NODE_PROGRAM,
                  .arguments = {QM_MCP_SDK_DRIVER, QM_MCP_SDK_DIR, QM_PROGRAM_PATH, "mcp", "--agent", "codex",
                                "--project", project.string()},
                  .environment = env,
                  .stdin_mode = platform::Stdio::Piped,
                  .stdout_mode = platform::Stdio::MemoryFile,
                  .stderr_mode = platform::Stdio::Null});
    ASSERT_TRUE(driver);
    auto in = driver->take_stdin();
    ASSERT_TRUE(in);
    ASSERT_TRUE(in->write_all(R"({"call":"chrome_tabs","arguments":{"action":"new"}})"
                              "\n"
                              R"({"call":"chrome_tabs","arguments":{}})"
                              "\n"));
    in.reset();
    auto ended = driver->wait_for(120s);
    ASSERT_TRUE(ended && *ended) << "the MCP client did not finish";
    auto output = driver->read_stdout_file();
    ASSERT_TRUE(output);
    std::vector<Json> answers;
    for (std::string_view rest = *output; !rest.empty();) {
        auto feed = rest.find('\n');
        if (auto line = base::parse_json(rest.substr(0, feed))) answers.push_back(*line);
        rest.remove_prefix(feed == std::string_view::npos ? rest.size() : feed + 1);
    }
    ASSERT_EQ(answers.size(), 3u) << *output;
    EXPECT_FALSE(answers[1].value("isError", false)) << answers[1];
    EXPECT_TRUE(first_text(answers[2]).starts_with("Your tabs:\n0:  — about:blank (current)")) << answers[2];
}

}  // namespace
