// The server driven through the official MCP client library, as agents
// reach it: against a recording control endpoint for every tool, and
// against the real program for the tool families it already serves.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "control/client.h"
#include "expected_params.h"
#include "mcp/catalogue.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "recording_server.h"
#include "test_support/temp_dir.h"

namespace {

using base::Json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A parse failure is recorded but does not stop the test: the caller goes on with a null Json, so
// a bad literal tends to show again as a mismatch further down.
Json parse(std::string_view text) {
    auto value = base::parse_json(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : Json();
}

std::string compact(const Json& value) { return base::to_json_text(value); }

// Both halves are needed, the library's package.json on disk and a non-empty node path from the
// build. SetUp skips on false, so a machine without them reports no failure.
bool have_sdk() {
    return fs::exists(fs::path(QM_MCP_SDK_DIR) / "node_modules/@modelcontextprotocol/sdk/package.json") &&
           !std::string_view(QM_NODE_PROGRAM).empty();
}

// The driver script under node: one request line in, one answer line out.
class Driver {
public:
    // A constructor cannot use ASSERT or return an error, so a failed spawn leaves its text in
    // m_failure and both pipes empty. The tests check failure() before the first exchange.
    Driver(const std::vector<std::string>& server_args, const platform::EnvironmentMap& env) {
        platform::ProcessSpec launch;
        launch.program = QM_NODE_PROGRAM;
        launch.arguments = {QM_MCP_SDK_DRIVER, QM_MCP_SDK_DIR, QM_PROGRAM_PATH};
        // The server's own arguments follow the three the script takes for itself, so {"mcp",
        // "--agent", "claude"} become its fourth to sixth.
        launch.arguments.insert(launch.arguments.end(), server_args.begin(), server_args.end());
        launch.environment = env;
        launch.stdin_mode = platform::Stdio::Piped;
        launch.stderr_mode = platform::Stdio::Inherit;
        auto child = platform::ChildProcess::spawn(launch);
        if (!child) {
            m_failure = child.error().with_causes();
            return;
        }
        m_child.emplace(std::move(*child));
        m_in = m_child->take_stdin();
        m_out = m_child->take_stdout();
    }
    ~Driver() {
        if (!m_child) return;
        // The input is dropped before the wait, since the end of its input is what tells the
        // script to finish. A failed wait and one that runs out after 10 s both lead to the kill.
        m_in.reset();
        if (auto ended = m_child->wait_for(10s); !ended || !*ended) (void)m_child->kill_group();
    }

    const std::string& failure() const { return m_failure; }

    // Gives nothing for a timeout, a closed stream and a line that is not JSON alike. The tests
    // call it once by itself, for the greeting, before the first ask().
    std::optional<Json> next() {
        auto line = read_line();
        if (!line) return std::nullopt;
        auto value = base::parse_json(*line);
        if (!value) return std::nullopt;
        return *value;
    }
    // Order alone pairs a request with its answer: no id is compared. The greeting must therefore
    // have been read first, or it would be taken for the answer to the first request.
    std::optional<Json> ask(const Json& request) {
        if (!m_in || !m_in->write_all(compact(request) + "\n")) return std::nullopt;
        return next();
    }
    std::optional<Json> call(std::string_view tool, Json arguments = Json::object()) {
        Json request = Json::object();
        request["call"] = tool;
        request["arguments"] = std::move(arguments);
        return ask(request);
    }

private:
    // Returns the next line without its newline and keeps what follows for the next call: a chunk
    // "a\nb" gives "a" and leaves "b" in m_buffer.
    std::optional<std::string> read_line() {
        auto deadline = std::chrono::steady_clock::now() + 60s;
        while (true) {
            if (auto at = m_buffer.find('\n'); at != std::string::npos) {
                std::string line = m_buffer.substr(0, at);
                m_buffer.erase(0, at + 1);
                return line;
            }
            // This test comes after the search, so a whole line already buffered is returned even
            // past the deadline. It also covers a failed spawn, where m_out was not set.
            if (!m_out || std::chrono::steady_clock::now() > deadline) return std::nullopt;
            // Waiting a second at a time brings the loop back to the deadline check while the
            // script is silent; the 60 s can be overrun by about one such wait.
            auto ready = m_out->wait_readable(1s);
            if (!ready) return std::nullopt;
            if (!*ready) continue;
            char chunk[65536];
            auto n = m_out->read_some(chunk);
            // Zero bytes means the other end has closed. A last line without its newline is not
            // returned.
            if (!n || *n == 0) return std::nullopt;
            m_buffer.append(chunk, *n);
        }
    }

    std::string m_failure;
    std::optional<platform::ChildProcess> m_child;
    std::optional<platform::PipeWriter> m_in;
    std::optional<platform::PipeReader> m_out;
    std::string m_buffer;
};

// Looks at the first item alone and gives an empty string when there is no content or the item has
// no text, so a comparison fails with a readable message.
std::string first_text(const Json& result) {
    if (!result.contains("content") || result["content"].empty()) return {};
    return result["content"][0].value("text", "");
}

class McpThroughSdk : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running. The environment is copied from the test's
    // own and then pointed at the temporary folder, so the server looks for control.pipe there and
    // not in the user's data.
    void SetUp() override {
        if (!have_sdk()) GTEST_SKIP() << "no Node.js or no MCP client library in " << QM_MCP_SDK_DIR;
        m_env = platform::current_environment();
        m_env["QUILLMARCH_DATA_DIR"] = m_data.path().string();
    }

    qm_test::TempDir m_data;
    platform::EnvironmentMap m_env;
};

// One server process serves the whole loop, so what it learns in an early call, such as the
// workspace id, holds for the later ones.
TEST_F(McpThroughSdk, every_tool_reaches_its_method_with_its_params_and_gives_its_items) {
    const Json answer = parse(R"({"text":"T","images":[{"data":"AA==","mimeType":"image/png"}]})");
    mcp_test::RecordingServer server(m_data.path() / "control.pipe", m_data.path(),
                                     [&](const std::string& method, const Json&) {
                                         // The server is started with a folder and no workspace
                                         // id, so it has to ask for one; the 9 given here must
                                         // come back in the params checked below.
                                         if (method == "project.resolve")
                                             return mcp_test::Reply::ok(parse(R"({"id":9})"));
                                         return mcp_test::Reply::ok(answer);
                                     });
    ASSERT_EQ(server.failure(), "");
    Driver driver({"mcp", "--agent", "claude", "--project", "/work/app"}, m_env);
    ASSERT_EQ(driver.failure(), "");
    auto hello = driver.next();
    ASSERT_TRUE(hello);
    // The recorder gives its fixed answer to the browser preference too. That answer names no
    // preferred browser, so the text has the same length, 3370, that session_test.cpp expects for
    // such answers.
    EXPECT_EQ(compact(*hello), R"({"connected":true,"instructions":3370})");
    auto listed = driver.ask(parse(R"({"list":true})"));
    ASSERT_TRUE(listed);
    // Adding or removing a tool changes this count and the one at the end of session_test.cpp.
    EXPECT_EQ(compact(*listed), R"({"tools":90,"first":"artifact_guide","last":"util_run"})");

    // The test does not start the MCP server itself and so cannot know its process id. It stays 0
    // until the first chrome_ tool shows it.
    long server_pid = 0;
    for (const mcp::ToolDef& tool : mcp::catalogue()) {
        SCOPED_TRACE(tool.name);
        server.clear();
        auto result = driver.call(tool.name, parse(mcp_test::table_arguments));
        ASSERT_TRUE(result);
        // The tool's text passes through Json and compact() to be quoted and escaped before it
        // goes into the template, where doubled braces stand for single ones.
        EXPECT_EQ(compact((*result)["content"]),
                  compact(parse(fmt::format(R"([{{"type":"text","text":{}}},)"
                                            R"({{"type":"image","data":"AA==","mimeType":"image/png"}}])",
                                            compact(Json(tool.to_text(answer)))))));
        EXPECT_FALSE(result->contains("isError") && (*result)["isError"] == true);
        auto calls = server.calls();
        ASSERT_FALSE(calls.empty());
        // The last request is the tool's own; the first call may have a project.resolve before it.
        const auto& sent = calls.back();
        // The arguments given to to_call are empty fillers, as its method name is all that is
        // used.
        EXPECT_EQ(sent.method, tool.to_call(Json::object(), 0, "").method);
        if (tool.name.starts_with("chrome_") && server_pid == 0) {
            std::string owner = sent.params.value("owner", "");
            ASSERT_TRUE(owner.starts_with("claude-")) << owner;
            // "claude-" is seven characters long, so "claude-4321" gives 4321. The prefix is
            // asserted first, as stol would throw on text that is no number.
            server_pid = std::stol(owner.substr(7));
        }
        EXPECT_EQ(compact(sent.params), mcp_test::expected_params(tool.name, server_pid, 9));
    }
    auto methods = server.methods();
    // The log was cleared before the last tool, so this shows that the id was still remembered by
    // then.
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "project.resolve"), 0);
}

