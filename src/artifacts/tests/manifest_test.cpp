/*
 * Parses manifest texts, writes them back and compares the result with exact expected strings,
 * then checks that a path which is not UTF-8 is refused when written, and the shape of newly drawn
 * ids and keys. One table holds both readable and unreadable texts. What a readable row writes
 * must parse again to an equal manifest, so reader and writer are held to each other. Two readable
 * rows have no expected text; the loop knows them by name, and their details are checked after it.
 */
#include "artifacts/manifest.h"

#include <gtest/gtest.h>

#include "artifacts/names.h"

namespace artifacts {
namespace {

// What a manifest text reads as, written back.
struct Golden {
    // Shown when a row fails, but also compared in the loop, so renaming either of the two special
    // rows changes what is expected of it.
    const char* name;
    std::string text;
    std::string written;  // empty: unreadable
};

TEST(Manifest, reads_and_writes_the_fixed_layout) {
    // Known members come out in a fixed order whatever the input's order, and "shared":false is
    // dropped. Other members follow: of "x":1 and "x":2.5 the last is kept, whereas a repeated
    // title makes the whole text unreadable. Port 65536 and version 4294967296 are each refused.
    const std::vector<Golden> table = {
        {"only an id", R"({"id":"abc"})",
         "{\n  \"id\": \"abc\",\n  \"title\": \"\",\n  \"description\": \"\",\n  \"entry\": \"\",\n  \"port\": 0,\n"
         "  \"created\": 0,\n  \"updated\": 0,\n  \"version\": 0,\n  \"files\": 0,\n  \"bytes\": 0,\n"
         "  \"source\": null,\n  \"share_key\": \"\",\n  \"share_port\": 0\n}"},
        {"kind, shared and look-only",
         R"({"shared":true,"kind":"slides","id":"a","share_look_only":true,"share_port":4101,"share_key":"k"})",
         "{\n  \"id\": \"a\",\n  \"title\": \"\",\n  \"description\": \"\",\n  \"kind\": \"slides\",\n"
         "  \"entry\": \"\",\n  \"port\": 0,\n  \"created\": 0,\n  \"updated\": 0,\n  \"version\": 0,\n"
         "  \"files\": 0,\n  \"bytes\": 0,\n  \"source\": null,\n  \"share_key\": \"k\",\n  \"share_port\": 4101,\n"
         "  \"shared\": true,\n  \"share_look_only\": true\n}"},
        {"a source with a negative project and a member of its own, other members kept after the table",
         R"({"later":[1,{}],"id":"a","source":{"project":-5,"other":1},"shared":false,"x":1,"x":2.5})",
         "{\n  \"id\": \"a\",\n  \"title\": \"\",\n  \"description\": \"\",\n  \"entry\": \"\",\n  \"port\": 0,\n"
         "  \"created\": 0,\n  \"updated\": 0,\n  \"version\": 0,\n  \"files\": 0,\n  \"bytes\": 0,\n"
         "  \"source\": {\n    \"project\": -5,\n    \"workspace\": \"\",\n    \"path\": \"\"\n  },\n"
         "  \"share_key\": \"\",\n  \"share_port\": 0,\n  \"later\": [\n    1,\n    {}\n  ],\n  \"x\": 2.5\n}"},
        {"a source array of one number", R"({"id":"a","source":[7]})", ""},
        {"escapes", "{\"id\":\"a\",\"title\":\"tab\\there \\u00e9 \\u0001 /\"}", ""},
        {"a string source", R"({"id":"a","source":"x"})", ""},
        {"a title twice", R"({"title":"a","title":"b"})", ""},
        {"a port too large", R"({"port":65536})", ""},
        {"a negative port", R"({"port":-1})", ""},
        {"a version too large", R"({"version":4294967296})", ""},
        {"files as a fraction", R"({"files":1.0})", ""},
        {"created as a string", R"({"created":"5"})", ""},
        {"a byte-order mark", "\xEF\xBB\xBF{}", ""},
        {"text after the object", "{} x", ""},
        {"an array", "[]", ""},
        {"a source twice inside", R"({"source":{"path":"a","path":"b"}})", ""},
        {"a source of four", R"({"source":[1,"w","p",4]})", ""},
    };
    for (const Golden& g : table) {
        SCOPED_TRACE(g.name);
        auto read = parse_manifest(g.text);
        const bool readable = std::string_view(g.name) == "a source array of one number" ||
                              std::string_view(g.name) == "escapes" || !g.written.empty();
        // An ASSERT leaves the whole test, so the rows after a failing one do not run.
        ASSERT_EQ(read.has_value(), readable) << (read ? "" : read.error().message());
        if (!read) continue;
        auto text = manifest_text(*read);
        ASSERT_TRUE(text.has_value());
        if (!g.written.empty()) {
            EXPECT_EQ(*text, g.written);
        }
        EXPECT_EQ(parse_manifest(*text).value(), *read);
    }
    // The two whose texts the table leaves out.
    const Manifest seven = parse_manifest(R"({"id":"a","source":[7]})").value();
    ASSERT_TRUE(seven.source);
    // An array fills the source by position: 7 becomes the project, and the two absent places stay
    // empty.
    EXPECT_EQ(*seven.source, (Source{7, "", ""}));
    const std::string escaped =
        manifest_text(parse_manifest("{\"title\":\"tab\\there \\u00e9 \\u0001 /\"}").value()).value();
    EXPECT_NE(escaped.find("\"title\": \"tab\\there \xC3\xA9 \\u0001 /\""), std::string::npos) << escaped;
    EXPECT_FALSE(parse_manifest("{}").value().source.has_value());
    // An empty object still counts as a source, unlike an absent one.
    EXPECT_EQ(parse_manifest(R"({"source":{}})").value().source, (Source{0, "", ""}));
}

TEST(Manifest, a_source_path_that_is_not_utf8_is_not_written) {
    Manifest m;
    m.id = "a";
    // The byte FF cannot occur in UTF-8, so the path has no form as JSON text.
    m.source = Source{0, "", std::filesystem::path(std::string("/tmp/\xff"))};
    EXPECT_EQ(manifest_text(m).error().message(), "path contains invalid UTF-8 characters");
}

TEST(Names, ids_and_keys_are_drawn_from_the_alphabet) {
    const std::string a = new_artifact_id();
    const std::string b = new_artifact_id();
    EXPECT_NE(a, b);
    const std::string key = new_share_key().value();
    EXPECT_EQ(a.size(), 8u);
    EXPECT_EQ(key.size(), 26u);
    // Checks 42 characters in all: two ids of 8 and a key of 26.
    for (char c : a + b + key) EXPECT_NE(id_alphabet.find(c), std::string_view::npos) << c;
}

}  // namespace
}  // namespace artifacts
