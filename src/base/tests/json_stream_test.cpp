/*
 * Writes one JSON object through the streaming writers and parses it back, once per kind of use.
 * Nested callbacks fill the objects and arrays, and the text is appended to a string that already
 * holds other bytes. The parsed values are compared with the written ones, then the raw text is
 * searched for sequences that matter inside an HTML page.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "base/json_stream.h"

namespace {

// Values that an escape-free or a comma-free writer would break on, read
// back by the parser: what was written is what is read.
TEST(JsonStream, every_value_reads_back_as_written_in_either_use) {
    // The zero byte is appended on its own because a string built from a literal stops at the
    // first one.
    const std::string awkward = std::string("a \"quoted\" \\ back\nline\ttab\r\x01 </script><!-- & é") + '\0' + "end";
    for (const base::JsonFor use : {base::JsonFor::Text, base::JsonFor::Script}) {
        std::string out = "prefix ";
        base::write_json_object(out, use, [&](base::JsonObjectWriter& o) {
            o.string("title", awkward);
            o.number("width", -1920);
            o.boolean("shown", true);
            o.array("none", [](base::JsonArrayWriter&) {});
            o.array("slides", [&](base::JsonArrayWriter& slides) {
                for (int i = 0; i < 3; ++i)
                    slides.object([&](base::JsonObjectWriter& slide) {
                        // Three parts make one string value, so no quotes or commas may appear
                        // between them.
                        slide.string_parts("html", [&](base::JsonStringWriter& s) {
                            s.part("<p>");
                            s.part(awkward);
                            s.part("data:image/png;base64,AAAA");
                        });
                        slide.number("at", i);
                    });
                slides.array([](base::JsonArrayWriter& inner) {
                    inner.string("");
                    inner.number(0);
                    inner.boolean(false);
                });
            });
            o.object("empty", [](base::JsonObjectWriter&) {});
        });
        ASSERT_TRUE(out.starts_with("prefix {"));
        // "prefix " is 7 characters long, so parsing starts at the opening brace.
        auto read = base::parse_json(std::string_view(out).substr(7));
        ASSERT_TRUE(read) << read.error().with_causes() << "\n" << out;
        const base::Json& json = *read;
        EXPECT_EQ(json["title"], awkward);
        EXPECT_EQ(json["width"], -1920);
        EXPECT_EQ(json["shown"], true);
        EXPECT_TRUE(json["none"].is_array() && json["none"].empty());
        // Three objects from the loop and the mixed array after them.
        ASSERT_EQ(json["slides"].size(), 4u);
        EXPECT_EQ(json["slides"][2]["html"], "<p>" + awkward + "data:image/png;base64,AAAA");
        EXPECT_EQ(json["slides"][2]["at"], 2);
        EXPECT_EQ(json["slides"][3], base::Json::array({"", 0, false}));
        EXPECT_TRUE(json["empty"].is_object() && json["empty"].empty());
        // In a page, nothing a value holds may end the script element or
        // open an HTML comment.
        const bool in_page = use == base::JsonFor::Script;
        // The comparison works both ways: plain text must still contain the sequence, which proves
        // that the input exercises the script case.
        EXPECT_EQ(out.find("</") == std::string::npos, in_page) << out;
        EXPECT_EQ(out.find("<!--") == std::string::npos, in_page) << out;
    }
}

}  // namespace