// The real program, started without a screen on a folder of its own; it is
// killed and started again between two calls.
class ProgramRun {
public:
    // Output goes to Null because nobody here reads it, and an unread pipe could fill up and block
    // the program.
    ProgramRun(const fs::path& folder, platform::EnvironmentMap env) {
        platform::ProcessSpec launch;
        launch.program = QM_PROGRAM_PATH;
        launch.arguments = {folder.string()};
        launch.environment = std::move(env);
        launch.stdout_mode = platform::Stdio::Null;
        launch.stderr_mode = platform::Stdio::Null;
        auto child = platform::ChildProcess::spawn(launch);
        if (child) m_child.emplace(std::move(*child));
    }
    ~ProgramRun() { stop(); }
    // May be called twice: the reset leaves no child, so the destructor does nothing after an
    // explicit stop.
    void stop() {
        if (m_child) (void)m_child->kill_group();
        m_child.reset();
    }
    // True from a good spawn until stop(); a program that ended by itself still counts. Use
    // serves() to learn whether it answers.
    bool running() const { return m_child.has_value(); }

private:
    std::optional<platform::ChildProcess> m_child;
};

// Until the program answers for the folder from its control endpoint.
bool serves(const fs::path& name_file, const fs::path& folder) {
    // An open endpoint is not enough, as the folder may not be known yet: the wait ends when
    // project.resolve gives an object with an id. The client is opened anew in each round, so a
    // failed attempt leaves nothing behind.
    auto deadline = std::chrono::steady_clock::now() + 90s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto client = control::open_client(name_file)) {
            Json params = Json::object();
            params["path"] = folder.string();
            if (auto answer = control::control_call(*client, "project.resolve", params);
                answer && answer->is_object() && answer->contains("id"))
                return true;
        }
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

