// Every DevTools command the diagnostics send, with each parameter name, and
// every command the extension's relay lets through, exists in the protocol
// description of the installed browser. Skipped when no browser is installed.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "browser/emulation.h"
#include "browser/mock_rules.h"
#include "platform/process.h"
#include "test_support/real_browser.h"
#include "test_support/temp_dir.h"

namespace browser {
namespace {

using base::Json;
using namespace std::chrono_literals;

// Fetches one path from the loopback address and returns only the body. An empty string stands for
// no connection or a reply without a complete head.
std::string http_get(int port, const std::string& path) {
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(client);
        return {};
    }
    std::string request = fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", path);
    ::send(client, request.data(), request.size(), MSG_NOSIGNAL);
    // The browser keeps the connection open: the length says where the answer ends.
    std::string reply;
    // npos means that the length is not known yet, so the loop keeps reading until the head has
    // arrived.
    std::size_t wanted = std::string::npos;
    char buffer[65536];
    while (wanted == std::string::npos || reply.size() < wanted) {
        ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        // Zero means the other side closed and a negative value is an error; both end the loop
        // with what has arrived so far.
        if (got <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(got));
        auto head_end = reply.find("\r\n\r\n");
        // Once the length is known, or while the head is still incomplete, there is nothing to
        // search for.
        if (wanted != std::string::npos || head_end == std::string::npos) continue;
        std::smatch length;
        std::string head = reply.substr(0, head_end);
        // Header names ignore case, hence icase. With the head ending at byte 100 and a length of
        // 500, the whole reply is 100 + 4 + 500 = 604 bytes.
        if (std::regex_search(head, length, std::regex(R"(Content-Length: ?(\d+))", std::regex::icase)))
            wanted = head_end + 4 + std::stoul(length[1]);
    }
    ::close(client);
    auto body = reply.find("\r\n\r\n");
    // The same sum backwards: 604 - 100 - 4 gives the 500 bytes of the body. Without a
    // Content-Length the count stays huge and substr returns everything after the head.
    return body == std::string::npos ? std::string() : reply.substr(body + 4, wanted - body - 4);
}

// Command name to its parameter names, read from the browser's own description.
std::map<std::string, std::set<std::string>> served_protocol(const std::filesystem::path& program,
                                                             const std::filesystem::path& dir) {
    platform::ProcessSpec spec;
    spec.program = program;
    // Port 0 lets the browser choose a free port, so parallel runs do not collide; the choice is
    // read back from its profile folder below.
    spec.arguments = {"--headless=new",
                      "--remote-debugging-address=127.0.0.1",
                      "--remote-debugging-port=0",
                      fmt::format("--user-data-dir={}", (dir / "profile").string()),
                      "--no-first-run",
                      "about:blank"};
    // Chromium refuses to start as root while its sandbox is on, which is common in containers.
    if (::geteuid() == 0) spec.arguments.insert(spec.arguments.begin(), "--no-sandbox");
    std::filesystem::create_directories(dir / "home");
    // HOME points into the temporary folder, which keeps the run away from the settings of whoever
    // starts the test.
    spec.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", (dir / "home").string()}};
    spec.stdout_mode = platform::Stdio::Null;
    spec.stderr_mode = platform::Stdio::Null;
    auto child = platform::ChildProcess::spawn(spec);
    if (!child) return {};
    int port = 0;
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         port == 0 && std::chrono::steady_clock::now() < deadline;) {
        // Opened anew in each round, because the file appears only after the browser has started
        // listening. Its first line is the port.
        std::ifstream active(dir / "profile" / "DevToolsActivePort");
        if (!(active >> port)) {
            // A failed read must leave 0 here, since the loop takes any other value as the answer.
            port = 0;
            std::this_thread::sleep_for(50ms);
        }
    }
    std::map<std::string, std::set<std::string>> commands;
    auto described = base::parse_json(http_get(port, "/json/protocol"), {.max_depth = 256});
    if (!described) return commands;
    for (const Json& domain : (*described)["domains"])
        for (const Json& command : domain.value("commands", Json::array())) {
            // Indexing creates the entry even for a command without parameters; otherwise such a
            // command would look unknown to the test.
            auto& names =
                commands[fmt::format("{}.{}", domain["domain"].get<std::string>(), command["name"].get<std::string>())];
            // The description omits the key when a command takes no parameters, so an empty array
            // stands in.
            for (const Json& parameter : command.value("parameters", Json::array()))
                names.insert(parameter["name"].get<std::string>());
        }
    return commands;
}

