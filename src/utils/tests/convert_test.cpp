/*
 * Pins down the text, notes and errors that conversions between JSON, YAML, TOML, XML and CSV
 * produce, mostly as tables of input and exact output. Small helpers run one conversion with
 * two-space indentation and reduce the result to its text, its displayed error or its note. Other
 * tests call the JSON reader, the YAML writer and the table writer directly, or go through the
 * utility run function by id and mode. Limits on nesting, alias expansion and output size are
 * checked from both sides where that matters. Error wording is compared literally, so changing a
 * message means changing the rows here.
 */
#include "utils/data/convert.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "utils/data/json_text.h"

namespace utils {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// What a conversion shows: its text, or its error as displayed.
std::string shown(DataFormat from, Conversion conversion, std::string_view text, bool sort = false) {
    auto converted = convert_data(from, conversion, text, sort, IndentChoice::TwoSpaces);
    return converted ? converted->text : display_text(converted.error());
}

// A failed conversion gives no note, the same as a successful one with nothing to remark, so rows
// that expect an error can leave their note at its default.
std::optional<std::string> note_of(DataFormat from, Conversion conversion, std::string_view text) {
    auto converted = convert_data(from, conversion, text, false, IndentChoice::TwoSpaces);
    return converted ? converted->note : std::nullopt;
}

constexpr auto to_json = Conversion::to(DataFormat::Json);
constexpr auto to_yaml = Conversion::to(DataFormat::Yaml);
constexpr auto to_toml = Conversion::to(DataFormat::Toml);

// Rows cover what happens to blank input, wrapped JSON, number edges, keys, and values the target
// format cannot hold. The name is printed on failure, because many inputs are hard to tell apart.
TEST(DataConversion, reads_writes_and_unwraps_as_the_table_says) {
    struct Case {
        const char* name;
        DataFormat from;
        Conversion conversion;
        std::string text;
        std::string expected;
        std::optional<std::string> note = std::nullopt;
    };
    // A string is unwrapped when its content reads as JSON; "[x" starts like a list but does not
    // parse, so it stays a string and carries no note.
    const std::string in_string = "This was JSON inside a string; this is what it holds.";
    const std::string escaped = "This was escaped JSON (\\\"); this is what it holds.";
    // Integers up to 18446744073709551615 (2^64 - 1) stay exact; one more becomes a double. The
    // text -0 turns into -0.0, because an integer cannot hold a negative zero. Colliding keys 1
    // and "1" keep the first place and the last value. CSV columns are the union of the objects'
    // keys, with missing and null cells left empty. Columns in errors count characters: in ["é" x]
    // the x is at 6, though it is the seventh byte. The text with zero bytes needs its explicit
    // length of 17, or it would end at the first zero.
    const Case cases[] = {
        {"blank JSON", DataFormat::Json, Conversion::format(), " \n ", "There is nothing to read."},
        {"blank YAML", DataFormat::Yaml, to_json, " \n ", "null"},
        {"blank TOML", DataFormat::Toml, to_json, " \n ", "{}"},
        {"JSON in a string", DataFormat::Json, Conversion::format(), R"("{\"a\": [1]}")",
         "{\n  \"a\": [\n    1\n  ]\n}", in_string},
        {"a bracket that is no JSON stays a string", DataFormat::Json, Conversion::format(), R"("[x")", R"("[x")"},
        {"escaped JSON from a log", DataFormat::Json, Conversion::minify(), R"(  {\"a\": \"b\", \"n\": 1} )",
         R"({"a":"b","n":1})", escaped},
        {"escaped JSON cut off", DataFormat::Json, Conversion::minify(), R"({\"a\": \"b)",
         "Not valid JSON: key must be a string (line 1, column 2)"},
        {"two YAML documents as JSON", DataFormat::Yaml, to_json, "a: 1\n---\nb: 2\n",
         "[\n  {\n    \"a\": 1\n  },\n  {\n    \"b\": 2\n  }\n]", "Several documents (---) became one list."},
        {"two YAML documents kept apart", DataFormat::Yaml, Conversion::format(), "a: 1\n---\nb: 2\n",
         "a: 1\n---\nb: 2", "Several documents (---)."},
        {"a double keeps its point", DataFormat::Json, Conversion::minify(), "[1.0, 1, -0, 1e16, 1.5e-7, 0.00001]",
         "[1.0,1,-0.0,1e16,1.5e-7,0.00001]"},
        {"the largest unsigned integer", DataFormat::Json, Conversion::minify(), "18446744073709551615",
         "18446744073709551615"},
        {"one past it is a double", DataFormat::Json, Conversion::minify(), "18446744073709551616",
         "1.8446744073709552e19"},
        {"a huge exponent", DataFormat::Json, Conversion::format(), "[21E9223372036854775807]",
         "Not valid JSON: number out of range (line 1, column 23)"},
        {"a huge negative exponent", DataFormat::Json, Conversion::minify(),
         "[1e-9223372036854775808, -1e-99999999999999999999]", "[0.0,-0.0]"},
        {"a YAML integer above the signed range", DataFormat::Yaml, to_json, "f: 18446744073709551615",
         "{\n  \"f\": 18446744073709551615\n}"},
        {"YAML integers asked for and written in hex and octal", DataFormat::Yaml, Conversion::minify(),
         "[!!int 0x10, !!int 0o17, !!int 18446744073709551615, !!int 9223372036854775808, 0x8000000000000000, "
         "0xFFFFFFFFFFFFFFFF, 0o1777777777777777777777]",
         "[16,15,18446744073709551615,9223372036854775808,9223372036854775808,18446744073709551615,"
         "18446744073709551615]"},
        {"a YAML integer asked for below the signed range", DataFormat::Yaml, to_json, "!!int -9223372036854775809",
         "The tag !!int asks for an integer; -9223372036854775809 is beyond the integers held here, "
         "-9223372036854775808 to 18446744073709551615 (line 1, column 1)"},
        {"a YAML integer asked for as a key", DataFormat::Yaml, Conversion::minify(), "!!int 18446744073709551615: 1",
         R"({"18446744073709551615":1})"},
        {"a YAML key that does not fit its tag", DataFormat::Yaml, to_json, "!!bool yes: 1",
         "JSON keys must be text; this YAML's key !!bool yes does not fit its tag."},
        {"and back from JSON", DataFormat::Json, to_yaml, "[18446744073709551615, 18446744073709551616]",
         "- 18446744073709551615\n- 1.8446744073709552e19"},
        {"TOML beyond ASCII outside a string", DataFormat::Toml, to_json, "\u00e9",
         "Not valid TOML: U+00E9 can stand only in a string or a comment (line 1, column 1)"},
        {"a TOML key beyond ASCII", DataFormat::Toml, to_json, "caf\u00e9 = 1",
         "Not valid TOML: U+00E9 can stand only in a string or a comment (line 1, column 4)"},
        {"a TOML text that reached the library's unreachable point", DataFormat::Toml, to_json,
         std::string("\xEF\xBB\xAF\n\0\0\0\0\0\0\"\x13\x01_\"\x03n", 17),
         "Not valid TOML: U+FEEF can stand only in a string or a comment (line 1, column 1)"},
        {"a TOML float out of range", DataFormat::Toml, to_json, "f = 1e400",
         "Not valid TOML: Error while parsing floating-point: '1e400' could not be interpreted as a value (line 1, "
         "column 10)"},
        {"a YAML real as a key", DataFormat::Yaml, to_json, "1.5: x\n.inf: y\nz: .inf\n7: n\n",
         "{\n  \"1.5\": \"x\",\n  \".inf\": \"y\",\n  \"z\": \".inf\",\n  \"7\": \"n\"\n}"},
        {"a YAML list as a key", DataFormat::Yaml, to_json, "? [a, b]\n: c\n",
         "JSON keys must be text; this YAML has a list or map as a key."},
        {"the list key cannot be laid out either", DataFormat::Yaml, Conversion::format(), "? [a, b]\n: c\n",
         "JSON keys must be text; this YAML has a list or map as a key."},
        {"keys 1 and \"1\" meet", DataFormat::Yaml, Conversion::minify(), "1: a\n\"1\": b\nc: d\n",
         R"({"1":"b","c":"d"})"},
        {"TOML needs an object", DataFormat::Json, to_toml, "[1]", "TOML needs an object at the top level."},
        {"TOML has no null", DataFormat::Json, to_toml, R"({"a": null})",
         "TOML cannot hold this (null values, or lists of mixed kinds)."},
        {"TOML lists", DataFormat::Json, to_toml, R"({"a": [1, 2, 3], "b": [4], "t": {"x": "y"}, "s": "q\""})",
         "a = [\n    1,\n    2,\n    3,\n]\nb = [4]\ns = \"q\\\"\"\n\n[t]\nx = \"y\"\n"},
        {"TOML lists of tables", DataFormat::Json, to_toml, R"({"p": [{"n": 1}, {"n": 2}]})",
         "[[p]]\nn = 1\n\n[[p]]\nn = 2\n"},
        {"TOML in its reading order", DataFormat::Toml, to_json, "z = 1\na = 2\n[m]\nq = 3\n",
         "{\n  \"z\": 1,\n  \"a\": 2,\n  \"m\": {\n    \"q\": 3\n  }\n}"},
        {"TOML date-times", DataFormat::Toml, Conversion::minify(), "d = 1979-05-27T07:32:00Z\n",
         R"({"d":{"$__toml_private_datetime":"1979-05-27T07:32:00Z"}})"},
        {"TOML date-times laid out again", DataFormat::Toml, Conversion::format(), "d = 1979-05-27\n",
         "d = 1979-05-27\n"},
        {"XML from other formats", DataFormat::Json, Conversion::to(DataFormat::Xml), "{}",
         "XML cannot be made from other formats here."},
        {"CSV of objects", DataFormat::Json, Conversion::to_csv(),
         R"([{"a": 1, "b": "x,y"}, {"b": "say \"hi\"", "c": {"k": [1]}}, {"a": null}])",
         "a,b,c\n1,\"x,y\",\n,\"say \"\"hi\"\"\",\"{\"\"k\"\":[1]}\"\n,,"},
        {"CSV of no list", DataFormat::Json, Conversion::to_csv(), "{}", "CSV needs a list of objects ([{…}, {…}])."},
        {"CSV of other values", DataFormat::Json, Conversion::to_csv(), "[{}, 1]",
         "CSV needs a list of objects; this list holds other values."},
        {"a second value", DataFormat::Json, Conversion::format(), "1\n 2",
         "Not valid JSON: trailing characters (line 2, column 2)"},
        {"a column past a line's end", DataFormat::Json, Conversion::format(), "[1,\n",
         "Not valid JSON: EOF while parsing a value (line 2, column 1)"},
        {"columns in characters", DataFormat::Json, Conversion::format(), "[\"é\" x]",
         "Not valid JSON: expected `,` or `]` (line 1, column 6)"},
        {"YAML read as JSON", DataFormat::Json, to_yaml, "a: 1", "Not valid JSON: expected value (line 1, column 1)"},
        {"a TOML fault's column in characters", DataFormat::Toml, to_json, "a = 1\nb = 2\n\"é\" = = 3\n",
         "Not valid TOML: Error while parsing value: could not determine value type (line 3, column 7)"},
    };
    // Each row is converted twice, once for the text and once for the note, so a note that appears
    // where none is listed also fails.
    for (const Case& c : cases) {
        EXPECT_EQ(shown(c.from, c.conversion, c.text), c.expected) << c.name;
        EXPECT_EQ(note_of(c.from, c.conversion, c.text), c.note) << c.name;
    }
}