TEST_F(McpThroughSdk, the_running_program_serves_its_own_tools_and_a_restart_is_told) {
    // The XDG base directory rules want a runtime folder that its user alone may enter, hence mode
    // 0700.
    qm_test::TempDir runtime_dir;
    ::chmod(runtime_dir.path().c_str(), 0700);
    qm_test::TempDir project;
    m_env["XDG_RUNTIME_DIR"] = runtime_dir.path().string();
    m_env["QT_QPA_PLATFORM"] = "offscreen";
    const fs::path name_file = m_data.path() / "control.pipe";
    ProgramRun program(project.path(), m_env);
    ASSERT_TRUE(program.running());
    ASSERT_TRUE(serves(name_file, project.path()));

    Driver driver({"mcp", "--agent", "claude", "--project", project.path().string()}, m_env);
    ASSERT_EQ(driver.failure(), "");
    // Read to keep requests and answers in step; its content is checked in the test above.
    ASSERT_TRUE(driver.next());
    auto added = driver.call("todo_add", parse(R"({"text":"  Sign in to the store  "})"));
    ASSERT_TRUE(added);
    EXPECT_EQ(first_text(*added), "Added to the user's to-dos: Sign in to the store");
    auto todos = driver.call("todo_list");
    ASSERT_TRUE(todos);
    EXPECT_NE(first_text(*todos).find("[ ] Sign in to the store"), std::string::npos) << first_text(*todos);
    auto utilities = driver.call("util_list");
    ASSERT_TRUE(utilities);
    EXPECT_TRUE(first_text(*utilities).starts_with("json (")) << first_text(*utilities);
    // The handler's refusal reaches the agent in its own words.
    auto refused = driver.call("util_run", parse(R"({"id":"nope","text":""})"));
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["isError"], true);
    EXPECT_TRUE(first_text(*refused).starts_with("no utility")) << compact(*refused);
    auto ports = driver.call("ports_list");
    ASSERT_TRUE(ports);
    // Which ports are open depends on the machine, so the test asks just that the call did not
    // fail.
    EXPECT_FALSE(ports->contains("isError")) << compact(*ports);
    auto themes = driver.call("theme_list");
    ASSERT_TRUE(themes);
    EXPECT_TRUE(first_text(*themes).starts_with("system: follows the system")) << first_text(*themes);
    auto boards = driver.call("board_list");
    ASSERT_TRUE(boards);
    EXPECT_EQ(first_text(*boards), "This workspace has no whiteboard yet. board_create makes one.");

    // The program is killed, not asked to quit, so the to-do looked for at the end must have been
    // stored before this point.
    program.stop();
    ProgramRun again(project.path(), m_env);
    ASSERT_TRUE(serves(name_file, project.path()));
    // The MCP server has lived through the restart with a connection to the killed program. This
    // call finds that out and is answered with an error; the next one must work.
    auto lost = driver.call("util_list");
    ASSERT_TRUE(lost);
    EXPECT_TRUE(first_text(*lost).starts_with("Quillmarch restarted; try the tool again: ")) << compact(*lost);
    auto back = driver.call("todo_list");
    ASSERT_TRUE(back);
    EXPECT_NE(first_text(*back).find("[ ] Sign in to the store"), std::string::npos) << compact(*back);
}

