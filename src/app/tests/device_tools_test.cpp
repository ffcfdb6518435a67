// The agents' device tools end to end: the running program with a fake phone
// on a private adb server, called through `quillmarch mcp`.

#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/json.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "run_program.h"
#include "test_support/fake_phone.h"

namespace app {
namespace {

using testing::run_program;
using testing::TempDir;

// The program is started as a separate process and asked only through its command line. The whole
// conversation with mcp is written ahead, fed in as input, and the answers are then checked by
// their ids.
TEST(DeviceTools, list_tap_screenshot_and_logcat_through_mcp) {
    qm_test::AdbServer server;
    qm_test::FakePhone phone{
        {"--logcat", (std::filesystem::path(QM_FAKE_PHONE_DIR) / "logcat_threadtime.txt").string()}};
    ASSERT_TRUE(phone.ready());
    ASSERT_EQ(server.adb({"connect", phone.address()}).status, 0);
    // Fresh directories keep the test apart from the user's own data and running program. The
    // runtime directory is then made accessible to its owner alone.
    TempDir data, runtime;
    ::chmod(runtime.path().c_str(), 0700);
    // The program, the ctl pings and the mcp call all get these same values, which is how the
    // commands reach this instance and not another.
    const std::map<std::string, std::string> env = {{"QUILLMARCH_DATA_DIR", data.path().string()},
                                                    {"XDG_RUNTIME_DIR", runtime.path().string()},
                                                    {"QUILLMARCH_LOG", ""}};
    platform::ProcessSpec launch;
    launch.program = testing::program_path();
    launch.environment = platform::current_environment();
    // Laid over the inherited environment, so the test's values win where a name is already set.
    for (const auto& [name, value] : env) launch.environment[name] = value;
    launch.environment["QT_QPA_PLATFORM"] = "offscreen";
    launch.stdout_mode = platform::Stdio::Null;
    launch.stderr_mode = platform::Stdio::Null;
    auto program = platform::ChildProcess::spawn(launch);
    ASSERT_TRUE(program) << program.error().with_causes();
    bool up = false;
    // Starting takes an unknown time, so ping is retried up to 400 times with 50 ms between, about
    // 20 s of pauses, and stops at the first success.
    for (int attempt = 0; attempt < 400 && !up; ++attempt) {
        up = run_program({"ctl", "app.ping"}, env).code == 0;
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(up) << "the application never answered";

    // Builds one JSON-RPC request on a line of its own, since messages are separated by newlines.
    auto call = [](int id, std::string_view tool, base::Json arguments) {
        base::Json request = {{"jsonrpc", "2.0"},
                              {"id", id},
                              {"method", "tools/call"},
                              {"params", {{"name", tool}, {"arguments", std::move(arguments)}}}};
        return base::to_json_text(request) + "\n";
    };
    // The handshake has to come first: initialize, then the initialized notification, then the
    // tool calls with ids 2 to 5.
    std::string input =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
        "\n"
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
        "\n" +
        call(2, "device_list", base::Json::object()) + call(3, "device_tap", {{"text", "OK"}}) +
        call(4, "device_screenshot", base::Json::object()) +
        // The crashed app's lines by the pid its start announced.
        call(5, "device_logcat", {{"package", "com.example.app"}, {"level", "error"}, {"filter", "NullPointer"}});
    auto mcp = run_program({"mcp", "--workspace", "1"}, env, input);
    // Keyed by id, so the order of the answers does not matter. Lines that do not parse or carry
    // no id are skipped.
    std::map<int, base::Json> answers;
    std::istringstream lines(mcp.out);
    for (std::string line; std::getline(lines, line);)
        if (auto value = base::parse_json(line); value && value->contains("id"))
            answers[(*value)["id"].get<int>()] = (*value)["result"];
    // Ids 1 to 5 give five answers; the notification has no id and gets none.
    ASSERT_EQ(answers.size(), 5u) << mcp.out << mcp.err;
    EXPECT_EQ(
        answers[2]["content"][0]["text"],
        "Connected:\n" + phone.address() + " \u2014 Fake Phone (device, device)\n\nEmulators available to start: none");
    EXPECT_EQ(answers[3]["content"][0]["text"], "Tapped.");
    auto shell = phone.lines();
    // The call named the text OK, not a place. The phone's shell received coordinates, so the tool
    // found the element on the screen first.
    EXPECT_NE(std::find(shell.begin(), shell.end(), "input tap 100 200"), shell.end());
    EXPECT_EQ(answers[4]["content"][0]["text"], "1080\u00d72400 px");
    EXPECT_EQ(answers[4]["content"][1]["type"], "image");
    EXPECT_EQ(answers[4]["content"][1]["mimeType"], "image/png");
    // The log holds more than this, but level, package and filter together leave one line,
    // returned in the log's own form.
    EXPECT_EQ(answers[5]["content"][0]["text"],
              "12-18 10:02:01.002  4242  4242 E AndroidRuntime: java.lang.NullPointerException: boom");
}

}  // namespace
}  // namespace app
