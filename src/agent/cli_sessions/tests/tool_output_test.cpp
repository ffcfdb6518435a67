/*
 * Checks how the content and metadata reported for a tool call become the text, pictures and diffs
 * kept in a ToolOutput. The ToolText tests call the text helpers alone: cutting, keeping a tail,
 * dropping terminal codes, telling picture kinds. The ToolOutputs tests pass one ToolOutput
 * through several apply or append calls and look at its fields after each, so the order of calls
 * within a test matters. Pictures go to a captures folder below a temporary directory, and the
 * tests compare the files there as well as the paths listed in the entry.
 */
#include "agent/cli_sessions/tool_output.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64.h"
#include "test_support/temp_dir.h"

namespace agent {
namespace {

using namespace std::string_literals;

// Both ends are included and each line ends with a line feed; the tests count on that when they
// join two ranges around a marker.
std::string lines(int from, int to, std::string_view prefix = "line ") {
    std::string text;
    for (int i = from; i <= to; ++i) text += std::string(prefix) + std::to_string(i) + "\n";
    return text;
}

// The s suffix keeps the zero bytes: made from a plain literal, the string would stop at the first
// one.
const std::string png_bytes = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s;
const std::string jpeg_bytes = "\xFF\xD8\xFF\xE0\0\x10JFIF"s;

acp::ToolCallContent text_item(std::string text) {
    return acp::ToolCallContent{acp::Content{acp::ContentBlock{acp::TextContent{.text = std::move(text)}}}};
}
acp::ToolCallContent link_item(std::string name, std::string uri) {
    return acp::ToolCallContent{
        acp::Content{acp::ContentBlock{acp::ResourceLink{.name = std::move(name), .uri = std::move(uri)}}}};
}
// The bytes and the declared type are independent, so a test can make them disagree.
acp::ToolCallContent image_item(std::string_view bytes, std::string mime) {
    return acp::ToolCallContent{acp::Content{
        acp::ContentBlock{acp::ImageContent{.data = base::base64_encode(bytes), .mime_type = std::move(mime)}}}};
}
// No old text stands for a file that did not exist before.
acp::ToolCallContent diff_item(std::string path, std::optional<std::string> old_text, std::string new_text) {
    return acp::ToolCallContent{
        acp::Diff{.path = std::move(path), .old_text = std::move(old_text), .new_text = std::move(new_text)}};
}

// Binary mode keeps the bytes unchanged for comparison with the picture constants. A file that
// cannot be opened gives an empty string, which fails such a comparison.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ToolOutputs : public ::testing::Test {
protected:
    qm_test::TempDir dir;
    // Built from dir, so it must be declared after it: members are initialised in the order of
    // declaration.
    std::filesystem::path captures = dir.path() / "data" / "captures";

