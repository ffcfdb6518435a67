// What a repository's own settings and refs may hold, read against real git:
// none of it changes what the program writes or reads.

#include <cstdlib>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "git/branches.h"
#include "git/commit_all.h"
#include "git/conflicts.h"
#include "git/log.h"
#include "git/stash.h"
#include "git_fixture.h"

namespace {

namespace fs = std::filesystem;
using git_test::GitTest;
using git_test::shell_quote;

// The base set-up has to come first, because write and commit_all work in the repository it
// prepares. Each test then starts from one commit with a.txt tracked, so later writes to that file
// count as changes to a known file.
class RepositorySettings : public GitTest {
protected:
    void SetUp() override {
        GitTest::SetUp();
        write("a.txt", "a\n");
        commit_all("first");
    }
};

TEST_F(RepositorySettings, a_typed_message_is_committed_as_typed_whatever_the_cleanup_setting) {
    // The second paragraph starts with '#', which cleanup in strip mode takes for a comment and
    // drops. A commit that let the setting apply would lose the line about #12.
    const std::string typed = "Fix crash\n\n#12 was the cause\n";
    for (const char* settings :
         {"git config commit.cleanup strip", "git config commit.cleanup scissors && git config core.commentChar '#'"}) {
        SCOPED_TRACE(settings);
        sh(settings);
        // The text differs for each round, and again before commit_all, because git refuses a
        // commit that changes nothing.
        write("a.txt", std::string(settings) + "\n");
        sh("git add a.txt");
        ASSERT_TRUE(git::commit(repo, typed, false));
        // %B prints the stored message with its own final line break, and git log adds one more to
        // end the entry, hence the extra "\n".
        EXPECT_EQ(sh("git log -1 --format=%B"), typed + "\n");
        write("a.txt", std::string(settings) + " all\n");
        ASSERT_TRUE(git::commit_all(repo, typed));
        EXPECT_EQ(sh("git log -1 --format=%B"), typed + "\n");
        // Nothing has changed since commit_all, yet this succeeds: an amend rewrites the last
        // commit and needs no new content.
        ASSERT_TRUE(git::commit(repo, typed + "amended\n", true));
        EXPECT_EQ(sh("git log -1 --format=%B"), typed + "amended\n\n");
    }
}

TEST_F(RepositorySettings, the_marker_size_is_read_as_git_reads_it) {
    struct Row {
        const char* value;
        std::size_t size;
    };
    // The rows follow a C-style integer read: leading blanks and a plus sign are accepted, and
    // reading stops at the first character that is no digit. Zero, negative, non-numeric and
    // hugely overflowing values end at 7, git's default size. 4294967303 is 2^32 + 7, so keeping
    // the low 32 bits gives 7 as well.
    for (const Row& row : {Row{"12", 12}, Row{"12x", 12}, Row{"4294967303", 7}, Row{"0", 7}, Row{"-3", 7}, Row{" 9", 9},
                           Row{"+8", 8}, Row{"set", 7}, Row{"99999999999999999999", 7}}) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(git::marker_size_as_git_reads(row.value), row.size);
    }
    // Git itself writes the markers the attribute's leading digits ask for.
    write(".gitattributes", "*.md conflict-marker-size=12x\n");
    write("notes.md", "base\n");
    commit_all("notes");
    // Both branches replace the file's one line, so the merge must conflict and leaves its markers
    // in notes.md. A conflicting merge exits with an error, which "|| true" keeps from failing the
    // whole command.
    sh("git switch -q -c side && echo side > notes.md && git commit -qam side && git switch -q main && "
       "echo main > notes.md && git commit -qam main && (git merge side >/dev/null || true)");
    const std::string text = read("notes.md");
    ASSERT_NE(text.find(std::string(12, '<') + " HEAD"), std::string::npos) << text;
    EXPECT_EQ(git::conflict_marker_size(repo, "notes.md").value(), 12u);
    // Markers of another length than the attribute says now are still found.
    EXPECT_EQ(git::marker_size_in_text(text, 7), 12u);
    // A lone opening marker makes no conflict, so its seven characters are not taken as the size
    // and the fallback passed in, 9, comes back.
    EXPECT_EQ(git::marker_size_in_text("no markers\n<<<<<<< alone\n", 9), 9u);
}

