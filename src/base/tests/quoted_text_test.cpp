#include "base/quoted_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/debug_text.h"
#include "base/json_stream.h"
#include "base/log.h"

namespace {

// What each writer of a quoted string wrote before they shared one escaper,
// byte for byte, over the bytes where they differ.
TEST(QuotedText, each_use_writes_what_it_wrote_before) {
    const std::string zeros("\0\x01\x1f", 3);
    struct Row {
        std::string text;
        std::string json, script, log, debug, yaml, toml;
    };
    // JSON as the stream writes it; the data files' JSON and the preview's
    // keys are `json` with \b and \f.
    const std::vector<Row> rows = {
        {"plain é", "\"plain é\"", "\"plain é\"", "\"plain é\"", "\"plain é\"", "\"plain é\"", "\"plain é\""},
        {"q\"b\\s/", R"("q\"b\\s/")", R"("q\"b\\s/")", R"("q\"b\\s/")", R"("q\"b\\s/")", R"("q\"b\\s/")",
         R"("q\"b\\s/")"},
        {"\n\r\t", R"("\n\r\t")", R"("\n\r\t")", R"("\n\r\t")", R"("\n\r\t")", R"("\n\r\t")", R"("\n\r\t")"},
        {"\b\f", R"("\u0008\u000c")", R"("\u0008\u000c")", R"("\x08\x0c")", R"("\u{8}\u{c}")", R"("\b\f")",
         R"("\b\f")"},
        {zeros, R"("\u0000\u0001\u001f")", R"("\u0000\u0001\u001f")", R"("\x00\x01\x1f")", R"("\0\u{1}\u{1f}")",
         R"("\u0000\u0001\u001f")", R"("\u0000\u0001\u001F")"},
        {"\x7f", "\"\x7f\"", "\"\x7f\"", R"("\x7f")", R"("\u{7f}")", R"("\u007f")", R"("\u007F")"},
        {"</script><!--&", "\"</script><!--&\"", R"("\u003c/script\u003e\u003c!--\u0026")", "\"</script><!--&\"",
         "\"</script><!--&\"", "\"</script><!--&\"", "\"</script><!--&\""},
        // Line and paragraph separators: escaped for a script (new) and for YAML.
        {"a\u2028b\u2029", "\"a\u2028b\u2029\"", R"("a\u2028b\u2029")", "\"a\u2028b\u2029\"", "\"a\u2028b\u2029\"",
         R"("a\u2028b\u2029")", "\"a\u2028b\u2029\""},
        {"\u0085|\ufeff|\uffff|\u00a0", "\"\u0085|\ufeff|\uffff|\u00a0\"", "\"\u0085|\ufeff|\uffff|\u00a0\"",
         "\"\u0085|\ufeff|\uffff|\u00a0\"", "\"\u0085|\ufeff|\uffff|\u00a0\"",
         R"("\u0085|\ufeff|\uffff|)"
         "\u00a0\"",
         "\"\u0085|\ufeff|\uffff|\u00a0\""},
        // A lead byte the tables look at, cut short at the end.
        {"x\xe2\x80", "\"x\xe2\x80\"", "\"x\xe2\x80\"", "\"x\xe2\x80\"", "\"x\xe2\x80\"", "\"x\xe2\x80\"",
         "\"x\xe2\x80\""},
    };
    const auto streamed = [](const std::string& text, base::JsonFor use) {
        std::string out;
        base::write_json_object(out, use, [&](base::JsonObjectWriter& o) { o.string("k", text); });
        return out.substr(5, out.size() - 6);
    };
    for (const Row& row : rows) {
        EXPECT_EQ(streamed(row.text, base::JsonFor::Text), row.json) << row.json;
        EXPECT_EQ(streamed(row.text, base::JsonFor::Script), row.script) << row.json;
        EXPECT_EQ(base::log::quoted(row.text), row.log) << row.json;
        EXPECT_EQ(base::debug_quoted(row.text), row.debug) << row.json;
        EXPECT_EQ(base::quoted_text(row.text, {.escape_delete = true, .escape_yaml_unprintable = true}), row.yaml)
            << row.json;
        EXPECT_EQ(base::quoted_text(row.text, {.escape_delete = true, .upper_hex = true}), row.toml) << row.json;
    }
}

// A string written in parts escapes each part as a whole string would.
TEST(QuotedText, a_string_in_parts_is_escaped_as_the_whole) {
    std::string parts;
    for (std::string_view part : {"<a", "\"\n", "", "\u2028&"})
        base::append_escaped_text(parts, part, {.script_safe = true});
    EXPECT_EQ("\"" + parts + "\"", base::quoted_text("<a\"\n\u2028&", {.script_safe = true}));
}

}  // namespace