    ToolOutput entry(std::string kind, std::string id = "call-1") {
        ToolOutput e;
        e.id = std::move(id);
        e.kind = std::move(kind);
        return e;
    }
};

TEST(ToolText, cuts_by_lines_and_bytes_with_a_marker_of_the_lines_cut_off) {
    const std::string long_line(10000, 'x');
    // "é" is two bytes; one starting at byte 7999 cannot be cut in half.
    const std::string straddling = std::string(7999, 'a') + "é" + std::string(100, 'b');
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // The marker counts lines that still hold text. A final line feed opens no 61st line, and
    // empty lines past the limit are kept rather than counted. A line cut in the middle counts as
    // one, so 10000 bytes give 8000 and "1 more lines". In the last case a cut at 8000 would split
    // "é", which fills bytes 7999 and 8000, so the text ends after 7999 bytes.
    const std::vector<Case> cases = {
        {"61 short lines", lines(1, 61), lines(1, 59) + "line 60\n… 1 more lines"},
        {"60 lines ending with a line feed", lines(1, 60), lines(1, 60)},
        {"only empty lines after the limit", lines(1, 60) + "\n\r\n\n", lines(1, 60) + "\n\r\n\n"},
        {"one line of 10000 bytes", long_line, std::string(8000, 'x') + "\n… 1 more lines"},
        {"a cut inside a character moves back", straddling, std::string(7999, 'a') + "\n… 1 more lines"},
    };
    for (const Case& c : cases) EXPECT_EQ(cut_tool_text(c.text, 60, 8000), c.expected) << c.name;
    // A limit of zero lines still keeps the first one.
    EXPECT_EQ(cut_tool_text("a\nb\nc", 0, 100), "a\n… 2 more lines");
    // Without a line limit only the bytes count, and these 500 lines are far below 64000.
    EXPECT_EQ(cut_tool_text(lines(1, 500), std::nullopt, 64000), lines(1, 500));
}

TEST(ToolText, terminal_tails_keep_a_head_and_count_what_they_leave_out) {
    // 220 lines are the most that stay whole: a head of 20 and a tail of 200.
    EXPECT_EQ(tail_terminal_text(lines(1, 220), 0), lines(1, 220));
    // Of 250 lines the head keeps 1 to 20 and the tail 51 to 250, which leaves out 30.
    EXPECT_EQ(tail_terminal_text(lines(1, 250), 0), lines(1, 20) + "… 30 lines left out …\n" + lines(51, 250));
    // Lines dropped before mean no head, and they are counted.
    EXPECT_EQ(tail_terminal_text(lines(1, 10), 1), "… 1 line left out …\n" + lines(1, 10));
    EXPECT_EQ(tail_terminal_text("a\nb", 5), "… 5 lines left out …\na\nb");
    // Long lines give way to the byte budget, a single one keeps its end.
    const std::string wide = lines(1, 100, std::string(999, 'w'));
    const std::string tail = tail_terminal_text(wide, 0);
    // A line here has about 1002 bytes. The last 31 take 31063 bytes and one more would make
    // 32065, over the budget of 32000, so 69 are left out. The head is given up as well.
    EXPECT_TRUE(tail.starts_with("… 69 lines left out …\n")) << tail.substr(0, 40);
    // The marker comes on top of the 32000 bytes, hence the slightly higher bound.
    EXPECT_LE(tail.size(), 32100u);
    const std::string one = tail_terminal_text(std::string(40000, 'z') + "END", 0);
    // A single line too long for the budget is cut at its front: 31997 bytes of z and the 3 of
    // "END" make exactly 32000 after the ellipsis.
    EXPECT_EQ(one, "…" + std::string(31997, 'z') + "END");
}

TEST(ToolText, terminal_codes_are_dropped_and_carriage_returns_resolved) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Some literals are split in two because a hex escape takes every hex digit that follows:
    // "\x07after" would swallow the "a" and "f". An escape inside a title ends the title; a
    // backslash or a second escape after it is handled as part of the codes, but another
    // character, even "[", stays as text. A carriage return discards the line so far, so
    // "10%\r50%\r100%\n" leaves "100%\n", unless a line feed follows it directly.
    const std::vector<Case> cases = {
        {"colours", "\x1B[1;31mred\x1B[0m plain", "red plain"},
        {"a title ended by BEL",
         "\x1B]0;title\x07"
         "after",
         "after"},
        {"a command ended by ESC backslash", "\x1B]8;;http://x\x1B\\link", "link"},
        {"a command cut short by an escape that starts another", "\x1B]0;t\x1B\x1B[1mbold", "bold"},
        {"the character after the escape that cuts a command short stays", "\x1B]0;t\x1B[1m", "[1m"},
        {"a command cut short by a plain character", "\x1B]0;t\x1Bxrest", "xrest"},
        {"a character set choice", "\x1B(Bok\x1B#8", "ok"},
        {"a two-character escape",
         "a\x1B"
         "7b\x1B"
         "8c",
         "abc"},
        {"a sequence open at the end", "done\x1B[12", "done"},
        {"an escape at the very end", "done\x1B", "done"},
        {"a progress line", "10%\r50%\r100%\nnext\n", "100%\nnext\n"},
        {"line ends of CR LF", "a\r\nb\r\n", "a\nb\n"},
        {"text after the last CR without a line feed", "x\ry", "y"},
        {"characters of several bytes", "\x1B[32mgrün\x1B[0m ✓", "grün ✓"},
    };
    for (const Case& c : cases) EXPECT_EQ(strip_terminal_codes(c.text), c.expected) << c.name;
}

TEST(ToolText, picture_kinds_by_their_first_bytes) {
    EXPECT_EQ(sniff_image_mime(png_bytes), "image/png");
    EXPECT_EQ(sniff_image_mime("\xFF\xD8\xFF"), "image/jpeg");
    EXPECT_EQ(sniff_image_mime("GIF89a"), "image/gif");
    EXPECT_EQ(sniff_image_mime("RIFF\0\0\0\0WEBP"s), "image/webp");
    // The four bytes after RIFF are a length and are not compared, but all of "WEBP" must be
    // there; eleven bytes are one too few.
    EXPECT_EQ(sniff_image_mime("RIFF\0\0\0\0WEB"s), std::nullopt);
    EXPECT_EQ(sniff_image_mime("GIF"), std::nullopt);
    // The id becomes part of a file name, so the colon and slash are dropped while letters,
    // digits, "-" and "_" stay. The length is held to 48.
    EXPECT_EQ(safe_tool_id("toolu:01/ab-c_d"), "toolu01ab-c_d");
    EXPECT_EQ(safe_tool_id(std::string(60, 'q')), std::string(48, 'q'));
}