// Each level lists the level below ten times, so a9 alone stands for 10^10 scalars, while the
// whole text is 570 bytes. A limit on input length would not catch this; the expanded size has to
// be counted.
TEST(DataConversion, a_yaml_alias_bomb_is_refused_before_anything_is_built) {
    std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int level = 1; level <= 9; ++level) {
        bomb += "a" + std::to_string(level) + ": &a" + std::to_string(level) + " [";
        for (int i = 0; i < 10; ++i) bomb += (i ? ", *a" : "*a") + std::to_string(level - 1);
        bomb += "]\n";
    }
    // Laying YAML out as YAML is refused as well as turning it into JSON, so both routes must keep
    // the limit.
    for (const Conversion conversion : {to_json, Conversion::format()})
        EXPECT_EQ(shown(DataFormat::Yaml, conversion, bomb),
                  "This YAML stands for more than 1000000 values or 64 MB once its aliases (*name) are copied out.");
    // One level past the limit of 128. The JSON reader stops one level earlier, at 127, as a later
    // test shows.
    EXPECT_EQ(shown(DataFormat::Yaml, to_json, repeat("[", 129) + repeat("]", 129)),
              "This YAML nests more than 128 levels deep.");
}

TEST(DataConversion, the_json_reader_names_its_faults_where_it_met_them) {
    struct Case {
        std::string text;
        std::string message;
        std::uint64_t line;
        std::uint64_t column;
    };
    const Case cases[] = {
        {"[1", "EOF while parsing a list", 1, 2},
        {"{\"a\":1", "EOF while parsing an object", 1, 6},
        {"\"ab", "EOF while parsing a string", 1, 3},
        {"[1,", "EOF while parsing a value", 1, 3},
        {"{\"a\" 1}", "expected `:`", 1, 6},
        {"[1 2]", "expected `,` or `]`", 1, 4},
        {"{\"a\":1 \"b\"}", "expected `,` or `}`", 1, 8},
        {"nul", "EOF while parsing a value", 1, 3},
        {"nulx", "expected ident", 1, 4},
        {"x", "expected value", 1, 1},
        {"\"\\x\"", "invalid escape", 1, 3},
        {"01", "invalid number", 1, 2},
        {"1.x", "invalid number", 1, 3},
        {"1e400", "number out of range", 1, 5},
        {"1e9223372036854775807", "number out of range", 1, 21},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
        {"{1:2}", "key must be a string", 1, 2},
        {"\"\\udc00\"", "lone leading surrogate in hex escape", 1, 7},
        {"\"\\ud800x\"", "unexpected end of hex escape", 1, 8},
        {"[1,]", "trailing comma", 1, 4},
        {"{\"a\":1,}", "trailing comma", 1, 8},
        {"[] x", "trailing characters", 1, 4},
    };
    for (const Case& c : cases) {
        const auto read = read_json_placed(c.text);
        // Stops the test at a text that was read after all, since the lines below need an error to
        // look at.
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error().message, c.message) << c.text;
        EXPECT_EQ(std::pair(read.error().line, read.error().column), std::pair(c.line, c.column)) << c.text;
    }
    // The same fault as one sentence, the place in it; an empty text has its place at column 1.
    EXPECT_EQ(read_json("{\n  \"a\": 1 2}").error().message(),
              "Not valid JSON at line 2, column 10: expected `,` or `}`.");
    EXPECT_EQ(read_json("").error().message(), "Not valid JSON at line 1, column 1: EOF while parsing a value.");
    EXPECT_EQ(read_json("\"\\ud83d\\ude00 \\u00e9\\/\"").value(), "\U0001F600 é/");
    // The lowest signed 64-bit value must survive as an integer. One below it no longer fits and
    // is read as a double, which the last check of this test confirms.
    EXPECT_EQ(read_json("-9223372036854775808").value().get<std::int64_t>(), INT64_MIN);
    // A repeated key keeps its first place and takes the last value, in small and large objects.
    std::string many = "{";
    for (int i = 0; i < 40; ++i) many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // With these two repeats the text has 42 members but 40 distinct keys, hence the size below.
    // Repeating k39 at the end shows that the last key also takes its new value.
    many += "\"k3\":\"x\",\"k39\":\"y\"}";
    const base::Json object = read_json(many).value();
    EXPECT_EQ(object.size(), 40u);
    EXPECT_EQ(object.begin().key(), "k0");
    EXPECT_EQ(object["k3"], "x");
    // Compares the final ten characters, which are exactly the last member and the closing brace.
    EXPECT_EQ(write_json_compact(object).substr(write_json_compact(object).size() - 10), R"("k39":"y"})");
    EXPECT_EQ(write_json_compact(read_json(R"({"a":1,"b":2,"a":3})").value()), R"({"a":3,"b":2})");
    EXPECT_TRUE(read_json("-9223372036854775809").value().is_number_float());
}

