/*
 * Runs real git against a local repository that stands for GitHub, to check how a pull request's
 * head is cloned, copied for a review, or checked out in the user's own folder. `push_head`
 * publishes a new head upstream, and the calls under test then fetch it through an address hook
 * set by the fixture. Other tests cover the token's way to git, the removal of agent settings from
 * a copy, and the path test that tells whether a folder belongs to the review copies.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/base64.h"
#include "platform/root.h"
#include "pulls/agent_settings.h"
#include "pulls/clones.h"
#include "pulls_fixture.h"

namespace {

namespace fs = std::filesystem;
using pulls::find_agent_settings;
using pulls_test::RecordedRequest;

// Binary mode gives the bytes as they are on disk, with no line ending translated. A file that
// cannot be opened reads as an empty string.
std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

class ClonesTest : public pulls_test::PullsTest {
protected:
    // The base fixture comes first, since it makes the temp folder and the store used here. The
    // address hook has to be in place before a test prepares its first copy, or git would go to
    // the account's host.
    void SetUp() override {
        pulls_test::PullsTest::SetUp();
        // The clone comes from a local repository standing for GitHub,
        // which keeps pull request 5's head under refs/pull/5/head.
        upstream = temp.mkdir("upstream");
        // `push_head` detaches from a branch named main, so this first commit has to be on it.
        sh("git init -q && echo a > a.txt && git add -A && git commit -q -m base", upstream);
        // Three of these files are agent settings that a review copy must lose; the file under
        // `.claude/commands` is there to show that the rest of that folder stays.
        push_head("first", {{"src.txt", "one\n"},
                            {".claude/settings.json", "{}"},
                            {".mcp.json", "{}"},
                            {".vscode/mcp.json", "{}"},
                            {".claude/commands/x.md", "x"}});
        pulls::set_clone_address([this](const pulls::RepoKey&) { return "file://" + upstream.string(); });
        link = std::get<pulls::RepoLink>(pulls::account_repo(db, "127.0.0.1", "octo", "cat"));
    }
    // The hook captures this fixture, so it is cleared while the fixture is still alive; a later
    // call would otherwise reach a destroyed object.
    void TearDown() override {
        pulls::set_clone_address(nullptr);
        pulls_test::PullsTest::TearDown();
    }
    // A commit on a side branch of the stand-in, published as #5's head.
    void push_head(const std::string& message, const std::vector<std::pair<std::string, std::string>>& files,
                   bool on_previous = false) {
        // By default a head is cut from main, so a second one does not descend from the first, as
        // after a force push. With `on_previous` it is built on the current head, which is what a
        // fast-forward needs.
        sh(on_previous ? "git switch -q --detach refs/pull/5/head" : "git switch -q --detach main", upstream);
        for (const auto& [path, text] : files) write_file(upstream / path, text);
        // The ref is moved by hand because the commit is made on a detached HEAD. Switching back
        // afterwards takes the head's files out of the working tree again, so the next head does
        // not pick them up.
        sh("git add -A && git commit -q -m " + git_test::shell_quote(message) +
               " && git update-ref refs/pull/5/head HEAD && git switch -q -",
           upstream);
    }

    fs::path upstream;
    pulls::RepoLink link;
};

TEST_F(ClonesTest, the_token_reaches_git_only_as_a_header_in_the_process_environment) {
    // Git takes extra configuration from a count and numbered key and value variables, here a
    // single pair. The key carries scheme, host and port, which keeps the header from going to
    // another server. The value is Basic authentication with `x-access-token` as the user and the
    // token as the password.
    const pulls::EnvPairs env = pulls::clone_auth_env("https://ghe.example:8443", "ghp_secret");
    ASSERT_EQ(env.size(), 3u);
    EXPECT_EQ(env[0], (std::pair<std::string, std::string>{"GIT_CONFIG_COUNT", "1"}));
    EXPECT_EQ(env[1].second, "http.https://ghe.example:8443/.extraHeader");
    EXPECT_EQ(env[2].second, "Authorization: Basic " + base::base64_encode("x-access-token:ghp_secret"));

    // Git itself is asked for the setting, which shows that it understands the variables; the
    // newline is the one git prints after the value.
    auto seen = pulls::run_clone_git(repo, {"config", "--get", "http.https://ghe.example:8443/.extraHeader"}, env);
    ASSERT_TRUE(seen) << seen.error().with_causes();
    EXPECT_EQ(*seen, env[2].second + "\n");
    // No remote has this name, so the fetch fails without a server.
    auto failed = pulls::run_clone_git(repo, {"fetch", "--", "origin-that-is-not-there", "pull/5/head:x"}, env);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message().starts_with("git fetch failed: ")) << failed.error().message();
    EXPECT_EQ(failed.error().message().find("pull/5/head"), std::string::npos) << "no refspec in the message";
}

TEST_F(ClonesTest, a_review_copy_follows_the_head_without_agent_settings_or_leftovers) {
    auto copy = pulls::prepare_review_copy(link, 5);
    ASSERT_TRUE(copy) << copy.error().with_causes();
    const pulls::RepoKey key = pulls::repo_key(link);
    EXPECT_EQ(copy->path, pulls::pull_copy_dir(key, 5));
    // `rev-parse` prints the 40 digits of the commit and a newline; the cut drops the newline.
    EXPECT_EQ(copy->head, sh("git rev-parse refs/pull/5/head", upstream).substr(0, 40));
    EXPECT_EQ(copy->taken_out, (std::vector<std::string>{".claude/settings.json", ".mcp.json", ".vscode/mcp.json"}));
    EXPECT_TRUE(fs::exists(copy->path / "src.txt"));
    EXPECT_FALSE(fs::exists(copy->path / ".mcp.json"));
    EXPECT_TRUE(fs::exists(copy->path / ".claude/commands/x.md"));
    // A token put in the clone address or given through `git clone -c` would be written to this
    // file, so both the token and the header's key are looked for.
    const fs::path clone = pulls::repo_clone_dir(key);
    EXPECT_EQ(file_text(clone / ".git/config").find("ghp_token"), std::string::npos);
    EXPECT_EQ(file_text(clone / ".git/config").find("extraHeader"), std::string::npos);

    // Stands for what an agent leaves in the copy between two reviews.
    write_file(copy->path / "agent-notes.txt", "left behind");
    // This head is cut from main again, so the copy must move to a commit that does not descend
    // from the one it holds.
    push_head("second", {{"src.txt", "two\n"}});
    auto again = pulls::prepare_review_copy(link, 5);
    ASSERT_TRUE(again) << again.error().with_causes();
    EXPECT_NE(again->head, copy->head);
    EXPECT_EQ(file_text(again->path / "src.txt"), "two\n");
    EXPECT_FALSE(fs::exists(again->path / "agent-notes.txt")) << "untracked files are cleaned";
    // Two heads were prepared, hence two refs. They keep the first commit reachable in the clone
    // after the pull request has moved off it.
    EXPECT_EQ(sh("git for-each-ref refs/quillmarch/reviewed/5 | wc -l", clone), "2\n") << "one ref a reviewed head";

    // With an empty list passed, the copy of 5 is removed and its number returned.
    EXPECT_EQ(pulls::sweep_review_copies(key, {}), std::vector<std::uint64_t>{5});
    EXPECT_FALSE(fs::exists(again->path));
}

TEST_F(ClonesTest, a_failed_clone_names_the_repository_and_the_sub_command) {
    // The folder does not exist, so the clone itself fails. The outer message names the repository
    // and its first cause names the git command.
    pulls::set_clone_address([this](const pulls::RepoKey&) { return "file://" + (temp.path() / "none").string(); });
    auto copy = pulls::prepare_review_copy(link, 5);
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error().message(), "cloning octo/cat");
    EXPECT_TRUE(copy.error().causes().at(0).starts_with("git clone failed: ")) << copy.error().causes().at(0);
}

TEST_F(ClonesTest, an_enterprise_host_on_plain_http_and_a_port_is_cloned_from_there_with_the_token) {
    // The fake is no git server: it records what git asked and refuses it.
    pulls::set_clone_address(nullptr);
    // The API address is plain http with a port, and the clone address has to be derived from it.
    const github::Account plain{"plain", gh.host(), "Me", gh.api_base()};
    ASSERT_TRUE(github::save_accounts(db, {plain}));
    ASSERT_TRUE(store::save_credential("github:plain", "ghp_plain"));
    auto plain_link = std::get<pulls::RepoLink>(pulls::account_repo(db, gh.host(), "octo", "cat"));
    ASSERT_FALSE(pulls::prepare_review_copy(plain_link, 5));
    std::optional<RecordedRequest> asked;
    // Other requests may be recorded too, so those under the repository's path are picked out; the
    // last one is kept.
    for (const RecordedRequest& request : gh.requests())
        if (request.target.starts_with("/octo/cat.git/")) asked = request;
    ASSERT_TRUE(asked) << "git reached the host over http on its port";
    EXPECT_EQ(asked->header("authorization"), "Basic " + base::base64_encode("x-access-token:ghp_plain"));
}

TEST_F(ClonesTest, agent_settings_are_found_as_written_and_taken_out_without_following_links) {
    // Names match in any letter case and are reported as they are on disk. The hooks folder is
    // reported whole and not file by file, and `.cursor` counts even as a plain file, while
    // `.envrc` and an `.env` in a subfolder are left out.
    const fs::path folder = temp.mkdir("pr");
    write_file(folder / ".CLAUDE/Settings.JSON", "{}");
    write_file(folder / ".CLAUDE/hooks/pre.sh", "x");
    write_file(folder / ".env", "A=1");
    write_file(folder / ".ENV.local", "A=1");
    write_file(folder / ".envrc", "x");
    write_file(folder / "sub/.env", "x");
    write_file(folder / ".cursor", "a file where a folder could be");
    EXPECT_EQ(find_agent_settings(folder),
              (std::vector<std::string>{".CLAUDE/Settings.JSON", ".CLAUDE/hooks", ".cursor", ".ENV.local", ".env"}));

    const fs::path elsewhere = temp.mkdir("elsewhere");
    write_file(elsewhere / "settings.json", "{}");
    fs::create_directory_symlink(elsewhere, folder / ".gemini");
    fs::create_directory_symlink(elsewhere, folder / ".vscode");
    const auto found = find_agent_settings(folder);
    EXPECT_NE(std::find(found.begin(), found.end(), ".vscode"), found.end()) << "a linked folder is taken whole";
    const auto root = platform::Root::open(platform::NamedFolder::user_named(folder));
    ASSERT_TRUE(root) << root.error().with_causes();
    // The path that climbs out of the root is skipped and missing from the result. For a link, the
    // link itself is removed, so the file behind it survives.
    const auto taken = pulls::take_out_agent_settings(*root, {".gemini", ".vscode", "../elsewhere", ".CLAUDE/hooks"});
    EXPECT_EQ(taken, (std::vector<std::string>{".gemini", ".vscode", ".CLAUDE/hooks"}));
    EXPECT_TRUE(fs::exists(elsewhere / "settings.json")) << "a link's target is never touched";
    EXPECT_FALSE(fs::exists(folder / ".CLAUDE/hooks"));
}

TEST_F(ClonesTest, a_task_worktree_hides_the_tracked_agent_settings_from_git) {
    write(".mcp.json", "{}");
    write(".gemini/a.json", "{}");
    write(".gemini/b.json", "{}");
    write("code.txt", "c");
    commit_all("with settings");
    // Written after the commit, so git does not track it, which is why it stays out of the result.
    write(".codex/local.toml", "untracked");
    // The two tracked files under `.gemini` are reported once, as their folder.
    const auto taken = pulls::hide_agent_settings(*platform::Root::held(repo));
    EXPECT_EQ(taken, (std::vector<std::string>{".mcp.json", ".gemini"}));
    EXPECT_TRUE(fs::exists(repo / ".codex/local.toml")) << "untracked settings stay";
    EXPECT_EQ(sh("git status --porcelain --untracked-files=no"), "") << "the deletions do not show";
}

}  // namespace

namespace {

TEST_F(ClonesTest, a_pull_request_is_checked_out_as_its_own_branch_and_fast_forwarded) {
    write("a.txt", "a\n");
    commit_all();
    set_remote("origin", upstream.string());
    auto first = pulls::checkout_pull_job(repo, link, 5);
    ASSERT_TRUE(first) << first.error().with_causes();
    EXPECT_EQ(*first, "Checked out #5 as pr/5");
    EXPECT_EQ(sh("git branch --show-current"), "pr/5\n");
    EXPECT_EQ(read("src.txt"), "one\n");

    // The new head is built on the first, so pr/5 can move forward without a merge. Switching to
    // main first means the second call has to find and enter the existing branch.
    push_head("second", {{"src.txt", "two\n"}}, true);
    sh("git switch -q main");
    ASSERT_TRUE(pulls::checkout_pull_job(repo, link, 5));
    EXPECT_EQ(read("src.txt"), "two\n") << "the branch was fast-forwarded";

    // Upstream has no ref for 6, so the fetch fails; pr/5 is still checked out from the call
    // before.
    auto missing = pulls::checkout_pull_job(repo, link, 6);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().with_causes().find("fetch"), std::string::npos) << missing.error().with_causes();
    EXPECT_EQ(sh("git branch --show-current"), "pr/5\n") << "a failed fetch leaves the folder alone";
}

}  // namespace

namespace {

TEST_F(ClonesTest, a_folder_is_in_the_review_copies_only_by_whole_components) {
    // The sibling `github-old` shares the leading characters but not the folder, so comparing
    // paths as text would wrongly accept it. Links and `..` are resolved before the comparison:
    // `away` sits inside but leads out, while `h/../h` stays inside. A folder that does not exist
    // yet counts as outside.
    const fs::path github = pulls::github_copies_dirs().front();
    fs::create_directories(github / "h" / "o" / "n" / "repo");
    fs::create_directories(github.parent_path() / "github-old");
    fs::create_directory_symlink(temp.path(), github / "h" / "away");
    const struct {
        fs::path folder;
        bool inside;
    } cases[] = {
        {github, true},
        {github / "h" / "o" / "n" / "repo", true},
        {github / "not" / "made" / "yet", false},
        {github / "h" / ".." / "h", true},
        {github.parent_path() / "github-old", false},
        {github.parent_path(), false},
        {github / "h" / "away", false},
        {fs::path(), false},
        {temp.path(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(pulls::is_in_review_copies(c.folder), c.inside) << c.folder;
}

}  // namespace
