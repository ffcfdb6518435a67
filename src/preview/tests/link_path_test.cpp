/*
 * Checks how a link in a document becomes a file path. link_path works on text alone, resolving
 * against a base folder or returning nullopt; existing_link_path also requires the target to be on
 * disk.
 */
#include "preview/link_path.h"

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"

namespace preview {
namespace {

namespace fs = std::filesystem;

TEST(LinkPath, a_link_is_read_against_the_document_folder_or_refused) {
    const fs::path base = "/work/docs";
    struct Case {
        const char* link;
        std::optional<fs::path> path;
    };
    // The query and fragment are cut off and percent escapes decoded, with incomplete ones such as
    // "%zz" left as written and a byte that is not UTF-8 replaced by U+FFFD. Steps above the root
    // stay in the result: two of the four ".." use up docs and work, giving "/../../etc". Server
    // paths are refused in either slash style, after leading blanks and even when the slashes are
    // written as %2F, so that check has to follow trimming and decoding.
    const Case cases[] = {
        {"guide.md", "/work/docs/guide.md"},
        {"sub/a.png?raw=1#top", "/work/docs/sub/a.png"},
        {"./img/../img/a.png", "/work/docs/img/a.png"},
        {"../README.md", "/work/README.md"},
        {"../../../../etc", "/../../etc"},
        {"a%20b.md", "/work/docs/a b.md"},
        {"100%.md", "/work/docs/100%.md"},
        {"%zz%4", "/work/docs/%zz%4"},
        {"%FF.md", "/work/docs/\xEF\xBF\xBD.md"},
        {"file:///tmp/x.md", "/tmp/x.md"},
        {"/etc/hosts", "/etc/hosts"},
        // A colon in the first two bytes is a drive letter, not a scheme.
        {"c:notes.md", "/work/docs/c:notes.md"},
        {"", std::nullopt},
        {"#usage", std::nullopt},
        {"?q=1", std::nullopt},
        {"https://example.org/a.png", std::nullopt},
        {"HTTP://example.org/a.png", std::nullopt},
        {"mailto:someone@example.org", std::nullopt},
        {"ftp://example.org/a.png", std::nullopt},
        {"vscode://file/etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"data:image/png;base64,AAAA", std::nullopt},
        {"notes:draft.md", std::nullopt},
        {"//server/share/a.png", std::nullopt},
        {"\\\\server\\share\\a.png", std::nullopt},
        {"  //server/a.png", std::nullopt},
        {"\u00a0//server/a.png", std::nullopt},
        {"/\\server/a.png", std::nullopt},
        {"%2F%2Fserver/a.png", std::nullopt},
        {"file:////server/a.png", std::nullopt},
        {"file://", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(link_path(base, c.link), c.path) << c.link;
    // A bare file name has no folder, so the results stay relative and a leading ".." is kept.
    EXPECT_EQ(link_path(link_base("README.md"), "img/a.png"), fs::path("img/a.png"));
    EXPECT_EQ(link_path(link_base("README.md"), "../a.png"), fs::path("../a.png"));
}

TEST(LinkPath, only_what_is_there_is_opened) {
    qm_test::TempDir dir;
    dir.write("docs/guide.md", "# Guide\n");
    dir.write("docs/img/a b.png", "png");
    const fs::path base = dir.path() / "docs";
    EXPECT_EQ(existing_link_path(base, "guide.md#intro"), base / "guide.md");
    EXPECT_EQ(existing_link_path(base, "img/a%20b.png"), base / "img/a b.png");
    // A folder counts as an existing target too.
    EXPECT_EQ(existing_link_path(base, "img"), base / "img");
    EXPECT_EQ(existing_link_path(base, "missing.md"), std::nullopt);
    EXPECT_EQ(existing_link_path(base, "https://example.org/guide.md"), std::nullopt);
}

}  // namespace
}  // namespace preview
