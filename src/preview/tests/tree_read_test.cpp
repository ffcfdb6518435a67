/*
 * Checks the readers that turn JSON, JSON Lines, YAML and TOML into one kind of tree. Most cases
 * write the result back as compact JSON, where a number appears as its kept text, and compare that
 * with a table; failures are compared by the start of their message. Nesting, alias expansion and
 * malformed dates get cases of their own because they test the limits of the readers. The last
 * test also feeds random text to the TOML reader and checks just that it returns.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "preview/tree.h"
#include "preview/tree_rows.h"

namespace preview {
namespace {

// A tree written compactly, numbers as their kept text, to compare in one line.
std::string shown(const base::Result<TreeValue>& read) {
    // Success and failure share one string, so a table needs a single expected column; the "error:
    // " prefix tells the loops which comparison to make.
    return read ? tree::compact_json(*read) : "error: " + read.error().message();
}

// Writes all the openers and then all the closers, so nested(2, "[", "]") is "[[]]". The same text
// serves as input and as expected output, since compact JSON adds no spaces.
std::string nested(int depth, std::string_view open, std::string_view close) {
    std::string out;
    for (int i = 0; i < depth; ++i) out += open;
    for (int i = 0; i < depth; ++i) out += close;
    return out;
}

TEST(TreeNumbers, doubles_show_their_shortest_digits_in_positional_form) {
    // Integers that fit 64 bits keep every digit: 18446744073709551615 is 2^64 - 1. One more
    // becomes a double, whose shortest digits are padded with zeros to 18446744073709552000. The
    // same happens one below -2^63. Exponents are written out in full, and a value too small for a
    // double becomes zero but keeps its sign.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0", "0"},
        {"-42", "-42"},
        {"-0", "-0"},
        {"0.0", "0"},
        {"-0.0", "-0"},
        {"1.0", "1"},
        {"1.50", "1.5"},
        {"1e2", "100"},
        {"1E+2", "100"},
        {"10e-1", "1"},
        {"2.5e-3", "0.0025"},
        {"1e-7", "0.0000001"},
        {"1e21", "1000000000000000000000"},
        {"1e-400", "0"},
        {"-1e-400", "-0"},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "18446744073709552000"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"-9223372036854775809", "-9223372036854776000"},
    };
    for (const auto& [literal, text] : cases) {
        const auto read = read_json_strict(literal);
        // The assertion must come before read-> is used. The streamed error() is evaluated only
        // when the assertion fails, so it does not touch a successful result.
        ASSERT_TRUE(read) << literal << ": " << read.error().message();
        EXPECT_EQ(read->kind, TreeKind::Number) << literal;
        EXPECT_EQ(read->text, text) << literal;
    }
    EXPECT_EQ(double_text(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(double_text(std::numeric_limits<double>::quiet_NaN()), "NaN");
}

TEST(TreeReading, json_is_strict_first_then_lenient_within_the_depth) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;  // compact JSON, or the start of "error: ..."
    };
    // Comments, trailing commas and JSON5 spellings fail the strict reader and are accepted by the
    // lenient one. Repeated keys are both kept, in order. 128 nested arrays pass and 129 are
    // refused. 2^64 behind a comment is an error, although the strict reader alone turns that
    // integer into a double.
    const std::vector<Case> cases = {
        {"comments and trailing commas", "{\"a\": 1, // note\n \"b\": [1, 2,],}", R"({"a":1,"b":[1,2]})"},
        {"a key twice", R"({"a": 1, "a": 2})", R"({"a":1,"a":2})"},
        {"JSON5", "{bare: 'single', hex: 0x1F, neg: -0x10, inf: -Infinity, n: NaN, f: .5, g: 5., plus: +1}",
         R"({"bare":"single","hex":31,"neg":-16,"inf":-inf,"n":NaN,"f":0.5,"g":5,"plus":1})"},
        {"128 levels", nested(128, "[", "]"), nested(128, "[", "]")},
        {"129 levels", nested(129, "[", "]"), "error: nested more than 127 levels deep"},
        {"trailing letter", "[1, 2] x", "error: syntax error while parsing value"},
        {"empty", "", "error: syntax error while parsing value - unexpected end of input"},
        {"a huge integer only the lenient reader reaches", "// c\n[18446744073709551616,]",
         "error: syntax error while parsing value"},
        {"unterminated string", "[\"abc", "error: "},
    };
    for (const Case& c : cases) {
        const std::string got = shown(read_json(c.text));
        // Only the start of a message is compared, so the parser's further wording may change; a
        // bare "error: " accepts any failure.
        if (c.expected.starts_with("error: ")) {
            EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
        } else {
            EXPECT_EQ(got, c.expected) << c.name;
        }
    }
    // The strict reader says where.
    EXPECT_TRUE(read_json("{\n  \"a\": }").error().message().ends_with(" at line 2 column 8"))
        << read_json("{\n  \"a\": }").error().message();
    // Brackets inside strings of either quote style and inside both kinds of comment do not count.
    // That leaves the outer list, the object and the inner list, three deep, and the surplus
    // closers at the end do not change the maximum.
    EXPECT_EQ(json_bracket_depth("[\"[[\" /* [[ */ // [[\n {'[': [ ] } ]]]]"), 3);
}

