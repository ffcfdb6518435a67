/*
 * Checks the JSON reader and writer by parsing short texts and comparing values, exact error
 * messages and written bytes. Parsing returns either a value or an error that carries a kind and a
 * message with line and column, so the tests look at the result before using it. Later tests build
 * on parsed values: lenient lookups of members, a document form that remembers where its outermost
 * members lie in the text, and a walk that hands the members matching a key list to a visitor.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>

#include "base/json.h"
#include "base/json_record.h"

namespace {

using base::Json;

TEST(Json, KeepsMemberOrderAndNumberKinds) {
    auto v = base::parse_json(R"({"z":1,"a":-2,"m":1.0,"big":18446744073709551615,"s":"\u00e9\ud83d\ude00"})");
    ASSERT_TRUE(v) << v.error().message();
    // The kind follows from the spelling: no sign gives unsigned, a minus sign gives signed, and a
    // decimal point gives a float even for a whole number.
    EXPECT_TRUE((*v)["z"].is_number_unsigned());
    // The library counts unsigned numbers as integers too, so the second check is what shows that
    // -2 is held as signed.
    EXPECT_TRUE((*v)["a"].is_number_integer() && !(*v)["a"].is_number_unsigned());
    EXPECT_TRUE((*v)["m"].is_number_float());
    EXPECT_EQ((*v)["big"].get<uint64_t>(), UINT64_MAX);
    // Escapes come back as plain UTF-8: the surrogate pair d83d de00 is the one character U+1F600,
    // four bytes long. 1.0 keeps its fraction, so it reads as a float again.
    EXPECT_EQ(base::to_json_text(*v),
              "{\"z\":1,\"a\":-2,\"m\":1.0,\"big\":18446744073709551615,\"s\":\"\xc3\xa9\xf0\x9f\x98\x80\"}");
}

TEST(Json, StringsMixingPlainTextEscapesAndLongerSequences) {
    // The literal is split before "end" because a hex escape takes every hex digit that follows,
    // and the "e" would become part of \x80.
    auto v = base::parse_json(
        "\"plain \\\"q\\\" \xc3\xa9t\\u00e9 \\n\xf0\x9f\x98\x80"
        "end\"");
    ASSERT_TRUE(v) << v.error().message();
    EXPECT_EQ(v->get<std::string>(),
              "plain \"q\" \xc3\xa9t\xc3\xa9 \n\xf0\x9f\x98\x80"
              "end");
}

// The compact writer copies plain strings whole; what it writes must be the
// library's own form, escapes and replaced bytes included.
TEST(Json, CompactTextIsTheLibrarysOwn) {
    Json value = Json::object();
    value["plain"] = "caf\u00e9 \u2192 \U0001F600";
    value["escapes"] = std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f end") + std::string(1, '\0');
    // Three kinds of invalid UTF-8: a byte that can start nothing, a lead byte followed by an
    // ordinary character, and a surrogate encoded as three bytes. One of them is in a key, since
    // keys must be repaired as well.
    value["bad utf-8 \xff"] = "\xc3(\xed\xa0\x80";
    value["nested"] = Json::array({nullptr, true, -3, 18446744073709551615ull, 1.5, Json::object(), Json::array()});
    value["\t"] = Json::object({{"k", "v"}});
    // An indent of -1 asks the library for its compact form. The replace handler is needed because
    // its default is to throw on invalid UTF-8.
    EXPECT_EQ(base::to_json_text(value), value.dump(-1, ' ', false, Json::error_handler_t::replace));
    for (const Json& scalar : {Json(nullptr), Json(""), Json(0.1), Json("\"")})
        EXPECT_EQ(base::to_json_text(scalar), scalar.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A number too small for a double reads as the nearest one, zero or a
// denormal; one too large stays an error.
TEST(Json, UnderflowingNumbersReadAsTheNearestDouble) {
    struct Case {
        const char* text;
        double value;
    };
    // The third and fourth texts have exponents that do not tell the size alone; the digits before
    // them count too. 4.9e-324 is the smallest denormal, and 2e-324 is less than half of it, so it
    // rounds to zero.
    const Case cases[] = {
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"0.000000000000000000000000000000000000000000000000001e-300", 0.0},
        {"123456e-316", 1.23456e-311},
        {"1e-310", 1e-310},
        {"4.9e-324", 4.9e-324},
        {"2e-324", 0.0},
    };
    for (const Case& c : cases) {
        auto v = base::parse_json(c.text);
        ASSERT_TRUE(v) << c.text << ": " << v.error().message();
        ASSERT_TRUE(v->is_number_float()) << c.text;
        EXPECT_EQ(v->get<double>(), c.value) << c.text;
        // -0.0 and 0.0 compare equal, so the sign that -1e-400 must keep needs a check of its own.
        EXPECT_EQ(std::signbit(v->get<double>()), std::signbit(c.value)) << c.text;
    }
    auto inside = base::parse_json(R"({"t":[1e-400]})");
    ASSERT_TRUE(inside) << inside.error().message();
    // The last exponent would fit by itself, but the digits before it carry the value past the
    // largest double, about 1.8e308.
    for (const char* text : {"1e400", "-1e309", "1000000000000000000000e300"}) {
        auto v = base::parse_json(text);
        ASSERT_FALSE(v) << text;
        EXPECT_EQ(v.error().message(), "number out of range at line 1 column 1") << text;
    }
}

TEST(Json, NonFiniteFloatIsWrittenAsNull) {
    // JSON has no notation for infinity or NaN. Reading the text back gives nulls, not numbers.
    Json v = Json::array({std::numeric_limits<double>::infinity(), std::nan("")});
    EXPECT_EQ(base::to_json_text(v), "[null,null]");
}

struct BadCase {
    const char* name;
    std::string text;
    std::string message;
};

TEST(Json, RefusesBadDocumentsNamingLineAndColumn) {
    // Columns start at 1 and name the byte where reading failed, or the last one read when the
    // text ends early; hence column 0 for empty text. In "second line" the space after "tru" is
    // the 11th byte of its line, where the "e" was due. For a lone surrogate the column is that of
    // the backslash, not of the digits.
    const BadCase cases[] = {
        {"empty", "", "EOF while parsing a value at line 1 column 0"},
        {"trailing", "{} x", "trailing characters at line 1 column 4"},
        {"second line", "{\n  \"a\": tru }", "expected ident at line 2 column 11"},
        {"unterminated", "[1, 2", "EOF while parsing a list at line 1 column 5"},
        {"trailing comma", "[1,]", "trailing comma at line 1 column 4"},
        {"leading zero", "01", "invalid number at line 1 column 2"},
        {"bad utf8", "\"\xff\"", "invalid unicode code point at line 1 column 2"},
        {"lone surrogate", R"("\udc00")", "lone trailing surrogate in hex escape at line 1 column 2"},
        {"raw control", "\"a\tb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"bad utf8 after text", "\"abc\xff\"", "invalid unicode code point at line 1 column 5"},
        {"unterminated text", "\"abc", "EOF while parsing a string at line 1 column 4"},
    };
    for (const auto& c : cases) {
        auto v = base::parse_json(c.text);
        ASSERT_FALSE(v) << c.name;
        EXPECT_EQ(v.error().message(), c.message) << c.name;
    }
}

TEST(Json, DepthLimitAndDuplicateKeys) {
    // The limit is inclusive: 127 nested arrays pass a max_depth of 127, and one more fails.
    std::string ok(127, '['), too_deep(128, '[');
    ok += std::string(127, ']');
    too_deep += std::string(128, ']');
    base::JsonReadOptions limit{.max_depth = 127};
    EXPECT_TRUE(base::parse_json(ok, limit));
    auto deep = base::parse_json(too_deep, limit);
    ASSERT_FALSE(deep);
    EXPECT_TRUE(deep.error().is(base::JsonErrorKind::TooDeep));

    auto last_wins = base::parse_json(R"({"a":1,"a":2})");
    ASSERT_TRUE(last_wins);
    EXPECT_EQ(base::to_json_text(*last_wins), R"({"a":2})");
    auto refused = base::parse_json(R"({"a":1,"a":2})", {.refuse_duplicate_keys = true});
    ASSERT_FALSE(refused);
    // Column 8 is the opening quote of the second key, so the error points at the repeat and not
    // at the first member.
    EXPECT_EQ(refused.error().message(), "duplicate field `a` at line 1 column 8");

    // Repeats found before and after an object outgrows a plain search.
    for (int members : {3, 15, 16, 17, 40}) {
        // For 3 members the text is {"k0":0,"k1":1,"k2":2,"k1":-1}: the repeat replaces the value
        // of k1 without adding a member.
        std::string text = "{";
        for (int i = 0; i < members; ++i) text += fmt::format("\"k{}\":{},", i, i);
        text += "\"k1\":-1}";
        auto kept = base::parse_json(text);
        ASSERT_TRUE(kept) << members;
        EXPECT_EQ(kept->size(), static_cast<std::size_t>(members)) << members;
        EXPECT_EQ((*kept)["k1"], -1) << members;
        EXPECT_EQ(std::next(kept->items().begin()).key(), "k1") << "the repeat keeps the first one's place";
        auto repeat = base::parse_json(text, {.refuse_duplicate_keys = true});
        ASSERT_FALSE(repeat) << members;
        EXPECT_TRUE(repeat.error().is(base::JsonErrorKind::DuplicateKey)) << members;
        // Cutting 9 characters removes ,"k1":-1} and the added brace closes the object again.
        // Without its repeat the same text must pass the strict option, so the refusal above was
        // due to the repeat alone.
        EXPECT_TRUE(base::parse_json(text.substr(0, text.size() - 9) + "}", {.refuse_duplicate_keys = true}))
            << members;
    }
}

TEST(Json, LenientReadersTreatWrongTypesAsAbsent) {
    auto v = *base::parse_json(R"({"s":"x","n":5,"neg":-5,"f":1.5,"b":true,"o":{},"a":[]})");
    EXPECT_EQ(base::json_string(v, "s"), "x");
    EXPECT_EQ(base::json_string(v, "n"), std::nullopt);
    EXPECT_EQ(base::json_u64(v, "n"), 5u);
    EXPECT_EQ(base::json_u64(v, "neg"), std::nullopt);
    EXPECT_EQ(base::json_i64(v, "neg"), -5);
    // A float is not truncated to fit, and a negative number is absent for the unsigned reader but
    // present for the signed one.
    EXPECT_EQ(base::json_u64(v, "f"), std::nullopt);
    EXPECT_EQ(base::json_bool(v, "b"), true);
    EXPECT_NE(base::json_object(v, "o"), nullptr);
    EXPECT_EQ(base::json_object(v, "a"), nullptr);
    EXPECT_EQ(base::json_string(Json::array(), "s"), std::nullopt);
}

TEST(Json, DocumentGivesThePlacesOfTheOutermostMembers) {
    const std::string_view text = " {\"a\": [1, {\"a\":2}],\n \"b\":\"x\", \"a\":3 } ";
    auto doc = base::parse_json_document(text);
    ASSERT_TRUE(doc);
    // Offsets count bytes from 0 and the end is one past the value. The text has one space on
    // either side, so the value runs from 1 to size - 1.
    EXPECT_EQ(doc->value_begin, 1u);
    EXPECT_EQ(doc->value_end, text.size() - 1);
    ASSERT_EQ(doc->members.size(), 3u) << "a repeated key is kept each time, an inner one never";
    EXPECT_TRUE(doc->has_repeated_key());
    const base::JsonMemberAt& b = doc->members[1];
    EXPECT_EQ(b.key, "b");
    // The key's range includes its quotes, while the key field holds the text without them.
    EXPECT_EQ(text.substr(b.key_begin, b.key_end - b.key_begin), "\"b\"");
    EXPECT_EQ(text.substr(b.value_begin, b.value_end - b.value_begin), "\"x\"");
    // Members are asked for by position, so the first "a" still gives its own value although a
    // later one repeats the key.
    EXPECT_EQ(base::to_json_text(*doc->member_value(0)), R"([1,{"a":2}])");
    EXPECT_EQ(*doc->member_value(2), Json(3u));

    auto list = base::parse_json_document("[1, \"two\" ,[3]]");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->members.size(), 3u);
    // Array elements are recorded as members too: [3] starts at byte 11 and ends before byte 14,
    // the outer closing bracket.
    EXPECT_EQ(list->members[2].value_begin, 11u);
    EXPECT_EQ(list->members[2].value_end, 14u);
    EXPECT_EQ(*list->member_value(1), Json("two"));
    EXPECT_TRUE(base::parse_json_document("7")->members.empty());
    EXPECT_EQ(base::parse_json_document("[1,").error().message(), base::parse_json("[1,").error().message());
}

TEST(Json, RecordWalkFindsMembersByKeyOrPosition) {
    static constexpr std::string_view keys[] = {"id", "name"};
    struct Case {
        std::string_view text;
        base::RecordWalkOptions options;
        base::RecordForm form;
        // A bit mask: bit i is set once keys[i] was found, so id and name together give 3.
        std::uint64_t met;
        // Counts array elements from `first` on, including those beyond the last key: ["t",1] with
        // first = 1 gives 1, and four elements against two keys give 4. It stays 0 for an object.
        std::size_t elements;
        std::string_view visits;  // key index and ordinal of each visit
    };
    // An ordinal is the place in the record itself, so members that are not visited still count:
    // in the first case id is 0@2 because x lies before it. In an array, the element at `first`
    // belongs to key 0, the next to key 1.
    const Case cases[] = {
        {R"({"name":"n","x":0,"id":1})", {}, base::RecordForm::Object, 3, 0, "1@0 0@2 "},
        {R"({"kind":"t","id":1})", {.first = 0, .skip_key = "kind"}, base::RecordForm::Object, 1, 0, "0@1 "},
        {R"(["t",1])", {.first = 1, .skip_key = {}}, base::RecordForm::Array, 1, 1, "0@1 "},
        {R"([1,"n",true,4])", {}, base::RecordForm::Array, 3, 4, "0@0 1@1 "},
        {R"("x")", {}, base::RecordForm::Other, 0, 0, ""},
    };
    for (const Case& c : cases) {
        std::string visits;
        auto walk = base::walk_record(
            *base::parse_json(c.text), keys,
            [&](std::size_t key, const Json&, std::size_t ordinal) -> base::Result<void> {
                visits += fmt::format("{}@{} ", key, ordinal);
                return {};
            },
            c.options);
        ASSERT_TRUE(walk) << c.text;
        EXPECT_EQ(walk->form, c.form) << c.text;
        EXPECT_EQ(walk->met, c.met) << c.text;
        EXPECT_EQ(walk->elements, c.elements) << c.text;
        EXPECT_EQ(visits, c.visits) << c.text;
    }
    const base::RecordWalk only_name{.form = base::RecordForm::Object, .met = 2, .elements = 0};
    // The argument is a mask of required keys, not a count. met = 2 means that only key 1 was
    // found: mask 3 also asks for key 0, which is missing, while mask 2 asks for nothing more.
    EXPECT_EQ(only_name.first_missing(3), 0u);
    EXPECT_EQ(only_name.first_missing(2), std::nullopt);

    // Over a document a repeated key is visited with each of its own values;
    // a failed visit ends the walk with its error.
    const auto doc = *base::parse_json_document(R"({"id":1,"name":"n","id":2})");
    std::vector<Json> ids;
    auto walk =
        base::walk_record(doc, keys, [&](std::size_t key, const Json& value, std::size_t) -> base::Result<void> {
            if (key == 0) ids.push_back(value);
            if (ids.size() == 2) return base::fail("The second id is one too many.");
            return {};
        });
    // The values must be 1 and then 2; a walk that looked keys up in a merged object would give 2
    // for both.
    EXPECT_EQ(ids, (std::vector<Json>{Json(1u), Json(2u)}));
    ASSERT_FALSE(walk);
    EXPECT_EQ(walk.error().message(), "The second id is one too many.");
}

}  // namespace
