/*
 * Covers the way from a text selection to a web link: byte offsets become line numbers counted
 * from 1, the path is escaped, and the host decides the form of the line anchor. The repository
 * test joins these steps on a real git repository built through the shell, so it needs git
 * installed.
 */
#include "code_intel/line_link.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "test_support/temp_dir.h"

namespace {

using code_intel::SelectedLines;

TEST(LineLink, selections_name_their_lines_and_links_follow_the_host) {
    std::string text = "one\ntwo\nthree\n";
    EXPECT_EQ(code_intel::selected_lines(text, 4, 7), (SelectedLines{2, 2}));
    EXPECT_EQ(code_intel::selected_lines(text, 0, 8), (SelectedLines{1, 2}));  // ends at the start of line 3
    EXPECT_EQ(code_intel::selected_lines(text, 2, 12), (SelectedLines{1, 3}));
    // Offsets 1 to 5 cover only spaces and the newline, so there are no lines to name.
    EXPECT_FALSE(code_intel::selected_lines("a  \n  b", 1, 5));
    EXPECT_EQ(code_intel::url_path_escape("a b#c%d?e\xC3\xA9"), "a%20b%23c%25d%3Fe\xC3\xA9");
    EXPECT_EQ(code_intel::line_anchor("github.com", {3, 3}), "L3");
    EXPECT_EQ(code_intel::line_anchor("github.com", {3, 5}), "L3-L5");
    EXPECT_EQ(code_intel::line_anchor("gitlab.example.org", {3, 5}), "L3-5");
}

TEST(LineLink, a_repository_with_a_remote_gives_the_link_at_head) {
    qm_test::TempDir repo;
    repo.write("sub/a b.py", "x\n");
    // The steps are joined with &&, so exit status 0 means that they all worked. Passing the user
    // name and email lets the commit succeed without a git configuration.
    std::string script = "cd '" + repo.path().string() +
                         "' && git init -q && git -c user.name=t -c user.email=t@e add . && "
                         "git -c user.name=t -c user.email=t@e commit -qm m && "
                         "git remote add origin git@gitlab.com:group/sub/proj.git";
    ASSERT_EQ(std::system(script.c_str()), 0);
    auto link = code_intel::line_link(repo.path() / "sub", "a b.py", {2, 4});
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->starts_with("https://gitlab.com/group/sub/proj/-/blob/")) << *link;
    // The file was given relative to sub, yet the link needs its path from the top of the
    // repository.
    EXPECT_TRUE(link->ends_with("/sub/a%20b.py#L2-4")) << *link;
    qm_test::TempDir plain;
    EXPECT_FALSE(code_intel::line_link(plain.path(), "a.py", {1, 1}));

    // A remote on plain http and a port of its own: the web pages are there.
    ASSERT_EQ(
        std::system(("git -C '" + repo.path().string() + "' remote set-url origin HTTP://ghe.example:8080/octo/cat.git")
                        .c_str()),
        0);
    link = code_intel::line_link(repo.path(), "sub/a b.py", {2, 2});
    ASSERT_TRUE(link);
    // The scheme comes out in lower case, the port stays and the .git ending is dropped.
    EXPECT_TRUE(link->starts_with("http://ghe.example:8080/octo/cat/blob/")) << *link;
}

}  // namespace