// The limit is met at the opening bracket that goes too deep, so the column is 128 however the
// text continues. Objects count toward it just as lists do.
TEST(DataConversion, json_nests_127_levels_and_refuses_128) {
    EXPECT_TRUE(read_json(repeat("[", 127) + repeat("]", 127)));
    const auto refused = read_json_placed(repeat("[", 128) + repeat("]", 128));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "recursion limit exceeded");
    EXPECT_EQ(refused.error().column, 128u);
    EXPECT_FALSE(read_json(repeat("{\"a\":", 128) + "1" + repeat("}", 128)));
}

TEST(DataConversion, counts_and_depths_describe_the_written_value) {
    struct Case {
        DataFormat from;
        Conversion conversion;
        std::string text;
        std::uint64_t values;
        std::uint64_t depth;
    };
    // Each scalar and each container counts as one value, keys do not: {"a":[1,2]} is the object,
    // the list and two numbers, so 4. Depth counts containers around the deepest point, so a bare
    // scalar has 0 and an empty list 1. JSON found in a string is counted after unwrapping. Two
    // YAML documents laid out as YAML have depth 1, because no list is put around them in the
    // output.
    const Case cases[] = {
        {DataFormat::Json, Conversion::format(), "42", 1, 0},
        {DataFormat::Json, Conversion::format(), R"({"a":[1,2]})", 4, 2},
        {DataFormat::Json, Conversion::format(), "[]", 1, 1},
        {DataFormat::Json, Conversion::format(), R"("[1, [2]]")", 4, 2},
        {DataFormat::Yaml, Conversion::format(), "a: 1\n---\nb: 2\n", 4, 1},
        {DataFormat::Yaml, Conversion::format(), "7", 1, 0},
    };
    for (const Case& c : cases) {
        auto converted = convert_data(c.from, c.conversion, c.text, false, IndentChoice::TwoSpaces);
        ASSERT_TRUE(converted) << c.text;
        EXPECT_EQ(converted->values, c.values) << c.text;
        EXPECT_EQ(converted->depth, c.depth) << c.text;
    }
    // XML has no counts to give, and reports them as absent rather than as zero.
    auto xml = convert_data(DataFormat::Xml, Conversion::format(), "<a/>", false, IndentChoice::TwoSpaces);
    ASSERT_TRUE(xml);
    EXPECT_EQ(xml->values, std::nullopt);
    EXPECT_EQ(xml->depth, std::nullopt);
}