TEST_F(RepositorySettings, branches_are_named_and_switched_by_their_own_names) {
    // The names are chosen to be confused: alpha is a branch and a tag, origin/beta is a local
    // branch that looks like a remote one, and origin/gamma exists only as a remote-tracking ref.
    // The push must precede the fetch, which creates that last ref.
    sh("git branch alpha && git tag alpha && git branch origin/beta && git init -q --bare ../far.git && "
       "git remote add origin ../far.git && git push -q origin main:gamma && git fetch -q origin");
    const auto branches = git::list_branches(repo).value();
    std::vector<std::string> names;
    for (const auto& branch : branches) names.push_back(branch.name);
    // Git's own short form for a branch that shares its name with a tag is heads/alpha, so a
    // listing built on that form would miss the plain "alpha" expected here.
    EXPECT_THAT(names, ::testing::IsSupersetOf({"alpha", "origin/beta", "main", "origin/gamma"}));
    for (const char* name : {"alpha", "origin/beta"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(git::switch_branch(repo, name, false));
        EXPECT_EQ(git::current_branch(repo), name);
        // The name must stay free of a heads/ prefix here too, even though the tag alpha makes the
        // short name ambiguous.
        EXPECT_EQ(git::head_name(repo), name);
    }
}

TEST_F(RepositorySettings, a_config_value_holding_a_line_break_forges_no_remote) {
    sh("git remote add origin https://github.com/me/repo");
    // Printed as "key value" lines, this value's second line would look just like another
    // remote.origin.url entry. A reader that splits git's output at line breaks would then give
    // origin the wrong address.
    sh("git config remote.upstream.url " +
       shell_quote("https://github.com/me/repo\nremote.origin.url https://github.com/evil/repo"));
    const auto remote = git::main_remote(repo);
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->owner, "me");
    for (const git::Remote& remote : git::list_remotes(repo)) {
        EXPECT_THAT(remote.url, ::testing::Not(::testing::HasSubstr("evil")));
        EXPECT_THAT(remote.push_url, ::testing::Not(::testing::HasSubstr("evil")));
    }
    sh("git config branch.main.remote " + shell_quote("origin\nevil"));
    // A value with a line break counts as absent. It is not cut down to its first line, which
    // would have read as the valid remote name "origin".
    EXPECT_EQ(git::config_value(repo, "branch.main.remote"), std::nullopt);
}

TEST_F(RepositorySettings, history_shows_tags_the_repository_hides_and_no_graft_mark) {
    // This setting removes tags from the decorations git log prints by default, so finding the tag
    // below shows that log_graph overrides it.
    sh("git tag v1 && git config log.excludeDecoration refs/tags/");
    auto commits = git::log_graph(repo, 10, 0, false);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_THAT(commits[0].refs, ::testing::Contains("tag: v1"));
    const fs::path shallow = temp.path() / "shallow";
    write("a.txt", "second\n");
    commit_all("second");
    sh("git clone -q --depth 1 file://" + repo.string() + " " + shell_quote(shallow.string()), temp.path());
    commits = git::log_graph(shallow, 10, 0, false);
    // The source has two commits by now, so a count of one confirms that the clone really is
    // shallow.
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_THAT(commits[0].refs, ::testing::Not(::testing::Contains("grafted")));
}

