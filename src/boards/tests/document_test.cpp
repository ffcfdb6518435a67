/*
 * Tests how a board's text is read, parsed, checked and marked. The file reader runs against real
 * files in a temporary folder, while the others are given strings. Much of it compares two routes
 * to one answer: the quick check against the full parser, and text decoded out of a save against
 * the text that went in. Most tests loop over a table of cases, with a trace naming the one that
 * failed.
 */
#include "boards/document.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/document_folder.h"
#include "test_support/temp_dir.h"

namespace boards {
namespace {
namespace fs = std::filesystem;

// The stream is a temporary that closes at the end of the statement, so the bytes are written out
// before the reader opens the file.
void write(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(BoardDocument, new_board_text_is_five_lines_and_its_mark_is_fixed) {
    EXPECT_EQ(new_board_text(""), "{\n  \"version\": 1,\n  \"title\": \"\",\n  \"elements\": []\n}\n");
    // Pins the exact text and hash together: a change to either one, even to a space, changes the
    // mark.
    EXPECT_EQ(file_mark(new_board_text("")), "9876e6d66fc5b647");
    // The starting value of 64-bit FNV-1a, which an empty text leaves as it is.
    EXPECT_EQ(file_mark(""), "cbf29ce484222325");
    EXPECT_NE(file_mark("{}"), file_mark("{}\n"));
}

TEST(BoardDocument, the_reader_takes_what_it_can_and_names_what_it_cannot) {
    qm_test::TempDir work;
    const fs::path site = work.path() / "site";
    // Kept in a local until the test ends, so the folder stays held through every read.
    const auto held = platform::DocumentFolder::hold(work.path());
    ASSERT_TRUE(held) << held.error().with_causes();
    struct Case {
        const char* what;
        std::optional<std::string> bytes;  // none: no file
        std::optional<std::string> text;   // none: the error below
        std::string error;
    };
    // Spaces alone are not JSON, yet the reader must hand them back. It judges size and encoding
    // and leaves parsing to `parse_board`.
    const std::string limit(board_file_limit, ' ');
    // In the case that is not UTF-8 the bad byte follows the seven bytes `{"a": "`, hence offset
    // 7.
    const Case cases[] = {
        {"missing", std::nullopt, new_board_text(""), ""},
        {"exactly 16 MiB", limit, limit, ""},
        {"one byte more", limit + " ", std::nullopt, "board.json is too large to be a board"},
        {"not UTF-8", std::string("{\"a\": \"\xff\"}"), std::nullopt,
         "board.json cannot be read: the bytes at offset 7 are not UTF-8"},
        {"a board", std::string("{\"elements\": []}"), std::string("{\"elements\": []}"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the last case's file, which would otherwise be found by a case that expects none.
        fs::remove_all(site);
        if (c.bytes) write(site / "board.json", *c.bytes);
        auto read = read_board_file(site);
        if (c.text) {
            ASSERT_TRUE(read) << read.error().with_causes();
            // Compared inside EXPECT_TRUE so that a failure does not print 16 MiB of spaces.
            EXPECT_TRUE(*read == *c.text);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().with_causes(), c.error);
        }
        // A missing file reads as a new board, but reading must not create it.
        EXPECT_EQ(fs::exists(site / "board.json"), c.bytes.has_value());
    }
}

TEST(BoardDocument, a_board_is_an_object_with_a_list_of_elements_kept_in_order) {
    struct Case {
        const char* text;
        const char* error;  // empty: a board
    };
    // Each error is matched as a prefix. Those that end in a colon and a space are followed by the
    // parser's own detail, which differs from case to case.
    const Case cases[] = {
        {"[]", "board.json has no list of `elements`"},
        {"{\"elements\":{}}", "board.json has no list of `elements`"},
        {"{\"title\": \"x\"}", "board.json has no list of `elements`"},
        {"{\"elements\": []}", ""},
        {"{\"elements\": [] } x", "board.json is not JSON: "},
        {"{", "board.json is not JSON: "},
        {"", "board.json is not JSON: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto board = parse_board(c.text);
        if (std::string_view(c.error).empty()) {
            EXPECT_TRUE(board);
            continue;
        }
        ASSERT_FALSE(board);
        EXPECT_TRUE(board.error().message().starts_with(c.error)) << board.error().message();
        if (std::string_view(c.error).ends_with(": ")) {
            // The detail must give the line, and must not let the JSON library's exception name
            // through to the reader.
            EXPECT_NE(board.error().message().find("line 1"), std::string::npos) << board.error().message();
            EXPECT_EQ(board.error().message().find("json.exception"), std::string::npos);
        }
    }
    // The keys are out of alphabetical order on purpose: a sorting map would put `a` before `z`
    // and `id` before `type`. The long number is past 64 bits and must not stop the parse.
    auto kept = parse_board("{\"z\": 1, \"elements\": [{\"type\": \"x\", \"id\": 2}], \"a\": 123456789012345678901}");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->begin().key(), "z");
    EXPECT_EQ((*kept)["elements"][0].begin().key(), "type");
}

TEST(BoardDocument, the_quick_check_of_a_save_answers_as_the_reader_does) {
    // These sit inside the object and its list, so the nesting reaches 130 and 131 levels.
    const std::string deep = std::string(128, '[') + std::string(128, ']');
    const std::string deeper = std::string(129, '[') + std::string(129, ']');
    // No expected answers are written here, since `parse_board` supplies them. Raw strings pass
    // their backslashes on to the parser, while the ordinary literals put in a real tab and a lone
    // 0xFF byte. The two texts with `elements` twice differ only in order, which shows whether
    // both readers settle on the same one.
    const std::string texts[] = {
        R"({"elements": []})",
        R"( {"elements": [1, -0.5e3, 12345678901234567890123, "a\u00e9\ud83d\ude00\n", true, null, {}]} )",
        R"({"\u0065lements": []})",
        R"({"elements": [], "elements": {}})",
        R"({"elements": {}, "elements": []})",
        R"({"elements": [1e999]})",
        R"({"elements": [01]})",
        R"({"elements": ["\ud83d"]})",
        R"({"elements": ["\udc00"]})",
        R"({"elements": ["\x"]})",
        "{\"elements\": [\"\t\"]}",
        "{\"elements\": [\"\xff\"]}",
        R"({"elements": [] } x)",
        R"({"elements": [,]})",
        R"({"elements": [1,]})",
        R"({"elements": [tru]})",
        "{\"elements\": [" + deep + "]}",
        "{\"elements\": [" + deeper + "]}",
        "[]",
        "",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 80));
        const auto full = parse_board(text);
        const auto quick = check_board(text);
        EXPECT_EQ(quick.has_value(), full.has_value());
        // The messages are compared only when both refused, as a result that succeeded has no
        // error to read.
        if (!full && !quick) {
            EXPECT_EQ(quick.error().message(), full.error().message());
        }
    }
    // `base` comes first as a number and then as a string, and the string is what is returned. `x`
    // was not asked for, so it is absent.
    const auto members =
        top_level_strings(R"({"text": "a\"b\u00e9", "base": 3, "base": "m", "x": [1]})", {"text", "base"});
    ASSERT_TRUE(members);
    EXPECT_EQ(members->at("text").text, "a\"bé");
    EXPECT_EQ(members->at("base").text, "m");
    EXPECT_FALSE(members->contains("x"));
    // The string itself is whole, but the object is never closed, so the save is refused.
    EXPECT_FALSE(top_level_strings(R"({"text": "a")", {"text"}));
}

// The save's text is decoded a word at a time: escapes at every place in a
// word, runs across word edges, a text past the first growth, and the
// strings that must be refused.
TEST(BoardDocument, a_saves_text_decodes_as_the_reader_reads_it) {
    std::vector<std::string> texts = {"", "a", "\"", "é\n", "😀", std::string(4097, 'x') + "\"\\/\b\f\n\r\t"};
    // Gaps of 0 to 16 move the escaped quote through every offset of an 8-byte word and across its
    // edges, with the line break and the three-byte € shifting along behind it.
    for (std::size_t gap = 0; gap < 17; ++gap)
        texts.push_back(std::string(gap, 'a') + "\"" + std::string(gap, 'b') + "\n€");
    // A long text with quotes and a line break on each row, so escapes come thick all the way
    // through, as in a real board.
    std::string board = "{\n";
    for (int i = 0; i < 2000; ++i) board += "  \"id\": \"n" + std::to_string(i) + "\",\n";
    texts.push_back(board);
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        base::Json body = base::Json::object();
        body["text"] = text;
        body["base"] = "m";
        const auto members = top_level_strings(body.dump(), {"text", "base"});
        ASSERT_TRUE(members);
        EXPECT_EQ(members->at("text").text, text);
        EXPECT_EQ(members->at("text").hash, fnv1a(text)) << "the hash is taken as the text is decoded";
    }
    // Escaped by hand as well, as another writer may.
    const auto by_hand = top_level_strings(R"({"text": "\u00e9\ud83d\ude00\u0041\/"})", {"text"});
    ASSERT_TRUE(by_hand);
    EXPECT_EQ(by_hand->at("text").text, "é😀A/");
    EXPECT_EQ(by_hand->at("text").hash, fnv1a("é😀A/"));
    // In turn: half a surrogate pair, an unknown escape, a raw tab, a string that never ends, and
    // an input that stops just after a backslash.
    for (const char* refused : {R"({"text": "\ud83d"})", R"({"text": "ab\q"})", "{\"text\": \"a\tb\"}",
                                R"({"text": "abcdefghijklmnop)", R"({"text": "a\)"})
        EXPECT_FALSE(top_level_strings(refused, {"text"})) << refused;
}

}  // namespace
}  // namespace boards
