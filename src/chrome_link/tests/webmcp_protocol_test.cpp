// What the link relies on of DevTools' events and commands in a user's tab
// (the site tools' WebMCP domain, the tab's download events), checked against
// the protocol description that the installed Chromium serves: a browser that
// renames a command, a parameter or a member breaks them silently otherwise,
// since the scripted peers of the bridge tests speak the names the program
// expects.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/json.h"
#include "browser/browser_process.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using base::Json;

constexpr const char* chromium = "/usr/bin/chromium";

// The whole body of an HTTP GET on the loopback port; empty on failure.
std::string http_get(int port, std::string_view path) {
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return {};
    }
    std::string request = fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", path);
    (void)::write(socket, request.data(), request.size());
    // The browser keeps the connection open: the body ends at its length.
    timeval wait{.tv_sec = 10, .tv_usec = 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string response;
    char buffer[65536];
    std::optional<std::size_t> total;
    while (!total || response.size() < *total) {
        auto n = ::read(socket, buffer, sizeof buffer);
        if (n <= 0) break;
        response.append(buffer, static_cast<std::size_t>(n));
        auto head = response.find("\r\n\r\n");
        if (total || head == std::string::npos) continue;
        auto length = response.find("Content-Length:");
        if (length == std::string::npos || length > head) break;
        total = head + 4 + std::stoul(response.substr(length + 15));
    }
    ::close(socket);
    auto body = response.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : response.substr(body + 4);
}

const Json* named(const Json& list, std::string_view key, std::string_view name) {
    if (!list.is_array()) return nullptr;
    for (const auto& item : list)
        if (item.is_object() && item.value(std::string(key), std::string()) == name) return &item;
    return nullptr;
}

std::set<std::string> member_names(const Json& owner, std::string_view list) {
    std::set<std::string> names;
    if (const Json* items = base::json_array(owner, list))
        for (const auto& item : *items) names.insert(item.value("name", std::string()));
    return names;
}

bool holds(const std::set<std::string>& names, std::initializer_list<std::string_view> wanted) {
    return std::all_of(wanted.begin(), wanted.end(),
                       [&](std::string_view w) { return names.contains(std::string(w)); });
}

// The description the installed Chromium serves, read once for the file's
// tests; null without the browser, or when it could not be read.
const Json& served_protocol() {
    static const Json served = []() -> Json {
        if (!fs::exists(chromium)) return nullptr;
        static qm_test::TempDir root;
        std::vector<std::string> extra = {"--disable-gpu", "--remote-debugging-port=0"};
        if (::geteuid() == 0) extra.insert(extra.begin(), "--no-sandbox");
        auto launched = browser::BrowserProcess::launch({.program = chromium,
                                                         .profile_dir = root.path() / "profile",
                                                         .environment = platform::current_environment(),
                                                         .extra_arguments = extra});
        if (!launched) return nullptr;
        int port = 0;
        for (int i = 0; i < 100 && port == 0; ++i) {
            std::ifstream active(root.path() / "profile" / "DevToolsActivePort");
            if (!(active >> port)) port = 0;
            if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        auto protocol = base::parse_json(port ? http_get(port, "/json/protocol") : std::string());
        return protocol && protocol->is_object() ? *protocol : Json(nullptr);
    }();
    return served;
}

const Json* served_domain(std::string_view name) {
    const Json& protocol = served_protocol();
    return protocol.is_object() ? named(protocol["domains"], "domain", name) : nullptr;
}

TEST(WebMcpProtocol, the_served_description_has_every_name_the_site_tools_use) {
    if (!fs::exists(chromium)) GTEST_SKIP() << "chromium is not installed";
    ASSERT_TRUE(served_protocol().is_object()) << "the browser served no protocol description";
    const Json* domain = served_domain("WebMCP");
    if (!domain) GTEST_SKIP() << "this Chromium serves no WebMCP domain";

    const Json& commands = (*domain)["commands"];
    ASSERT_TRUE(named(commands, "name", "enable"));
    const Json* invoke = named(commands, "name", "invokeTool");
    ASSERT_TRUE(invoke);
    EXPECT_TRUE(holds(member_names(*invoke, "parameters"), {"frameId", "toolName", "input"}));
    EXPECT_TRUE(holds(member_names(*invoke, "returns"), {"invocationId"}));

    const Json& events = (*domain)["events"];
    for (const char* change : {"toolsAdded", "toolsRemoved"}) {
        const Json* event = named(events, "name", change);
        ASSERT_TRUE(event) << change;
        EXPECT_TRUE(holds(member_names(*event, "parameters"), {"tools"})) << change;
    }
    const Json* responded = named(events, "name", "toolResponded");
    ASSERT_TRUE(responded);
    EXPECT_TRUE(
        holds(member_names(*responded, "parameters"), {"invocationId", "status", "output", "errorText", "exception"}));

    const Json& types = (*domain)["types"];
    const Json* tool = named(types, "id", "Tool");
    ASSERT_TRUE(tool);
    EXPECT_TRUE(
        holds(member_names(*tool, "properties"), {"name", "description", "inputSchema", "annotations", "frameId"}));
    // The read-only mark goes by either name; one of them must be served.
    const Json* annotation = named(types, "id", "Annotation");
    ASSERT_TRUE(annotation);
    auto hints = member_names(*annotation, "properties");
    EXPECT_TRUE(hints.contains("readOnly") || hints.contains("readOnlyHint"));
}

// The link reads the tab's own download events, which the protocol marks
// deprecated: a browser that drops them leaves chrome.downloads empty.
TEST(TabDownloadEvents, the_served_description_still_has_the_tabs_download_events) {
    if (!fs::exists(chromium)) GTEST_SKIP() << "chromium is not installed";
    const Json* page = served_domain("Page");
    ASSERT_TRUE(page);
    const Json* begins = named((*page)["events"], "name", "downloadWillBegin");
    ASSERT_TRUE(begins);
    EXPECT_TRUE(holds(member_names(*begins, "parameters"), {"guid", "url", "suggestedFilename"}));
    const Json* progress = named((*page)["events"], "name", "downloadProgress");
    ASSERT_TRUE(progress);
    EXPECT_TRUE(holds(member_names(*progress, "parameters"), {"guid", "state", "receivedBytes", "totalBytes"}));
}

}  // namespace
