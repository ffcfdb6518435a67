/*
 * Pins the text conversions behind the MCP server form: a typed command line into words,
 * environment lines into name and value pairs, and a server's command back into one line for
 * display. The functions are called directly on strings, without an app or window.
 */
#include "agent/setup_views/mcp_server_form.h"

#include <gtest/gtest.h>

namespace agent {
namespace {

TEST(McpServerForm, command_lines_split_by_their_quotes_and_escapes) {
    using Words = std::vector<std::string>;
    struct Case {
        const char* text;
        Words words;
    };
    // Quotes join with the text they touch, and an empty pair still makes a word. Outside single
    // quotes a backslash escapes a space, quote or backslash and otherwise stays, which keeps
    // Windows paths whole. An open quote runs to the end. The last literal is cut in pieces
    // because a following b or c would be read as part of the hex escape.
    const Case cases[] = {
        {"", {}},
        {" \t  \t", {}},
        {"npx  -y\t@scope/server", {"npx", "-y", "@scope/server"}},
        {"srv \"two words\" 'it''s'", {"srv", "two words", "its"}},
        {"a \"\" b ''", {"a", "", "b", ""}},
        {"a\"b c\"d", {"ab cd"}},
        {"my\\ file \\\"q\\\" \\\\ \\'", {"my file", "\"q\"", "\\", "'"}},
        {"C:\\Tools\\srv.exe --dir C:\\data\\x", {"C:\\Tools\\srv.exe", "--dir", "C:\\data\\x"}},
        {"\"say \\\"hi\\\" \\n\\\\\"", {"say \"hi\" \\n\\"}},
        {"'single \\ \"kept\"'", {"single \\ \"kept\""}},
        {"end\\", {"end\\"}},
        {"\"end\\", {"end\\"}},
        {"open \"never closed", {"open", "never closed"}},
        {"a\xc2\xa0"
         "b\\\xe3\x80\x80"
         "c",
         {"a",
          "b\xe3\x80\x80"
          "c"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_command_line(c.text), c.words) << c.text;
}

TEST(McpServerForm, environment_lines_give_trimmed_pairs_in_order) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The split is at the first equals sign, so the address keeps its later ones. A line without
    // one gives an empty value, and an empty name is kept.
    const std::string text =
        "# tokens\r\n\r\n  TOKEN = abc  \r\nURL=https://x/?a=1&b=2\nONLY_NAME\n=empty name\n   \n#X=1\nB=2";
    EXPECT_EQ(
        parse_env_lines(text),
        (Pairs{{"TOKEN", "abc"}, {"URL", "https://x/?a=1&b=2"}, {"ONLY_NAME", ""}, {"", "empty name"}, {"B", "2"}}));
    EXPECT_TRUE(parse_env_lines("").empty());
}

TEST(McpServerForm, the_shown_command_quotes_only_parts_with_spaces) {
    McpServerConfig server;
    server.command = "/opt/my tools/srv";
    // Tabs, quotes and empty parts get no quotes, so the last argument shows only as the trailing
    // space.
    server.args = {"--name", "a b", "tab\there", "q\"uote", ""};
    EXPECT_EQ(command_display(server), "\"/opt/my tools/srv\" --name \"a b\" tab\there q\"uote ");
}

}  // namespace
}  // namespace agent
