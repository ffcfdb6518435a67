#include <gtest/gtest.h>

#include "base/json.h"

namespace {

using base::Json;

TEST(Json, KeepsMemberOrderAndNumberKinds) {
    auto v = base::parse_json(R"({"z":1,"a":-2,"m":1.0,"big":18446744073709551615,"s":"\u00e9\ud83d\ude00"})");
    ASSERT_TRUE(v) << v.error().message();
    EXPECT_TRUE((*v)["z"].is_number_unsigned());
    EXPECT_TRUE((*v)["a"].is_number_integer() && !(*v)["a"].is_number_unsigned());
    EXPECT_TRUE((*v)["m"].is_number_float());
    EXPECT_EQ((*v)["big"].get<uint64_t>(), UINT64_MAX);
    EXPECT_EQ(base::to_json_text(*v),
              "{\"z\":1,\"a\":-2,\"m\":1.0,\"big\":18446744073709551615,\"s\":\"\xc3\xa9\xf0\x9f\x98\x80\"}");
}

TEST(Json, NonFiniteFloatIsWrittenAsNull) {
    Json v = Json::array({std::numeric_limits<double>::infinity(), std::nan("")});
    EXPECT_EQ(base::to_json_text(v), "[null,null]");
}

struct BadCase {
    const char* name;
    std::string text;
    std::string message;
};

TEST(Json, RefusesBadDocumentsNamingLineAndColumn) {
    const BadCase cases[] = {
        {"empty", "", "EOF while parsing a value at line 1 column 0"},
        {"trailing", "{} x", "trailing characters at line 1 column 4"},
        {"second line", "{\n  \"a\": tru }", "expected ident at line 2 column 11"},
        {"unterminated", "[1, 2", "EOF while parsing a list at line 1 column 5"},
        {"trailing comma", "[1,]", "trailing comma at line 1 column 4"},
        {"leading zero", "01", "invalid number at line 1 column 2"},
        {"bad utf8", "\"\xff\"", "invalid unicode code point at line 1 column 2"},
        {"lone surrogate", R"("\udc00")", "lone trailing surrogate in hex escape at line 1 column 2"},
        {"raw control", "\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
    };
    for (const auto& c : cases) {
        auto v = base::parse_json(c.text);
        ASSERT_FALSE(v) << c.name;
        EXPECT_EQ(v.error().message(), c.message) << c.name;
    }
}

TEST(Json, DepthLimitAndDuplicateKeys) {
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
    EXPECT_EQ(refused.error().message(), "duplicate field `a` at line 1 column 8");
}

TEST(Json, LenientReadersTreatWrongTypesAsAbsent) {
    auto v = *base::parse_json(R"({"s":"x","n":5,"neg":-5,"f":1.5,"b":true,"o":{},"a":[]})");
    EXPECT_EQ(base::json_string(v, "s"), "x");
    EXPECT_EQ(base::json_string(v, "n"), std::nullopt);
    EXPECT_EQ(base::json_u64(v, "n"), 5u);
    EXPECT_EQ(base::json_u64(v, "neg"), std::nullopt);
    EXPECT_EQ(base::json_i64(v, "neg"), -5);
    EXPECT_EQ(base::json_u64(v, "f"), std::nullopt);
    EXPECT_EQ(base::json_bool(v, "b"), true);
    EXPECT_NE(base::json_object(v, "o"), nullptr);
    EXPECT_EQ(base::json_object(v, "a"), nullptr);
    EXPECT_EQ(base::json_string(Json::array(), "s"), std::nullopt);
}

}  // namespace