TEST(TreeReading, json_lines_keep_every_line_and_name_the_bad_ones) {
    const TreeValue lines = read_json_lines("{}\n\n   \nplain words\n[1]\n");
    // Stops the test before the items are indexed if the count is wrong.
    ASSERT_EQ(lines.items.size(), 3u);
    EXPECT_EQ(tree::compact_json(lines.items[0]), "{}");
    EXPECT_EQ(lines.items[1].kind, TreeKind::String);
    EXPECT_TRUE(lines.items[1].text.starts_with("line 4: ")) << lines.items[1].text;
    EXPECT_EQ(tree::compact_json(lines.items[2]), "[1]");
    EXPECT_EQ(tree::compact_json(read_json_lines("")), "[]");
}

TEST(TreeReading, yaml_documents_scalars_aliases_and_its_guards) {
    // Each of the ten lists holds ten entries, and from b on these are aliases of the list before.
    // The text stays under 500 bytes, but j alone would expand to 10^10 scalars, so the reader has
    // to stop on the amount repeated rather than on the size of the input.
    std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    for (char c = 'b'; c <= 'j'; ++c)
        bomb += fmt::format("{}: &{} [*{p}, *{p}, *{p}, *{p}, *{p}, *{p}, *{p}, *{p}, *{p}, *{p}]\n", c, c,
                            fmt::arg("p", std::string(1, char(c - 1))));
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // A single document is the root itself, while several are wrapped in a list. Floats keep their
    // written form, 1.50 and .inf, but a hexadecimal integer becomes decimal. Keys that are not
    // strings turn into text, even a list. An alias inside its own anchor becomes null, which ends
    // the recursion. The raw string with the delimiter t is needed because its text contains a
    // parenthesis followed by a quote.
    const std::vector<Case> cases = {
        {"empty", "", "null"},
        {"two documents", "a: 1\n---\n- x\n", R"([{"a":1},["x"]])"},
        {"scalars", "hex: 0x1F\nf: 1.50\ninf: .inf\nq: '12'\nt: true\nn: ~\ns: plain",
         R"({"hex":31,"f":1.50,"inf":.inf,"q":"12","t":true,"n":null,"s":"plain"})"},
        {"an alias", "a: &five 5\nb: *five", R"({"a":5,"b":5})"},
        {"keys", "1: a\ntrue: b\n~: c\n1.5: d\n? [1, 2]\n: e\n",
         R"t({"1":"a","true":"b","~":"c","1.5":"d","Array([Integer(1), Integer(2)])":"e"})t"},
        {"128 levels", nested(128, "[", "]"), nested(128, "[", "]")},
        {"129 levels", nested(129, "[", "]"), "error: nested too deeply to show as a tree"},
        {"an alias of itself", "a: &x [1, *x]", R"({"a":[1,null]})"},
        {"an alias bomb", bomb, "error: its aliases repeat more than"},
        {"bad syntax", "a: [1, 2\nb: c", "error: "},
    };
    for (const Case& c : cases) {
        const std::string got = shown(read_yaml(c.text));
        if (c.expected.starts_with("error: ")) {
            EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
        } else {
            EXPECT_EQ(got, c.expected) << c.name;
        }
    }
    const std::string error = read_yaml("a: [1, 2\nb: c").error().message();
    EXPECT_NE(error.find(" at byte "), std::string::npos) << error;
    EXPECT_NE(error.find(" line 2 column "), std::string::npos) << error;
}