TEST_F(ToolOutputs, content_is_joined_and_cut_by_the_kind_of_tool) {
    ToolOutput read = entry("read");
    apply_tool_content(read, {text_item(""), text_item("first"), link_item("doc", "file:///d"), text_item("")},
                       captures);
    // A line feed is put before an item only when something precedes it. The empty first item
    // therefore leaves no trace, while the empty last one leaves the line feed after the link.
    EXPECT_EQ(read.output, "first\n[doc](file:///d)\n");

    // New content replaces the earlier output instead of adding to it.
    apply_tool_content(read, {text_item(lines(1, 61))}, captures);
    EXPECT_EQ(read.output, lines(1, 59) + "line 60\n… 1 more lines");

    // Thoughts are not held to the 60 lines that apply to a read.
    ToolOutput think = entry("think");
    apply_tool_content(think, {text_item(lines(1, 61))}, captures);
    EXPECT_EQ(think.output, lines(1, 61));

    ToolOutput run = entry("execute");
    apply_tool_content(run, {text_item("\x1B[32mok\x1B[0m\n10%\r100%\n")}, captures);
    EXPECT_EQ(run.output, "ok\n100%\n");
}

TEST_F(ToolOutputs, terminal_output_outranks_empty_content_but_not_text) {
    ToolOutput run = entry("execute");
    apply_tool_meta(run, base::Json::parse(R"({"terminal_output_delta":{"data":"building\n"}})"));
    apply_tool_meta(run, base::Json::parse(R"({"terminal_output":{"data":"done\n"}})"));
    // Both metadata keys append to the same terminal text, in the order they arrive.
    EXPECT_EQ(run.terminal_text, "building\ndone\n");
    EXPECT_EQ(run.output, "building\ndone\n");

    // Content without items does not wipe what the terminal has shown so far.
    apply_tool_content(run, {}, captures);
    EXPECT_EQ(run.output, "building\ndone\n");

    apply_tool_content(run, {text_item("summary")}, captures);
    EXPECT_EQ(run.output, "summary");
    // Once content brings text, the terminal text is cleared, so the two are not kept side by
    // side.
    EXPECT_EQ(run.terminal_text, "");

    // Metadata of the wrong shape is passed over.
    apply_tool_meta(run, base::Json::parse(R"({"terminal_output":{"data":7},"terminal_output_delta":"x"})"));
    apply_tool_meta(run, base::Json::parse(R"([1,2])"));
    apply_tool_meta(run, std::nullopt);
    EXPECT_EQ(run.output, "summary");
}

TEST_F(ToolOutputs, long_terminal_output_is_kept_as_a_tail_from_a_line_start) {
    ToolOutput run = entry("execute");
    std::uint64_t lines_sent = 0;
    // Runs until the first cut happens, so the test does not depend on how much is buffered before
    // it. Lines are numbered from 0, which makes the last one lines_sent - 1.
    while (run.dropped_lines == 0) {
        std::string piece;
        for (int i = 0; i < 100; ++i) piece += "output line " + std::to_string(lines_sent++) + "\n";
        append_terminal_output(run, piece);
    }
    EXPECT_LE(run.terminal_text.size(), terminal_keep_after_cut);
    EXPECT_TRUE(run.terminal_text.starts_with("output line "));
    const std::uint64_t kept =
        static_cast<std::uint64_t>(std::count(run.terminal_text.begin(), run.terminal_text.end(), '\n'));
    // Each piece ends with a line feed, so line feeds count lines. Dropped and kept together must
    // equal those sent: none lost, none counted twice.
    EXPECT_EQ(run.dropped_lines + kept, lines_sent);
    // No head after a cut: the marker counts the cut lines and those the tail leaves out.
    EXPECT_EQ(run.output.substr(0, run.output.find('\n')), fmt::format("… {} lines left out …", lines_sent - 200));
    EXPECT_TRUE(run.output.ends_with(fmt::format("output line {}\n", lines_sent - 1)));
}

TEST_F(ToolOutputs, exit_codes_are_taken_only_when_they_are_integers) {
    struct Case {
        const char* meta;
        std::optional<std::int32_t> expected;
    };
    // An integer outside 32 bits clears the code, as 3000000000 is above 2147483647. A fraction, a
    // string, a missing value or a number too large even for a signed 64-bit integer is passed
    // over, and the earlier 7 stays.
    const std::vector<Case> cases = {
        {R"({"terminal_exit":{"exit_code":3}})", 3},
        {R"({"terminal_exit":{"exit_code":-1}})", -1},
        {R"({"terminal_exit":{"exit_code":3000000000}})", std::nullopt},
        {R"({"terminal_exit":{"exit_code":-3000000000}})", std::nullopt},
        {R"({"terminal_exit":{"exit_code":2.5}})", 7},
        {R"({"terminal_exit":{"exit_code":"1"}})", 7},
        {R"({"terminal_exit":{"exit_code":18446744073709551615}})", 7},
        {R"({"terminal_exit":{}})", 7},
        {R"({"terminal_exit":1})", 7},
    };
    for (const Case& c : cases) {
        ToolOutput run = entry("execute");
        run.exit_code = 7;
        apply_tool_meta(run, base::Json::parse(c.meta));
        EXPECT_EQ(run.exit_code, c.expected) << c.meta;
    }
}