// First gathers the commands with sample parameters, then checks names only: the values are not
// sent to the browser.
TEST(ProtocolContract, the_commands_sent_and_relayed_are_the_browsers_own) {
    auto program = qm_test::installed_browser();
    if (!program) GTEST_SKIP() << "no Chromium-family browser is installed";
    qm_test::TempDir dir;
    auto protocol = served_protocol(*program, dir.path());
    ASSERT_FALSE(protocol.empty()) << "the browser served no protocol description";

    std::vector<devtools::EmulationCommand> sent = devtools::emulation_reset_commands();
    // Sets many options at once so that the plan contains the commands behind each of them.
    auto everything = devtools::plan_emulation({{"device", "phone"},
                                                {"network", "4g"},
                                                {"cpu", 4},
                                                {"color_scheme", "dark"},
                                                {"reduced_motion", true},
                                                {"geolocation", {{"latitude", 1}, {"longitude", 2}}},
                                                {"timezone", "UTC"},
                                                {"locale", "fr-FR"}});
    for (const auto& step : everything.steps) {
        sent.push_back(step.command);
        // A step may carry a second command to run after the first, and its names have to be
        // checked as well.
        if (step.then) sent.push_back(*step.then);
    }
    // One rule serves all the Fetch commands below, since only the parameter names it produces
    // matter.
    devtools::MockRule rule{.url = "*", .fail = "failed"};
    sent.push_back({"Fetch.enable", {{"patterns", devtools::mock_patterns({rule})}}});
    sent.push_back({"Fetch.fulfillRequest", devtools::fulfil_params(rule, "1")});
    sent.push_back({"Fetch.failRequest", devtools::fail_params(rule, "1")});
    sent.push_back({"Fetch.continueRequest", {{"requestId", "1"}}});
    sent.push_back({"Fetch.disable", Json::object()});
    sent.push_back({"Performance.enable", Json::object()});
    sent.push_back({"Performance.getMetrics", Json::object()});
    sent.push_back({"Network.setCacheDisabled", {{"cacheDisabled", true}}});
    sent.push_back({"Network.getResponseBody", {{"requestId", "1"}}});
    sent.push_back({"Page.reload", {{"ignoreCache", true}}});
    sent.push_back({"Runtime.evaluate",
                    {{"expression", "1"}, {"returnByValue", true}, {"awaitPromise", true}, {"userGesture", true}}});
    for (const auto& command : sent) {
        auto known = protocol.find(command.method);
        // Has to be fatal, because the loop below reads through this iterator.
        ASSERT_NE(known, protocol.end()) << command.method;
        for (const auto& [name, value] : command.params.items())
            EXPECT_TRUE(known->second.contains(name)) << command.method << " has no parameter " << name;
    }

    // The relay's script is read as text and not run, so its list of commands is found by its
    // layout.
    std::ifstream relay(std::filesystem::path(QM_TEST_SOURCE_DIR) / "extension" / "background.js");
    std::stringstream text;
    text << relay.rdbuf();
    std::string source = text.str();
    // Matches a whole line of two spaces, a quoted Domain.command and a comma, such as
    // "Page.reload", in a list. An entry indented or written differently is not seen.
    std::regex entry(R"re(^  "([A-Z][A-Za-z]+\.[a-zA-Z]+)",$)re", std::regex::multiline);
    std::size_t relayed = 0;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), entry); it != std::sregex_iterator(); ++it) {
        std::string method = (*it)[1];
        ++relayed;
        EXPECT_TRUE(protocol.contains(method)) << method << " is relayed but the browser has no such command";
    }
    // Guards against a check that passes by finding nothing: with an unreadable script or a
    // changed layout the loop would not run at all.
    EXPECT_GT(relayed, 30u);
}

}  // namespace
}  // namespace browser