TEST(TreeReading, toml_in_document_order_with_its_dates_and_ranges) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Keys keep the order of the document, so y stays ahead of b. A date becomes a table with one
    // marked key that holds its text. Unlike JSON above, an integer of 2^64 is an error here and
    // does not fall back to a double, and a float too large for a double is refused as well.
    const std::vector<Case> cases = {
        {"empty", "", "{}"},
        {"dotted keys in order", "z = 1\na.y = 2\na.b = 3\n[m]\nk = 'v'\n",
         R"({"z":1,"a":{"y":2,"b":3},"m":{"k":"v"}})"},
        {"numbers", "h = 0xDEAD\ni = inf\nn = nan\nneg = -0.0\nbig = 1_000",
         R"({"h":57005,"i":inf,"n":NaN,"neg":-0,"big":1000})"},
        {"a date-time", "d = 1979-05-27T07:32:00Z", R"({"d":{"$__toml_private_datetime":"1979-05-27T07:32:00Z"}})"},
        {"arrays of tables", "[[p]]\nx = 1\n[[p]]\nx = 2", R"({"p":[{"x":1},{"x":2}]})"},
        {"an overflowing float", "f = 1e400", "error: TOML parse error at line 1, column "},
        // Columns count characters: one written after wider ones is still found.
        {"inf after wide characters", "x = { name = \"Größe\", max = inf }", R"({"x":{"name":"Größe","max":inf}})"},
        {"an overflow after wide characters", "x = { name = \"Größe\", max = 1e400 }",
         "error: TOML parse error at line 1, column "},
        {"a duplicate key", "a = 1\na = 2", "error: TOML parse error at line 2, column "},
        {"2^64", "u = 18446744073709551616", "error: TOML parse error at line 1, column "},
    };
    for (const Case& c : cases) {
        const std::string got = shown(read_toml(c.text));
        if (c.expected.starts_with("error: ")) {
            EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
        } else {
            EXPECT_EQ(got, c.expected) << c.name;
        }
    }
}