TEST_F(ToolOutputs, pictures_are_saved_once_under_their_number_when_their_bytes_match) {
    ToolOutput call = entry("read", "toolu:01/x");
    // A picture's number is its place among all pictures, refused ones included, so a refusal
    // leaves a gap: the files go from 0 to 3.
    std::vector<acp::ToolCallContent> content = {
        image_item(png_bytes, "image/png"),     // 0: saved
        text_item("between"),                   // not counted
        image_item("<svg/>", "image/svg+xml"),  // 1: not a kind that is saved
        image_item(png_bytes, "image/jpeg"),    // 2: its bytes say otherwise
        image_item(jpeg_bytes, "image/jpg"),    // 3: saved as jpg
    };
    for (int i = 0; i < 4; ++i) content.push_back(image_item(png_bytes, "image/png"));  // 4 to 7, and one past
    content.push_back(acp::ToolCallContent{
        acp::Content{acp::ContentBlock{acp::ImageContent{.data = "not base64!", .mime_type = "image/png"}}}});

    apply_tool_content(call, content, captures);
    std::vector<std::string> expected;
    for (const char* name : {"0.png", "3.jpg", "4.png", "5.png", "6.png", "7.png"})
        expected.push_back((captures / (std::string("tool-toolu01x-") + name)).string());
    EXPECT_EQ(call.images, expected);
    EXPECT_EQ(read_file(captures / "tool-toolu01x-0.png"), png_bytes);
    EXPECT_EQ(read_file(captures / "tool-toolu01x-3.jpg"), jpeg_bytes);
    // Picture 2 declares JPEG but holds PNG bytes, so it is not saved under the declared type.
    EXPECT_FALSE(std::filesystem::exists(captures / "tool-toolu01x-2.jpg"));
    EXPECT_FALSE(std::filesystem::exists(captures / "tool-toolu01x-8.png"));

    // Seen again, the call keeps its first pictures; content without
    // pictures leaves them alone.
    apply_tool_content(call, {image_item(jpeg_bytes, "image/png")}, captures);
    // The file named 0.png already exists and is listed again without being written, even though
    // these bytes would not match their declared type.
    EXPECT_EQ(read_file(captures / "tool-toolu01x-0.png"), png_bytes);
    // The list is replaced, not extended: this content has one picture, so one path remains of
    // six.
    EXPECT_EQ(call.images, std::vector<std::string>{(captures / "tool-toolu01x-0.png").string()});
    apply_tool_content(call, {text_item("no pictures")}, captures);
    EXPECT_EQ(call.images.size(), 1u);
}

TEST_F(ToolOutputs, a_captures_folder_that_cannot_be_made_skips_the_picture) {
    // A plain file named "data" makes it impossible to create data/captures below it.
    dir.write("data", "a file where the folder should be");
    ToolOutput call = entry("read");
    call.images = {"earlier.png"};
    apply_tool_content(call, {image_item(png_bytes, "image/png")}, captures);
    // No picture was saved, so the earlier list stays instead of becoming empty.
    EXPECT_EQ(call.images, std::vector<std::string>{"earlier.png"});
}

TEST_F(ToolOutputs, diffs_are_rebuilt_from_each_content) {
    ToolOutput edit = entry("edit");
    apply_tool_content(edit, {diff_item("a.txt", "a\nb\n", "a\nc\n"), diff_item("new.txt", std::nullopt, "x\n")},
                       captures);
    ASSERT_EQ(edit.diffs.size(), 2u);
    // Lines carry a prefix of space, "-" or "+" and no line feed.
    EXPECT_EQ(edit.diffs[0].lines, (std::vector<std::string>{" a", "-b", "+c"}));
    EXPECT_EQ(edit.diffs[1].path, "new.txt");
    EXPECT_EQ(edit.diffs[1].added, 1u);
    // Unlike pictures, diffs do not survive content that has none.
    apply_tool_content(edit, {text_item("no diffs")}, captures);
    EXPECT_TRUE(edit.diffs.empty());
}

}  // namespace
}  // namespace agent