TEST(DataConversion, keys_sort_by_their_bytes_and_lists_keep_their_order) {
    // Byte order puts "B" (0x42) before "a" (0x61), and "a10" before "a9" because 1 comes before
    // 9; there is no natural number order. Objects inside lists are sorted too, but the list
    // elements stay where they were.
    EXPECT_EQ(
        shown(DataFormat::Json, Conversion::minify(), R"({"b":1,"a":[{"z":1,"y":2},3],"B":2,"a10":0,"a9":0})", true),
        R"({"B":2,"a":[{"y":2,"z":1},3],"a10":0,"a9":0,"b":1})");
    // Laying YAML out again never sorts.
    EXPECT_EQ(shown(DataFormat::Yaml, Conversion::format(), "b: 1\na: 2\n", true), "b: 1\na: 2");
}

TEST(DataConversion, the_indentation_choice_lays_json_out) {
    const std::string text = R"({"a":[1]})";
    const std::pair<IndentChoice, std::string> cases[] = {
        {IndentChoice::TwoSpaces, "{\n  \"a\": [\n    1\n  ]\n}"},
        {IndentChoice::FourSpaces, "{\n    \"a\": [\n        1\n    ]\n}"},
        {IndentChoice::Tab, "{\n\t\"a\": [\n\t\t1\n\t]\n}"},
    };
    for (const auto& [indent, expected] : cases) {
        EXPECT_EQ(convert_data(DataFormat::Json, Conversion::format(), text, false, indent)->text, expected);
        // YAML turned into JSON must come out identical to JSON laid out directly, so the choice
        // applies whatever the source format.
        EXPECT_EQ(convert_data(DataFormat::Yaml, to_json, "a: [1]", false, indent)->text, expected);
    }
    // Control characters are escaped, with the short form where JSON has one, while é is written
    // as it is. Empty containers stay on one line.
    EXPECT_EQ(shown(DataFormat::Json, Conversion::format(), R"(["\u0001\b\"\\/é", {}, []])"),
              "[\n  \"\\u0001\\b\\\"\\\\/é\",\n  {},\n  []\n]");
}