// Characters beyond ASCII stand only in strings and comments, where the
// TOML library reads them soundly; elsewhere (and right after a line-ending
// backslash) some of them lead it into undefined behaviour, as do a few
// shapes of invalid text, which this build's assertions turn into a crash.
TEST(TreeReading, toml_reaches_the_library_only_where_it_reads_soundly) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Columns count characters from one and point at the first one refused: in "d = 2024-01-15 1"
    // the date fills columns 5 to 14, so the digit is at 16. With underscores after a full date,
    // the first underscore is reported instead. The first text needs its explicit length of 17
    // because it contains NUL bytes. Its leading bytes spell U+FEEF, one byte away from the byte
    // order mark, which is accepted at the start in the last case. In 0xe the e is a digit, giving
    // 14, and not an exponent.
    const std::vector<Case> cases = {
        {"a fuzzed text", std::string("\xEF\xBB\xAF\x0A\0\0\0\0\0\0\x22\x13\x01\x5F\x22\x03\x6E", 17),
         "error: TOML parse error at line 1, column 1\n\xEF\xBB\xAF\n^\nU+FEEF can stand only in a string or a "
         "comment"},
        {"a bare key", "caf\u00e9 = 1", "error: TOML parse error at line 1, column 4"},
        {"after a value", "a = 1\u00e9", "error: TOML parse error at line 1, column 6"},
        {"a table name", "[\u4e2d]", "error: TOML parse error at line 1, column 2"},
        {"after a line-ending backslash", "a = \"\"\"x\\\n  \u00e9\"\"\"",
         "error: TOML parse error at line 2, column 3"},
        {"not UTF-8", "a = \"\xff\"", "error: TOML parse error at line 1, column 6"},
        {"in strings and comments",
         "# \u00e9\n\"\u00e9\" = '\u00e9' # \u00e9\nb = \"\"\"\u00e9\\\n  x\u00e9\"\"\"\nc = '''\n\u00e9'''\nd = "
         "\"\\\"\u00e9\"",
         R"({"é":"é","b":"éxé","c":"é","d":"\"é"})"},
        {"a table without a name", "[=", "error: TOML parse error at line 1, column 2"},
        {"a list's first item", "a = [\n}", "error: TOML parse error at line 2, column 1"},
        {"a date's time", "a = 1979-05-27T:", "error: TOML parse error at line 1, column 16"},
        {"a key that looks like a date", "1979-05-27T = 1", R"({"1979-05-27T":1})"},
        // After a date, a space and a lone digit the library reads past
        // the digit into a point it assumes unreachable; underscores in the
        // date take it beyond what it can step back over.
        {"a date, a space and a digit", "d = 2024-01-15 1\n", "error: TOML parse error at line 1, column 16"},
        {"the digit at the end", "d = 2024-01-15 1", "error: TOML parse error at line 1, column 16"},
        {"not quite a date", "a=1979-==-2= 1 ", "error: TOML parse error at line 1, column 14"},
        {"the digit before a comment", "x = 1979-05-27 7 # c", "error: TOML parse error at line 1, column 16"},
        {"the digit in a list", "a = [1979-05-27 7 ]", "error: TOML parse error at line 1, column 17"},
        {"the digit in an inline table", "t = {d = 1979-05-27 7}", "error: TOML parse error at line 1, column 21"},
        {"a date with underscores", "d = 1979-05-2" + std::string(116, '_') + "7 1x",
         "error: TOML parse error at line 1, column 14"},
        {"underscores and a space at the end", "d=2024-01-15" + std::string(117, '_') + " ",
         "error: TOML parse error at line 1, column 13"},
        {"underscores, a space and a line feed", "d=2024-01-15" + std::string(117, '_') + " \n",
         "error: TOML parse error at line 1, column 13"},
        {"underscores, a space and a word", "d=2024-01-15" + std::string(117, '_') + " x",
         "error: TOML parse error at line 1, column 13"},
        {"underscores, a space and a comment", "d=2024-01-15" + std::string(117, '_') + " #",
         "error: TOML parse error at line 1, column 13"},
        {"underscores, a space and a tab", "d=2024-01-15" + std::string(117, '_') + " \t",
         "error: TOML parse error at line 1, column 13"},
        {"underscores and a space in a list", "a=[2024-01-15" + std::string(117, '_') + " ]",
         "error: TOML parse error at line 1, column 14"},
        {"underscores and a space in an inline table", "t={d=2024-01-15" + std::string(117, '_') + " ,}",
         "error: TOML parse error at line 1, column 16"},
        // The library's later language has these; TOML 1.1 did not take them.
        {"a plus in a bare key", "a+b = 1", "error: TOML parse error at line 1, column 2"},
        {"a plus for a key", "+ = 1", "error: TOML parse error at line 1, column 1"},
        {"a plus in a table's name", "[t+u]", "error: TOML parse error at line 1, column 3"},
        {"a hexadecimal float's exponent", "a = 0x1p4", "error: TOML parse error at line 1, column 8"},
        {"a hexadecimal float's fraction", "a = [0x1.8p1]", "error: TOML parse error at line 1, column 9"},
        {"what TOML 1.1 took", "t = {\n  a = 0xe,\n  k = \"+\",\n}\ns = \"\\x41\\e\"\n\"+\" = +1",
         R"({"t":{"a":14,"k":"+"},"s":"A\u001b","+":1})"},
        {"a date and its time", "d = 1979-05-27 07:32:00\ne = 1979-05-27 # c\nf = [1979-05-27, 1979-05-28 ]",
         R"({"d":{"$__toml_private_datetime":"1979-05-27T07:32:00"},"e":{"$__toml_private_datetime":"1979-05-27"},)"
         R"("f":[{"$__toml_private_datetime":"1979-05-27"},{"$__toml_private_datetime":"1979-05-28"}]})"},
        {"a byte order mark",
         "\xEF\xBB\xBF"
         "a = 1",
         R"({"a":1})"},
    };
    for (const Case& c : cases) {
        const std::string got = shown(read_toml(c.text));
        if (c.expected.starts_with("error: ")) {
            EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
        } else {
            EXPECT_EQ(got, c.expected) << c.name;
        }
    }
    // Texts built from TOML's punctuation and the characters the library
    // misreads: any undefined behaviour they reached would end the test.
    static constexpr std::string_view pieces[] = {
        "a",      " = ",    "1",          "\"",     "'",    "\"\"\"",   "'''", "#",      "\n",     "\\",
        " ",      "[",      "]",          "{",      "}",    ",",        ".",   "\u00e9", "\ufeef", "\u3000",
        "\u2c90", "\u00a0", "\ufeff",     "\u4e2d", "\x01", "\r\n",     "\t",  "true",   "=",      "-",
        "+",      "0x",     "1979-05-27", "T",      ":",    "07:32:00", "inf", "_",      " 1"};
    // The seed is fixed and the engine's sequence is set by the C++ standard, so each run builds
    // the same texts and a failure can be repeated. Taking remainders keeps that true across
    // libraries, which a standard distribution would not.
    std::mt19937_64 random(119);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Joins one to twelve pieces. The count is drawn once, before the loop, and each pass
        // draws one piece; adding or reordering pieces therefore changes the texts that the seed
        // produces. A date followed by " 1" rebuilds the shape of the lone digit cases above.
        for (std::size_t n = 1 + random() % 12; n > 0; --n) text += pieces[random() % std::size(pieces)];
        (void)read_toml(text);
    }
}

}  // namespace
}  // namespace preview