TEST_F(McpThroughSdk, an_agent_clicks_in_the_built_in_browser) {
    if (!platform::is_executable_file("/usr/bin/chromium")) GTEST_SKIP() << "no Chromium";
    qm_test::TempDir runtime_dir;
    ::chmod(runtime_dir.path().c_str(), 0700);
    qm_test::TempDir project;
    // The sandbox needs user namespaces that root in a container lacks.
    const fs::path chromium = m_data.path() / "chromium";
    {
        // The inner block closes the file before the program runs it: the script must be flushed,
        // and Linux refuses to execute a file that is still open for writing.
        std::ofstream wrapper(chromium);
        wrapper << "#!/bin/sh\nexec /usr/bin/chromium" << (::geteuid() == 0 ? " --no-sandbox" : "") << " \"$@\"\n";
    }
    // A file made by ofstream has no execute bit, so without this the wrapper could not be
    // started.
    fs::permissions(chromium, fs::perms::owner_all);
    m_env["XDG_RUNTIME_DIR"] = runtime_dir.path().string();
    m_env["QT_QPA_PLATFORM"] = "offscreen";
    m_env["QUILLMARCH_CHROME"] = chromium.string();
    const fs::path name_file = m_data.path() / "control.pipe";
    ProgramRun program(project.path(), m_env);
    ASSERT_TRUE(program.running());
    ASSERT_TRUE(serves(name_file, project.path()));

    Driver driver({"mcp", "--agent", "claude", "--project", project.path().string()}, m_env);
    ASSERT_EQ(driver.failure(), "");
    ASSERT_TRUE(driver.next());
    // The button changes nothing but the title, which the tools show as their first line, so a
    // title of "clicked" proves that the click reached the page's script.
    const std::string page =
        "data:text/html,<title>Start</title><button onclick=\"document.title='clicked'\">Go</button>";
    auto opened = driver.call("browser_open", Json{{"url", page}});
    ASSERT_TRUE(opened);
    EXPECT_EQ(first_text(*opened), "Start\n" + page) << compact(*opened);
    auto clicked = driver.call("browser_click", Json{{"selector", "button"}});
    ASSERT_TRUE(clicked);
    EXPECT_EQ(first_text(*clicked), "clicked\n" + page) << compact(*clicked);
}

}  // namespace