TEST(DataConversion, yaml_round_trips_json_with_quoted_look_alikes) {
    // Holds strings that unquoted YAML would read as something else: "true", "42" and the empty
    // string, and the key n, which older YAML takes for a boolean. The writer must quote these, or
    // the way back would change their type.
    const std::string json =
        R"({"s":"true","n":"42","e":"","f":1.5,"i":-3,"b":false,"z":null,"l":[{"a":1,"b":[2]},[]],"m":{"k":"v: w"}})";
    const std::string yaml = shown(DataFormat::Json, to_yaml, json);
    EXPECT_EQ(
        yaml,
        "s: \"true\"\n\"n\": \"42\"\ne: \"\"\nf: 1.5\ni: -3\nb: false\nz: ~\nl:\n  - a: 1\n    b:\n      - 2\n  - []\n"
        "m:\n  k: \"v: w\"");
    // The result is compared with the original text, so key order and number spelling must survive
    // along with the values.
    EXPECT_EQ(shown(DataFormat::Yaml, Conversion::minify(), yaml), json);
    struct Case {
        std::string value;
        std::string written;
    };
    // Quotes are expected where the bare text could be taken for a number, boolean or comment, or
    // would lose its leading space. U+0085 and U+007F are also escaped inside the quotes. Inner
    // spaces and letters beyond ASCII need no quoting, as the first and last rows show.
    const Case strings[] = {
        {"plain words", "plain words"},
        {" lead", "\" lead\""},
        {"-x", "\"-x\""},
        {"a#b", "\"a#b\""},
        {"yes", "\"yes\""},
        {".5", "\".5\""},
        {"0x1F", "\"0x1F\""},
        {"0o7", "\"0o7\""},
        {"+12", "\"+12\""},
        {"a\u0085b", "\"a\\u0085b\""},
        {"1e5", "\"1e5\""},
        {"inf", "\"inf\""},
        {"a\nb\u007f", "\"a\\nb\\u007f\""},
        {"é ü", "é ü"},
    };
    for (const Case& c : strings) EXPECT_EQ(write_yaml_document(value_to_yaml(c.value)), c.written) << c.value;
}

