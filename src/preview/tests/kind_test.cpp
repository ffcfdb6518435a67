/*
 * Checks how a path alone decides the kind of preview, with no file on disk. One table covers the
 * known extensions in both letter cases, a second covers unusual names and path shapes, and a last
 * test checks the text and binary groups. Kinds are compared as PreviewKind values, which also
 * carry a table's delimiter.
 */
#include "preview/kind.h"

#include <set>

#include <gtest/gtest.h>

namespace preview {
namespace {

TEST(KindForPath, every_extension_of_the_table) {
    struct Row {
        PreviewKind kind;
        std::vector<std::string_view> extensions;
    };
    const Row rows[] = {
        {Kind::Markdown, {"md", "mkd", "mdx", "mdown", "markdown"}},
        {Kind::Mermaid, {"mmd", "mermaid"}},
        {Kind::Svg, {"svg"}},
        {Kind::Json, {"json", "jsonc", "json5", "geojson", "topojson", "webmanifest", "har"}},
        {Kind::JsonLines, {"jsonl", "ndjson"}},
        {Kind::Yaml, {"yml", "yaml"}},
        {Kind::Toml, {"toml"}},
        {PreviewKind::table(Delimiter::Comma), {"csv"}},
        {PreviewKind::table(Delimiter::Tab), {"tsv", "tab"}},
        {Kind::Html, {"htm", "html", "xhtml"}},
        {Kind::Diff, {"diff", "patch"}},
        {Kind::Log, {"log"}},
        {Kind::Notebook, {"ipynb"}},
        {Kind::Image,
         {"png", "jpg", "jpeg", "jpe", "gif", "bmp", "ico", "tif", "tiff", "webp", "pbm", "pgm", "ppm", "pnm"}},
        {Kind::Audio, {"mp3", "wav", "wave", "ogg", "oga", "opus", "m4a", "aac", "flac", "aif", "aiff", "aifc", "caf"}},
        {Kind::Video, {"mp4", "m4v", "mov", "mkv", "avi", "wmv", "mpg", "mpeg", "3gp", "webm"}},
        {Kind::Pdf, {"pdf"}},
        {Kind::Sqlite, {"db", "db3", "sl3", "s3db", "sqlite", "sqlite3"}},
        {Kind::Spreadsheet, {"xls", "xlsx", "xlsm", "xlsb", "ods"}},
        {Kind::Archive,
         {"zip", "jar", "war", "ear", "apk", "aar", "whl", "xpi", "tar", "tgz", "gz", "vsix", "nupkg", "crate"}},
        {Kind::Font, {"ttf", "otf", "ttc"}},
    };
    // Holds views into string literals, which outlive the test, so nothing needs to be copied.
    std::set<std::string_view> seen;
    for (const Row& row : rows) {
        for (const std::string_view e : row.extensions) {
            // The insertion fails if an extension stands in two rows, where it would be expected
            // to have two kinds.
            EXPECT_TRUE(seen.insert(e).second) << e;
            EXPECT_EQ(kind_for_path("dir/file." + std::string(e)), row.kind) << e;
            std::string upper = "FILE.";
            // Subtracting 32 turns an ASCII lower-case letter into its capital; digits pass
            // unchanged, so "mp3" becomes "FILE.MP3".
            for (const char c : e) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            EXPECT_EQ(kind_for_path(upper), row.kind) << upper;
        }
    }
    // The total catches an extension dropped from the rows above; adding one there means raising
    // this number.
    EXPECT_EQ(seen.size(), 96u);
}

TEST(KindForPath, names_and_paths) {
    struct Case {
        const char* path;
        PreviewKind kind;
    };
    // The last dot of the final path component decides, and something must stand before it: ".md"
    // has no extension, "a..md" does. Env files are matched on the whole name instead: ".env"
    // itself, a name starting with ".env." or one ending in ".env", so "a.env.example" is none of
    // these. Trailing slashes and a final "/." are dropped before the name is taken, while "/.."
    // yields no name to match. With a trailing backslash the extension is "md\", which matches
    // nothing.
    const Case cases[] = {
        {"README", Kind::Other},
        {"LICENSE", Kind::Other},
        {"x.webmanifest", Kind::Json},
        {"x.h", Kind::Other},
        {".csv", Kind::Other},
        {"data.CSV", PreviewKind::table(Delimiter::Comma)},
        {".env.production.local", Kind::Env},
        {"prod.env", Kind::Env},
        {".env-local", Kind::Other},
        {"report.final.pdf", Kind::Pdf},
        {"Makefile", Kind::Other},
        {"Notes.Md", Kind::Markdown},
        {"x.c", Kind::Other},
        {"file.", Kind::Other},
        {"a.verylongextn", Kind::Other},  // twelve bytes
        {".md", Kind::Other},
        {".gitignore", Kind::Other},
        {".env", Kind::Env},
        {".ENV", Kind::Env},
        {".env.local", Kind::Env},
        {"staging.env", Kind::Env},
        {"Docker.Env", Kind::Env},
        {".envrc", Kind::Other},
        {".env_local", Kind::Other},
        {"env", Kind::Other},
        {"a.env.example", Kind::Other},
        {"backup.tar.gz", Kind::Archive},
        {"backup.tar.bz2", Kind::Other},
        {"notes.v2.md", Kind::Markdown},
        {"a..md", Kind::Markdown},
        {"x.txt", Kind::Other},
        {"x.xml", Kind::Other},
        // Only "/" separates: a backslash belongs to the name.
        {"/work/site.md/index", Kind::Other},
        {"a/b.md/", Kind::Markdown},
        {"a/b.md//", Kind::Markdown},
        {"a/b.md/.", Kind::Markdown},
        {"a/b.md/..", Kind::Other},
        {"x.md/notes", Kind::Other},
        {"a\\b.md\\", Kind::Other},
        {"dir\\notes.md", Kind::Markdown},
        {"C:", Kind::Other},
        {"C:.md", Kind::Markdown},
        {"/", Kind::Other},
        {"", Kind::Other},
        {".", Kind::Other},
        {"caf\xC3\xA9.m\xC3\xA9", Kind::Other},  // a non-ASCII letter never matches
        {"bad\xFF.md", Kind::Markdown},
    };
    for (const Case& c : cases) EXPECT_EQ(kind_for_path(c.path), c.kind) << c.path;
}

TEST(KindForPath, groups_follow_the_order) {
    EXPECT_TRUE(PreviewKind(Kind::Notebook).is_text_format());
    EXPECT_FALSE(PreviewKind(Kind::Other).is_text_format());
    EXPECT_TRUE(PreviewKind(Kind::Image).is_binary_format());
    // The delimiter takes part in equality, so the comparisons in the tables above also tell csv
    // from tsv.
    EXPECT_NE(PreviewKind::table(Delimiter::Comma), PreviewKind::table(Delimiter::Tab));
}

}  // namespace
}  // namespace preview
