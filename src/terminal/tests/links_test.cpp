/*
 * Checks, from a table of texts and columns, whether the word under a column is taken as a file or
 * web link, and which line number goes with it.
 */
#include <gtest/gtest.h>

#include "terminal/links.h"

namespace {

using terminal::FileLink;
using terminal::Link;
using terminal::UrlLink;

TEST(Links, what_counts_as_a_link) {
    struct Case {
        std::string text;
        std::size_t column;
        std::optional<Link> link;
    };
    const std::vector<Case> cases = {
        {"see src/lib.rs:42:7,", 9, FileLink{"src/lib.rs", 42}},
        {"C:\\work\\app.py:40", 3, FileLink{"C:\\work\\app.py", 40}},
        {"C:/work/app.py", 0, FileLink{"C:/work/app.py", std::nullopt}},
        {"(https://example.org/a?b=1).", 5, UrlLink{"https://example.org/a?b=1"}},
        {"https://example.org/x.", 3, UrlLink{"https://example.org/x"}},
        {"https://example.org/x:", 3, UrlLink{"https://example.org/x"}},
        {"HTTP://example.org", 2, std::nullopt},
        {"README.md", 2, FileLink{"README.md", std::nullopt}},
        {".gitignore", 2, std::nullopt},
        {"v1.2.3-rc", 2, std::nullopt},
        {"archive.tar.gz", 2, FileLink{"archive.tar.gz", std::nullopt}},
        {"example.com", 2, FileLink{"example.com", std::nullopt}},
        {"main.rs:", 0, FileLink{"main.rs", std::nullopt}},
        {"main.rs:-3", 0, FileLink{"main.rs", std::nullopt}},
        {"main.rs:+3", 0, FileLink{"main.rs", 3}},
        {"main.rs:99999999999", 0, FileLink{"main.rs", std::nullopt}},
        {"a b.txt", 1, std::nullopt},
        {"b.txt   ", 6, std::nullopt},
        {"C:", 0, std::nullopt},
        {":12", 1, std::nullopt},
        {"", 0, std::nullopt},
        {"\xc3\xa9t\xc3\xa9.txt:3", 1, FileLink{"\xc3\xa9t\xc3\xa9.txt", 3}},
    };
    for (const auto& c : cases) EXPECT_EQ(terminal::find_link(c.text, c.column), c.link) << c.text;
}

}  // namespace