// JSON strings built from the pieces that YAML reads as other values, or
// refuses unquoted or even quoted, go to YAML and back unchanged.
TEST(DataConversion, yaml_round_trips_generated_json_strings) {
    static constexpr std::string_view pieces[] = {
        "0o",     "0x",     "0b",     "7",      "1",    "e",      "E",         ".",      "+",      "-",
        ":",      " ",      "#",      "~",      "null", "true",   "No",        "inf",    ".nan",   "_",
        "\x07",   "\x08",   "\x0b",   "\x0c",   "\x1b", "\x7f",   "\t",        "\n",     "\r",     "\"",
        "'",      "\\",     "[",      "{",      "&",    "*",      "!",         "|",      ">",      "%",
        "@",      "`",      "?",      ",",      "a",    "Z",      "\u0085",    "\u2028", "\u2029", "\ufeff",
        "\uffff", "\u0080", "\u009f", "\u00a0", "é",    "\u4e2d", "\U0001F600"};
    // The fixed seed makes a run repeatable, so a failing string can be met again.
    std::mt19937_64 random(119);
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    // Joins up to four pieces and may well give an empty string, which is a wanted case both as
    // key and as value.
    const auto text = [&] {
        std::string out;
        for (std::size_t n = below(5); n > 0; --n) out += pieces[below(std::size(pieces))];
        return out;
    };
    for (int round = 0; round < 2000; ++round) {
        base::Json list = base::Json::array();
        for (std::size_t n = 1 + below(3); n > 0; --n) list.push_back(text());
        base::Json inner = base::Json::object();
        set_member(inner, text(), text());
        base::Json value = base::Json::object();
        set_member(value, text(), text());
        set_member(value, text(), list);
        set_member(value, text(), inner);
        // Adds a key of at least 1500 characters in four of the rounds. YAML limits a key written
        // in the simple "key: value" form to 1024 characters, so the writer has to handle this one
        // differently.
        if (round % 500 == 0) set_member(value, std::string(1500, 'k') + text(), text());
        // Taken from the finished value, so two random keys that happen to be equal do not disturb
        // the comparison.
        const std::string json = write_json_compact(value);
        auto yaml = convert_data(DataFormat::Json, to_yaml, json, false, IndentChoice::TwoSpaces);
        ASSERT_TRUE(yaml) << json << ": " << display_text(yaml.error());
        EXPECT_EQ(shown(DataFormat::Yaml, Conversion::minify(), yaml->text), json) << yaml->text;
    }
}

