/*
 * Checks the two directions between paths on disk and display paths, with one root and with
 * several. The paths are only text here: no folder is created. With several roots the first part
 * of a display path picks the root, so the expected values depend on the names make_roots gives.
 */
#include "files/display_paths.h"

#include <gtest/gtest.h>

namespace {

using files::WorkspaceRoot;

TEST(DisplayPaths, one_root_gives_paths_relative_to_it) {
    std::vector<WorkspaceRoot> roots{{.name = "w", .path = "/w"}};
    EXPECT_EQ(files::display_path(roots, "/w/src/main.rs"), "src/main.rs");
    EXPECT_EQ(files::display_path(roots, "/w"), "");
    EXPECT_EQ(files::display_path(roots, "/w//src/./a.rs"), "src/a.rs");
    EXPECT_EQ(files::display_path(roots, "/W/a.txt"), std::nullopt);
    // "/wx" begins with the letters of "/w" but is another folder, so the match has to end at a
    // component.
    EXPECT_EQ(files::display_path(roots, "/wx/a.txt"), std::nullopt);
    EXPECT_EQ(files::display_path(roots, "/w/a\\b.txt"), "a\\b.txt");  // "\" is a name byte
    // With one root no name is taken off the front, so "w" here is a folder inside the root.
    EXPECT_EQ(files::resolve_display_path(roots, "w/src"), std::filesystem::path("/w/w/src"));
}

TEST(DisplayPaths, several_roots_put_the_root_name_first_and_the_deepest_root_wins) {
    auto roots = files::make_roots({{.path = "/w"},
                                    {.path = "/w/lib"},
                                    {.path = "/a/src"},
                                    {.path = "/b/src"},
                                    {.path = "/c/src"},
                                    {.path = "/m/x", .label = "my app"}});
    ASSERT_EQ(roots.size(), 6u);
    EXPECT_EQ(roots[3].name, "src 2");
    EXPECT_EQ(roots[4].name, "src 3");
    // Both "/w" and "/w/lib" hold this file; the shallower root would have given "w/lib/a.rs".
    EXPECT_EQ(files::display_path(roots, "/w/lib/a.rs"), "lib/a.rs");
    EXPECT_EQ(files::display_path(roots, "/w/b.rs"), "w/b.rs");
    EXPECT_EQ(files::display_path(roots, "/w"), "w");
    EXPECT_EQ(files::resolve_display_path(roots, "src 2/x.rs"), std::filesystem::path("/b/src/x.rs"));
    EXPECT_EQ(files::resolve_display_path(roots, "my app/x.rs"), std::filesystem::path("/m/x/x.rs"));

    struct Row {
        const char* display;
        std::optional<std::filesystem::path> resolved;
    };
    // An empty part right after the root's name is refused, while one further in collapses, as
    // "w/a//b.rs" shows. "." is dropped but ".." is refused, even where it would stay in reach.
    const Row rows[] = {
        {"w", "/w"},
        {"nosuch/a.rs", std::nullopt},
        {"w/../a.rs", std::nullopt},
        {"w//a.rs", std::nullopt},
        {"w/./a.rs", "/w/a.rs"},
        {"w/a.rs/", "/w/a.rs"},
        {"w/a//b.rs", "/w/a/b.rs"},
        {"w/a\\b", "/w/a\\b"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(files::resolve_display_path(roots, row.display), row.resolved) << row.display;

    // Equal roots: the later one names the path.
    std::vector<WorkspaceRoot> twins{{.name = "one", .path = "/t"}, {.name = "two", .path = "/t/"}};
    EXPECT_EQ(files::display_path(twins, "/t/a"), "two/a");
}

TEST(DisplayPaths, a_display_path_resolves_back_to_its_file) {
    auto roots = files::make_roots({{.path = "/w"}, {.path = "/w/lib"}, {.path = "/x/lib"}});
    // "/w" is the edge case: its display path is the bare root name, with nothing after it.
    for (const char* path : {"/w/a/b.txt", "/w/lib/c.txt", "/x/lib/d/e", "/w"}) {
        auto display = files::display_path(roots, path);
        ASSERT_TRUE(display.has_value()) << path;
        EXPECT_EQ(files::resolve_display_path(roots, *display), std::filesystem::path(path)) << *display;
    }
}

}  // namespace
