#include <gtest/gtest.h>

#include "browser/address.h"
#include "browser/browser_program.h"
#include "platform/folders.h"

namespace browser {
namespace {

TEST(NormalizeAddress, turns_typed_text_into_an_address) {
    struct Case {
        const char* typed;
        std::string address;
    };
    const std::string search = std::string(search_address) + "/search?q=";
    const Case cases[] = {
        {"  https://example.com/a  ", "https://example.com/a"},
        {"about:blank", "about:blank"},
        {"data:text/html,hi", "data:text/html,hi"},
        {"localhost:8000", "http://localhost:8000"},
        {"app.localhost/x", "http://app.localhost/x"},
        {"shop.test", "http://shop.test"},
        {"1.2.3.4:80", "http://1.2.3.4:80"},
        // A leading zero is no IPv4 address, but it still looks like a host.
        {"01.2.3.4", "https://01.2.3.4"},
        {"256.1.1.1", "https://256.1.1.1"},
        {":5173", "http://localhost:5173"},
        {"example.com", "https://example.com"},
        {"x.", search + "x."},
        {".x", search + ".x"},
        {"a b", search + "a+b"},
        {"\u00e9", search + "%C3%A9"},
        {"what is 6*7?", search + "what+is+6*7%3F"},
        // A user part's colon is no port: the host after it decides.
        {"user:pass@127.0.0.1:47610/auth", "http://user:pass@127.0.0.1:47610/auth"},
        {"ann:s3cret@example.com/x", "https://ann:s3cret@example.com/x"},
        // Local paths stay on the machine, however they are written.
        {"/home/ann/P/a b#1.html", "file:///home/ann/P/a%20b%231.html"},
        {"file:/home/ann/x", "file:///home/ann/x"},
        {"FILE:/x?q#h", "file:///x?q#h"},
        {"file:\\\\home\\ann", "file://home/ann"},
        {"file:\\\\\\home\\ann", "file:///home/ann"},
        {"file:////x", "file:///x"},
        {"file://localhost/x", "file://localhost/x"},
        {"file:///x", "file:///x"},
        // A page's source is read at the address the rest names.
        {"view-source:/etc/passwd", "view-source:file:///etc/passwd"},
        {"VIEW-SOURCE:file:/x", "view-source:file:///x"},
        {"view-source:example.com", "view-source:https://example.com"},
    };
    for (const Case& c : cases) EXPECT_EQ(normalize_address(c.typed).value(), c.address) << c.typed;
    // The home folder's paths are files too.
    const std::string home = platform::home_dir().value().string();
    EXPECT_EQ(normalize_address("~/secret.txt").value(), "file://" + home + "/secret.txt");
    EXPECT_EQ(normalize_address("~").value(), "file://" + home);
}

// What reads as a path no address names whole, or runs a script, is refused
// with its reason: none of it reaches the search site.
TEST(NormalizeAddress, refuses_relative_paths_and_script_addresses_and_searches_none) {
    struct Case {
        const char* typed;
        const char* reason;
    };
    const Case cases[] = {
        {"~root/.bashrc", "reads as a local path"},
        {"~root", "reads as a local path"},
        {"./p.txt", "reads as a local path"},
        {"../proj/p.txt", "reads as a local path"},
        {"..", "reads as a local path"},
        {"%7e/secret.txt", "reads as a local path"},
        {"%7Eroot/.bashrc", "reads as a local path"},
        {"%2Fetc%2Fpasswd", "reads as a local path"},
        {"%2e%2e/x", "reads as a local path"},
        {"src/main.cpp", "reads as a local path"},
        {"..\\secret.txt", "reads as a local path"},
        {"C:\\Users\\ann", "reads as a local path"},
        {"javascript:alert(1)", "is a script address"},
        {"  JavaScript:alert(1)", "is a script address"},
        {"java\tscript:alert(1)", "is a script address"},
        {"javascript%3Aalert(1)", "is a script address"},
        {"view-source:javascript:alert(1)", "is a script address"},
        {"view-source:./p.txt", "reads as a local path"},
    };
    for (const Case& c : cases) {
        base::Result<std::string> address = normalize_address(c.typed);
        ASSERT_FALSE(address) << c.typed << " became " << *address;
        EXPECT_NE(address.error().message().find(c.reason), std::string::npos) << address.error().message();
    }
    // Words with a slash between spaces are still a question.
    EXPECT_EQ(normalize_address("is and/or fine").value(), std::string(search_address) + "/search?q=is+and%2For+fine");
}

TEST(NormalizeAddress, web_addresses_are_http_https_and_about_blank) {
    EXPECT_TRUE(is_web_address("HTTPS://x"));
    EXPECT_TRUE(is_web_address("http:x"));
    EXPECT_TRUE(is_web_address("About:Blank"));
    EXPECT_FALSE(is_web_address("about:version"));
    EXPECT_FALSE(is_web_address("file:///etc"));
    EXPECT_FALSE(is_web_address("example.com"));
    EXPECT_FALSE(is_web_address("1http://x"));
    EXPECT_FALSE(is_web_address(":http"));
}

TEST(DisplayAddress, decodes_letters_beyond_ascii_and_keeps_everything_else_escaped) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:46020/Zo%C3%AB", "http://127.0.0.1:46020/Zo\u00eb"},
        {"https://x/%e6%97%a5%E6%9C%AC?q=%C3%A9#%C3%A9", "https://x/\u65e5\u672c?q=\u00e9#\u00e9"},
        {"https://x/a%20b%2F%25", "https://x/a%20b%2F%25"},
        // Direction marks, spaces beyond ASCII, broken and overlong sequences stay as sent.
        {"https://x/%E2%80%AEexe.txt", "https://x/%E2%80%AEexe.txt"},
        {"https://x/%C2%A0%E2%80%8B", "https://x/%C2%A0%E2%80%8B"},
        {"https://x/%C3", "https://x/%C3"},
        {"https://x/%C3%41", "https://x/%C3%41"},
        {"https://x/%C0%AF%ED%A0%80", "https://x/%C0%AF%ED%A0%80"},
        {"https://x/%", "https://x/%"},
        {"https://x/%E6%97", "https://x/%E6%97"},
        // Ignorables, fillers and a mark with nothing to sit on stay escaped;
        // a mark on a letter is read.
        {"https://x/a%CD%8Fb%E3%85%A4%EF%B8%8F", "https://x/a%CD%8Fb%E3%85%A4%EF%B8%8F"},
        {"https://x/e%CC%81", "https://x/e\u0301"},
        {"https://x/a%20%CC%81%CD%8F%CC%81", "https://x/a%20%CC%81%CD%8F%CC%81"},
    };
    for (const auto& [address, shown] : cases) EXPECT_EQ(display_address(address), shown) << address;
}