TEST(DataConversion, the_table_pads_columns_to_their_widest_cell) {
    // The rule has one dash more than the column width on each side of the plus: "name" gives
    // five, "age" four. The last column gets no trailing spaces.
    EXPECT_EQ(table_text({"name", "age"}, {{"Ann", "7"}}), "name | age\n-----+----\nAnn  | 7");
    // Rows may be longer or shorter than the header. The extra cell adds a column with an empty
    // heading, and the empty row still gets its separator. The width of é is one, not its two
    // bytes.
    EXPECT_EQ(table_text({"a"}, {{"é", "extra"}, {}}), "a |\n--+------\né | extra\n  |");
}

TEST(DataConversion, xml_is_checked_and_laid_out_again) {
    struct Case {
        const char* name;
        std::string text;
        bool minify;
        std::string expected;
    };
    // Laying out trims the text around elements, but leaves CDATA content, attribute quotes and
    // references such as &e; as they were written. Empty elements lose the space before their
    // slash. Text stays next to the tag before it, which is why &e; follows <a> while the
    // processing instruction gets its own line. For a mismatched tag the column is that of the
    // closing tag's name: the c of </c> is at 8.
    const Case cases[] = {
        {"indented", "<a>\n   <b>  text  </b><c x='1' /><!-- hi --></a>", false,
         "<a>\n  <b>text</b>\n  <c x='1'/>\n  <!-- hi -->\n</a>"},
        {"minified", "<?xml version=\"1.0\"?>\n<a>\n  <b>x &amp; y</b>\n  <![CDATA[ <z> ]]>\n</a>", true,
         "<?xml version=\"1.0\"?><a><b>x &amp; y</b><![CDATA[ <z> ]]></a>"},
        {"a document type and its entity", "<!DOCTYPE a [<!ENTITY e \"x\">]>\n<a> &e; <?pi go?></a>", false,
         "<!DOCTYPE a [<!ENTITY e \"x\">]>\n<a>&e;\n  <?pi go?>\n</a>"},
        {"mismatched", "<a>\n  <b></c>\n</a>", false, "Not valid XML: mismatched tag (line 2, column 8)"},
        {"nothing", "   ", false, "Not valid XML: no element found (line 1, column 1)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(DataFormat::Xml, c.minify ? Conversion::minify() : Conversion::format(), c.text), c.expected)
            << c.name;
    // Snippets cut from a larger document often lack their xmlns declarations, so an unknown
    // prefix earns a note instead of an error.
    const std::string android = "<LinearLayout android:id=\"@+id/a\">\n<TextView/></LinearLayout>";
    EXPECT_EQ(shown(DataFormat::Xml, Conversion::format(), android),
              "<LinearLayout android:id=\"@+id/a\">\n  <TextView/>\n</LinearLayout>");
    EXPECT_EQ(note_of(DataFormat::Xml, Conversion::format(), android),
              "A prefix (such as android:) is used without its xmlns declaration: fine in a snippet.");
    // Tolerating the prefix must not hide a real fault further on, nor shift its place.
    EXPECT_EQ(shown(DataFormat::Xml, Conversion::format(), "<a p:x='1'><b></a>"),
              "Not valid XML: mismatched tag (line 1, column 17)");
}

// What a small text may ask of the layout stays small: the nesting is
// bounded as JSON's and YAML's is, and so is the text laid out.
TEST(DataConversion, xml_nesting_and_layout_are_bounded) {
    const auto nested = [](std::size_t levels) { return repeat("<a>", levels) + repeat("</a>", levels); };
    // The deepest nesting still accepted. Its expected size is 33663: 32512 spaces, since the
    // indents 0 to 127 occur twice at two spaces a level, 896 characters of tags and 255 line
    // breaks between 256 lines.
    const std::string deepest = shown(DataFormat::Xml, Conversion::format(), nested(128));
    EXPECT_TRUE(deepest.ends_with("\n  </a>\n</a>")) << deepest.substr(deepest.size() - 40);
    // 128 lines that open and 128 that close, each indented two spaces a level.
    EXPECT_EQ(deepest.size(), 4 * (127 * 128 / 2) + 128 * 7 + 255);
    // Column 385 is where the 129th tag starts, after 128 tags of three characters. The place is
    // the same for 100000 levels as for 129, and minifying is bound by the limit even though it
    // writes no indentation.
    for (const Conversion conversion : {Conversion::format(), Conversion::minify()})
        for (const std::size_t levels : {129, 10'000, 100'000})
            EXPECT_EQ(shown(DataFormat::Xml, conversion, nested(levels)),
                      "This XML nests more than 128 levels deep (line 1, column 385)")
                << levels;

    // Four bytes an element in, over two hundred out at 100 levels.
    const std::string wide = repeat("<a>", 100) + repeat("<b/>", 400'000) + repeat("</a>", 100);
    // Each <b/> takes a line of 200 spaces, 4 characters and a line break, so 400000 of them come
    // to about 82 million bytes.
    EXPECT_EQ(shown(DataFormat::Xml, Conversion::format(), wide), "This XML laid out would be more than 64 MB.");
    // The same text is accepted when minified: with no indentation added and no white space to
    // remove, the output is as long as the input.
    EXPECT_EQ(shown(DataFormat::Xml, Conversion::minify(), wide).size(), wide.size());
}

TEST(DataConversion, the_run_functions_follow_their_rows_modes) {
    struct Case {
        std::string id;
        std::size_t mode;
        std::string text;
        std::string expected;
    };
    // A mode is an index into the modes of its own utility, so the same number means different
    // things: 2 turns JSON into TOML, but under yaml it reads JSON and writes YAML, which is why
    // "a: 1" fails there. Mode 5 of json is one past its last. CSV cells become strings, so the
    // age 7 is written "7".
    const Case cases[] = {
        {"json", 1, "[1, 2]", "[1,2]"},
        {"json", 2, R"({"a":1})", "a = 1\n"},
        {"json", 3, R"({"a":1})", "a: 1"},
        {"toml", 0, "a = 1", "{\n  \"a\": 1\n}"},
        {"toml", 2, "a = 1", "a: 1"},
        {"yaml", 2, R"({"a":1})", "a: 1"},
        {"yaml", 2, "a: 1", "Not valid JSON: expected value (line 1, column 1)"},
        {"yaml", 3, "a: 1", "a = 1\n"},
        {"xml", 1, "<a> <b/> </a>", "<a><b/></a>"},
        {"csv", 0, "name,age\nAnn,7", "[\n  {\n    \"name\": \"Ann\",\n    \"age\": \"7\"\n  }\n]"},
        {"csv", 1, "name,age\nAnn,7", "name | age\n-----+----\nAnn  | 7"},
        {"csv", 1, "", "There are no rows."},
        {"csv", 2, R"([{"a":1,"b":"x,y"}])", "a,b\n1,\"x,y\""},
        {"json", 5, "1", "JSON has 5 modes"},
    };
    for (const Case& c : cases) {
        auto ran = run_utility(c.id, {.text = c.text, .second = {}, .mode = c.mode});
        EXPECT_EQ(ran ? *ran : ran.error().with_causes(), c.expected) << c.id << " " << c.mode;
    }
    // Ids are matched with their case. The message lists the utilities in order, so adding,
    // removing or moving one changes this sentence.
    auto unknown = run_utility("JSON", {});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(),
              "no utility named `JSON`; there are: json, toml, yaml, xml, csv, sqlite, base64, url, hex, html, jwt, "
              "x509, qr, hash, hmac, ids, secrets, time, cron, regex, diff, text, color, markdown, numbers, ip");
}

}  // namespace
}  // namespace utils