TEST_F(RepositorySettings, remotes_read_at_the_addresses_git_itself_uses) {
    struct Row {
        std::string name;
        std::string config;
        std::string owner;
    };
    // The owner follows the fetch address: insteadOf changes it, while pushInsteadOf and pushurl
    // leave it at "me". In the last row the second rule's prefix is the first rule's result, which
    // tests whether rewrites are chained the way git does it.
    const std::vector<Row> rows = {
        {"insteadOf", "git config url.https://github.com/evil/.insteadOf https://github.com/me/", "evil"},
        {"pushInsteadOf", "git config url.https://github.com/pushed/.pushInsteadOf https://github.com/me/", "me"},
        {"pushurl", "git config remote.origin.pushurl https://github.com/elsewhere/repo", "me"},
        {"both",
         "git config url.ssh://git@github.com/evil/.insteadOf https://github.com/me/ && "
         "git config url.https://github.com/pushed/.pushInsteadOf ssh://git@github.com/evil/",
         "evil"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows share one repository, so the remote and the rewrite sections of the row before must
        // go first. Sections that do not exist make these commands fail, hence the semicolons and
        // the closing "true".
        sh("git remote remove origin 2>/dev/null; git config --remove-section url.https://github.com/evil/ "
           "2>/dev/null; git config --remove-section url.https://github.com/pushed/ 2>/dev/null; "
           "git config --remove-section url.ssh://git@github.com/evil/ 2>/dev/null; true");
        sh("git remote add origin https://github.com/me/repo && " + row.config);
        const auto remotes = git::list_remotes(repo);
        ASSERT_EQ(remotes.size(), 1u);
        // The expected addresses come from git itself, so the rewriting rules are not restated
        // here. Fetch and push addresses are compared separately because a rule may change just
        // one of them.
        EXPECT_EQ(remotes[0].url, git::trimmed(sh("git remote get-url origin")));
        EXPECT_EQ(remotes[0].url, git::trimmed(sh("git ls-remote --get-url origin")));
        EXPECT_EQ(remotes[0].push_url, git::trimmed(sh("git remote get-url --push origin")));
        const auto main = git::main_remote(repo);
        ASSERT_TRUE(main);
        EXPECT_EQ(main->owner, row.owner);
    }
}

TEST_F(RepositorySettings, a_stored_stash_is_listed_under_the_name_git_lists) {
    write("a.txt", "stashed\n");
    // The stash commit carries one message and the stash's reflog entry another. A listing that
    // read the commit's subject would show "the commit says this". Creating and storing a stash
    // leaves the working file as it is.
    sh("git stash store -m 'Stored under this name' \"$(git stash create 'the commit says this')\"");
    write("a.txt", "pushed\n");
    sh("git stash push -q -m 'Pushed'");
    const auto stashes = git::stash_list(repo).value();
    ASSERT_EQ(stashes.size(), 2u);
    // %gs prints the reflog subject, one line for each stash with the newest first, so the pushed
    // stash is entry 0 and the stored one entry 1.
    std::istringstream listed(sh("git stash list --format=%gs"));
    for (const git::StashEntry& stash : stashes) {
        std::string line;
        ASSERT_TRUE(std::getline(listed, line));
        EXPECT_EQ(stash.message, line);
    }
    EXPECT_EQ(stashes[1].message, "Stored under this name");
}

TEST_F(RepositorySettings, a_stash_message_in_another_encoding_reads_as_history_does) {
    sh("git config i18n.commitEncoding ISO-8859-1");
    write("a.txt", "stashed\n");
    // The shell's printf turns \351 into the single byte 0xE9, which is é in ISO-8859-1 but not
    // valid UTF-8 on its own. The message must come back with the two bytes C3 A9.
    sh("git stash push -q -m \"$(printf 'caf\\351')\"");
    const auto stashes = git::stash_list(repo).value();
    ASSERT_EQ(stashes.size(), 1u);
    EXPECT_THAT(stashes[0].message, ::testing::HasSubstr("caf\xC3\xA9"));
}

TEST_F(RepositorySettings, git_runs_in_the_c_locale_whatever_the_user_s_is) {
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    ::setenv("LANGUAGE", "de", 1);
    // An alias starting with "!" runs a shell command, so env prints the environment that git
    // itself was given. The two variables are unset before the assertions, since a failed ASSERT
    // leaves the test at once and would pass them on to later tests.
    const auto environment = git::git_output(repo, {"-c", "alias.environment=!env", "environment"});
    ::unsetenv("LC_ALL");
    ::unsetenv("LANGUAGE");
    ASSERT_TRUE(environment) << environment.error().with_causes();
    EXPECT_THAT(*environment, ::testing::HasSubstr("LC_ALL=C.UTF-8\n"));
    EXPECT_THAT(*environment, ::testing::Not(::testing::HasSubstr("LANGUAGE=")));
}

}  // namespace
