/*
 * Runs real git through the runner and checks the outcome, which is either the output text or an
 * error with a kind and a message. The kinds tell apart a failed command, unwritten input, a run
 * past its time limit and a run ended by the quit. Runs with piped input are tested with more data
 * than a pipe holds, since writing and reading must then go on side by side. The remaining tests
 * cover the fixed command line, name checks, finding a repository and cleaning up a temporary
 * index.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "git/names.h"
#include "git/runner.h"
#include "git_fixture.h"

namespace {

using git_test::GitTest;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class Runner : public GitTest {};

TEST_F(Runner, output_comes_back_exactly_with_invalid_bytes_replaced) {
    write("a.txt", "one\r\ntwo \xff end\n");
    // Hashing with -w stores the file as a blob without a commit. The output is 40 hex digits and
    // a line break, 41 characters, so the line break has to be cut off before the id is used as an
    // argument.
    std::string id = git::git_output(repo, {"hash-object", "-w", "a.txt"}).value();
    EXPECT_EQ(id.size(), 41u);
    EXPECT_EQ(id.back(), '\n');
    auto content = git::git_output(repo, {"cat-file", "blob", id.substr(0, 40)});
    ASSERT_TRUE(content) << content.error().with_causes();
    // The carriage return survives, while the lone byte FF, invalid in UTF-8, becomes the
    // replacement character U+FFFD, encoded as EF BF BD.
    EXPECT_EQ(*content, "one\r\ntwo \xEF\xBF\xBD end\n");
}

TEST_F(Runner, failures_name_the_arguments_and_the_trimmed_error) {
    auto failed = git::git_output(repo, {"rev-parse", "--verify", "no such thing"});
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is(git::GitErrorKind::Failed));
    EXPECT_EQ(failed.error().message(), "git rev-parse --verify no such thing failed: fatal: Needed a single revision");
    // The fixed -c options go to git ahead of these arguments but are left out of the message.
    EXPECT_THAT(failed.error().message(), Not(HasSubstr("core.fsmonitor")));

    // Exit code 1 with output on standard output is a failure too.
    write("a", "1\n");
    write("b", "2\n");
    auto differs = git::git_output(repo, {"diff", "--no-index", "--no-ext-diff", "--exit-code", "a", "b"});
    ASSERT_FALSE(differs);
    // The message ends after "failed: " because git wrote nothing to standard error. The diff on
    // standard output is not quoted in its place.
    EXPECT_EQ(differs.error().message(), "git diff --no-index --no-ext-diff --exit-code a b failed: ");

    auto commit = git::git_output_with_input(repo, {"commit", "--file=-"}, "message\n");
    ASSERT_FALSE(commit);
    // Nothing is staged, so git refuses the commit. For a run with input the message names the
    // subcommand alone, without --file=-.
    EXPECT_THAT(commit.error().message(), StartsWith("git commit failed: "));
}

TEST_F(Runner, large_input_and_large_output_do_not_block_each_other) {
    write(".gitignore", "*\n");
    std::string input;
    // Each path takes 25 bytes with its closing NUL, so about 125,830 of them make up 3 MiB, far
    // more than a pipe holds. If the whole input were written before any output was read, git
    // would block on its full output pipe and the writer on its full input pipe.
    for (int i = 0; input.size() < (3u << 20); ++i) input += fmt::format("folder/file-{:08}.txt", i) + '\0';
    auto out = git::git_output_with_input(repo, {"check-ignore", "--no-index", "-z", "--stdin"}, input);
    ASSERT_TRUE(out) << out.error().with_causes();
    // The "*" rule ignores every path, and -z separates entries by NUL in both directions, so the
    // output repeats the input byte for byte. Comparing inside EXPECT_TRUE keeps a mismatch from
    // printing megabytes.
    EXPECT_TRUE(*out == input);
}

TEST_F(Runner, unread_input_is_a_writing_failure_only_when_git_succeeds) {
    // rev-parse exits without reading its input, and 8 MiB cannot fit into the pipe, so the write
    // is bound to break off.
    std::string input(8 << 20, 'x');
    auto succeeded = git::git_output_with_input(repo, {"rev-parse", "--git-dir"}, input);
    ASSERT_FALSE(succeeded);
    EXPECT_EQ(succeeded.error().message(), "writing to git");
    EXPECT_TRUE(succeeded.error().is(git::GitErrorKind::Writing));

    auto failed = git::git_output_with_input(repo, {"rev-parse", "--verify", "nope"}, input);
    ASSERT_FALSE(failed);
    // The write breaks off here too, but git's own failure takes precedence because it says more
    // about what went wrong.
    EXPECT_EQ(failed.error().message(), "git rev-parse failed: fatal: Needed a single revision");
}

// Git opens a FIFO at ".gitignore" itself and waits in that open for good:
// the run is killed at its limit and says so, and a run with input too. At
// the quit, a git being waited on is ended and none starts after.
TEST_F(Runner, a_git_that_never_ends_is_killed_at_its_limit_and_at_the_quit) {
    write("a.txt", "1\n");
    ASSERT_EQ(::mkfifo((repo / ".gitignore").c_str(), 0644), 0);
    auto status = git::git_output(repo, {"status", "--porcelain"}, std::chrono::seconds(1));
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().is(git::GitErrorKind::TimedOut));
    EXPECT_THAT(status.error().message(),
                StartsWith("git status --porcelain did not finish within 1 s, so it was stopped"));
    auto child = git::start_git(repo, {"status", "--porcelain"});
    ASSERT_TRUE(child) << child.error().with_causes();
    // Starting and finishing are separate steps here, and the limit belongs to the finishing one.
    // The name passed in is what the message shows, so --porcelain does not appear in it.
    auto timed = git::finish_git(repo, "status", *child, {}, std::chrono::seconds(1));
    ASSERT_FALSE(timed);
    EXPECT_THAT(timed.error().message(), StartsWith("git status did not finish within 1 s"));

    // In a process of its own, as the quit is for good. Whichever comes
    // first, the quit or the start, the run ends with the quit's sentence.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the test binary afresh for the child, which suits a block that
    // starts a thread. The child exits with 0 only if the held run and the one begun after the
    // quit both report Quitting.
    EXPECT_EXIT(
        {
            std::thread quit([] { git::end_running_git(); });
            auto held = git::git_output(repo, {"status", "--porcelain"});
            quit.join();
            const bool ended = !held && held.error().is(git::GitErrorKind::Quitting);
            auto after = git::git_output(repo, {"--version"});
            std::exit(ended && !after && after.error().is(git::GitErrorKind::Quitting) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Runner, a_missing_git_or_folder_cannot_start) {
    auto missing_folder = git::git_output(repo / "absent", {"status"});
    ASSERT_FALSE(missing_folder);
    // A missing folder and a missing program give the same sentence, so the causes are what can
    // tell them apart.
    EXPECT_EQ(missing_folder.error().message(), "running git (is it installed?)");
    EXPECT_FALSE(missing_folder.error().causes().empty());

    // The value is copied into a string because the pointer from getenv may go stale once setenv
    // changes the variable. PATH is restored before the assertions, so a failure does not leave
    // later tests without git.
    std::string saved = std::getenv("PATH");
    ::setenv("PATH", temp.mkdir("empty").c_str(), 1);
    auto no_git = git::git_output(repo, {"status"});
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_FALSE(no_git);
    EXPECT_EQ(no_git.error().message(), "running git (is it installed?)");
}

TEST_F(Runner, the_base_command_carries_the_fixed_options_and_quiet_environment) {
    auto command = git::git_command(repo);
    EXPECT_EQ(command.program, "git");
    const auto& settings = git::fixed_settings();
    // Each setting takes two arguments, "-c" and "key=value", so setting i sits at 2i and 2i + 1.
    // This must be an ASSERT, as the loop below indexes by that rule.
    ASSERT_EQ(command.arguments.size(), 2 * settings.size());
    for (std::size_t i = 0; i < settings.size(); ++i) {
        EXPECT_EQ(command.arguments[2 * i], "-c");
        EXPECT_EQ(command.arguments[2 * i + 1], settings[i]);
    }
    EXPECT_EQ(command.arguments[1], "core.fsmonitor=false");
    EXPECT_EQ(command.working_dir, repo);
    // With prompts off, git fails instead of waiting for credentials at a terminal. With optional
    // locks off, a command such as status does not take the index lock just to refresh it.
    EXPECT_EQ(command.environment.at("GIT_TERMINAL_PROMPT"), "0");
    EXPECT_EQ(command.environment.at("GIT_OPTIONAL_LOCKS"), "0");
    EXPECT_EQ(command.environment.at("HOME"), home.string());
}

TEST(Names, check_name_refuses_options_and_control_characters) {
    struct Case {
        std::string value;
        bool accepted;
    };
    // The two-byte cases mark the edge of the second control range: U+0085 and U+009F are refused,
    // while U+00A0, the next character after the range, is accepted. Spaces and double dots pass
    // this check.
    const Case cases[] = {
        {"", false},         {"-", false},        {"--force", false},   {"a\tb", false},
        {"a\nb", false},     {"x\x7f", false},    {"x\xc2\x85", false}, {"x\xc2\x9f", false},
        {"x\xc2\xa0", true}, {"feature/x", true}, {"a b..c", true},     {"ünï", true},
    };
    for (const auto& c : cases) {
        auto checked = git::check_name("branch", c.value);
        EXPECT_EQ(checked.has_value(), c.accepted) << c.value;
        if (!checked) {
            EXPECT_EQ(checked.error().message(), "not a valid branch name: `" + c.value + "`");
        }
    }
}

TEST_F(Runner, in_repository_walks_up_to_a_git_entry) {
    EXPECT_TRUE(git::in_repository(temp.mkdir("repo/a/b/c")));
    write("a/file.txt", "x");
    EXPECT_TRUE(git::in_repository(repo / "a/file.txt"));
    EXPECT_FALSE(git::in_repository(home));
    // A linked worktree has a .git file instead of a folder, and that counts as well. The "deep"
    // folder is not created, so the walk up also works from a path that does not exist.
    write_file(temp.path() / "linked/.git", "gitdir: /somewhere\n");
    EXPECT_TRUE(git::in_repository(temp.path() / "linked/deep"));
    // Surrounding blanks and the line break are trimmed, and an absolute path is returned as it
    // is, not placed under the repository.
    EXPECT_EQ(git::local_path(repo, "  /x/y \n"), std::filesystem::path("/x/y"));
}

TEST_F(Runner, a_temporary_index_guard_removes_its_files) {
    auto index = repo / ".git/quillmarch-checkpoint-1-2.index";
    write_file(index, "i");
    // Git writes an index through a ".lock" file beside it, so a stopped run can leave both
    // behind. The guard removes both when its scope ends, and the second guard below shows that
    // files already gone are no problem.
    write_file(repo / ".git/quillmarch-checkpoint-1-2.index.lock", "l");
    { git::TempIndexFile guard(index); }
    EXPECT_FALSE(std::filesystem::exists(index));
    EXPECT_FALSE(std::filesystem::exists(repo / ".git/quillmarch-checkpoint-1-2.index.lock"));
    { git::TempIndexFile already_gone(index); }
}

}  // namespace