TEST(BrowserProgram, is_looked_for_in_order_and_named_by_its_version) {
    std::vector<std::string> asked;
    ProgramSources sources{.environment_choice = std::nullopt,
                           .setting_choice = "",
                           .find_on_path = [&](std::string_view name) -> std::optional<std::filesystem::path> {
                               asked.emplace_back(name);
                               if (name == "chromium") return "/bin/chromium";
                               return std::nullopt;
                           },
                           .is_executable = [](const std::filesystem::path& p) { return p == "/chosen"; }};
    EXPECT_EQ(find_browser_program(sources), std::filesystem::path("/bin/chromium"));
    EXPECT_EQ(asked, (std::vector<std::string>{"google-chrome-stable", "google-chrome", "chromium"}));
    sources.setting_choice = "/chosen";
    EXPECT_EQ(find_browser_program(sources), std::filesystem::path("/chosen"));
    sources.setting_choice = "/missing";
    sources.find_on_path = [](std::string_view) { return std::nullopt; };
    EXPECT_EQ(find_browser_program(sources), std::nullopt);

    EXPECT_TRUE(names_browser("Chromium 156.0.8078.159 built on Debian"));
    EXPECT_TRUE(names_browser("Microsoft Edge 120"));
    EXPECT_FALSE(names_browser("Firefox 120"));
    EXPECT_EQ(check_browser_program("/bin/true").error().message(), "/bin/true is not a browser program");
}

}  // namespace
}  // namespace browser
