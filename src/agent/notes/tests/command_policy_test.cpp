#include <gtest/gtest.h>

#include <array>

#include "agent/connection/tests/temp_folder.h"
#include "agent/notes/command_policy.h"

namespace {

namespace fs = std::filesystem;
using agent::ToolKind;
using base::Json;

// A workspace folder with a file, a subfolder, a link that leads out of it
// and a link that points at nothing outside it.
class CommandPolicy : public ::testing::Test {
protected:
    agent::test_support::TempFolder outside;
    agent::test_support::TempFolder workspace;

    void SetUp() override {
        workspace.write("a.txt", "a");
        workspace.write("sub/b.txt", "b");
        outside.write("secret.txt", "s");
        fs::create_directory_symlink(outside.path(), workspace.path() / "link_out");
        fs::create_symlink(outside.path() / "not-yet.txt", workspace.path() / "dangling");
    }

    bool run(std::string_view command) const {
        return agent::judge_tool_command(ToolKind::Execute, Json{{"command", command}}, workspace.path());
    }
};

TEST_F(CommandPolicy, CommandTable) {
    struct Case {
        std::string_view command;
        bool allowed;
    };
    const Case cases[] = {
        {"git status", true},
        {"git --no-pager log --oneline -n 5", true},
        {"git -C . log", true},
        {"git push", false},
        {"git -c x=y log", false},
        {"git log --output=f", false},
        {"git log --ext-diff", false},
        {"git log --ext", false},
        {"git -C sub log", false},
        {"git -C", false},
        {"git", false},
        {"git --no-pager", false},
        {"rg foo sub", true},
        {"rg --pre cat foo", false},
        {"rg --pretty foo", false},
        {"rg -uL foo", false},
        {"cat a.txt | wc -l && ls", true},
        {"ls;", false},
        {"ls |", false},
        {"ls || true", false},
        {"ls &", false},
        {"ls > out", false},
        {"ls < in", false},
        {"echo $HOME", false},
        {"ls `pwd`", false},
        {"ls\nrm -rf x", false},
        {"ls *.txt", false},
        {"ls '*.txt'", true},
        {"ls \\*.txt", true},
        {"ls {a,b}", false},
        {"ls {a..c}", false},
        {"ls {a}", true},
        {"ls (a)", false},
        {"ls #comment", false},
        {"ls a#b", true},
        {"ls \"a b\" 'c d'", true},
        {"ls \"unterminated", false},
        {"ls 'unterminated", false},
        {"ls trailing\\", false},
        {"ls x=~", false},
        {"ls ~", false},
        {"cat ../secret", false},
        {"cat sub/../a.txt", true},
        {"cat ~/x", false},
        {"cat /etc/hosts", false},
        {"cat link_out/secret.txt", false},
        {"cat dangling", false},
        {"wc --files0-from=/etc/passwd", false},
        {"head -n 5 a.txt", true},
        {"cd . && ls", true},
        {"cd sub && ls", false},
        {"cd", false},
        {"/usr/bin/git status", true},
        {"./git status", false},
        {"/tmp/git status", false},
        {"echo hi", false},
        {"LS", false},
        {"find . -name x", true},
        {"find . -delete", false},
        {"find . -fprint0 out", false},
        {"find -L .", false},
        {"tail -f a.txt", false},
        {"tail -n 3 a.txt", true},
        {"tree -L 2", true},
        {"tree -o out", false},
        {"grep -R foo", false},
        {"grep -r foo .", true},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.command), c.allowed) << c.command;
}

TEST_F(CommandPolicy, ProgramFileInTheFolderShadowsTheSystemOne) {
    EXPECT_TRUE(run("git status"));
    for (std::string_view ext : {".exe", ".bat", ".cmd", ".com"}) {
        fs::path file = workspace.write(fmt::format("git{}", ext));
        EXPECT_FALSE(run("git status")) << ext;
        EXPECT_TRUE(run("/usr/bin/git status")) << ext;
        fs::remove(file);
    }
}

TEST_F(CommandPolicy, ExecuteReadsWorkingFoldersAndCommandForms) {
    const fs::path& w = workspace.path();
    const auto judge = [&](Json input) { return agent::judge_tool_command(ToolKind::Execute, input, w); };
    EXPECT_TRUE(judge({{"command", "ls"}, {"cwd", w.string()}}));
    EXPECT_TRUE(judge({{"command", "ls"}, {"cwd", ""}}));
    EXPECT_TRUE(judge({{"command", "ls"}, {"workdir", "sub/.."}}));
    EXPECT_FALSE(judge({{"command", "ls"}, {"cwd", "sub"}}));
    EXPECT_FALSE(judge({{"command", "ls"}, {"Cwd", "link_out/.."}}));
    EXPECT_TRUE(judge({{"command", Json::array({"git", 3, "status"})}}));
    EXPECT_TRUE(judge({{"cmd", 5}, {"CommandLine", "ls"}}));
    EXPECT_FALSE(judge({{"commandline", "rm x"}, {"CommandLine", "ls"}}));
    EXPECT_FALSE(judge({{"script", "ls"}}));
    EXPECT_FALSE(agent::judge_tool_command(ToolKind::Execute, std::nullopt, w));
}

// An agent may run a command given as a list of words without a shell, so
// the words must not be able to merge or change once joined into one line:
// a quote or a backslash in one word could hide the next from the checks.
TEST_F(CommandPolicy, CommandWordsCannotHideEachOther) {
    const fs::path& w = workspace.path();
    const auto judge = [&](Json words) {
        return agent::judge_tool_command(ToolKind::Execute, Json{{"command", std::move(words)}}, w);
    };
    EXPECT_TRUE(judge(Json::array({"cat", "a.txt", "sub/b.txt"})));
    EXPECT_TRUE(judge(Json::array({"grep", "-n", "foo bar", "a.txt"})));
    EXPECT_FALSE(judge(Json::array({"cat", "'", "/etc/passwd", "'"})));
    EXPECT_FALSE(judge(Json::array({"cat", "\"", "/etc/passwd", "\""})));
    EXPECT_FALSE(judge(Json::array({"cat", "\\", "/etc/passwd"})));
    EXPECT_FALSE(judge(Json::array({"cat", "x\\", "/etc/passwd"})));
}

TEST_F(CommandPolicy, ReadAndSearchStayInTheFolder) {
    const fs::path& w = workspace.path();
    const auto judge = [&](ToolKind kind, std::optional<Json> input) {
        return agent::judge_tool_command(kind, input, w);
    };
    EXPECT_TRUE(judge(ToolKind::Read, Json{{"path", "a.txt"}}));
    EXPECT_TRUE(judge(ToolKind::Read, Json{{"paths", Json::array({"a.txt", (w / "sub").string()})}}));
    EXPECT_FALSE(judge(ToolKind::Read, Json::object()));
    EXPECT_FALSE(judge(ToolKind::Read, std::nullopt));
    EXPECT_FALSE(judge(ToolKind::Read, Json{{"path", "../x"}}));
    EXPECT_FALSE(judge(ToolKind::Read, Json{{"file_path", "link_out/secret.txt"}}));

    EXPECT_TRUE(judge(ToolKind::Search, std::nullopt));
    EXPECT_TRUE(judge(ToolKind::Search, Json::object()));
    EXPECT_TRUE(judge(ToolKind::Think, Json{{"path", "sub"}, {"glob", "*.rs"}}));
    EXPECT_TRUE(judge(ToolKind::Search, Json{{"pattern", "../x"}}));
    EXPECT_FALSE(judge(ToolKind::Search, Json{{"pattern", "/etc/*"}}));
    EXPECT_FALSE(judge(ToolKind::Search, Json{{"include", "~/x"}}));
    EXPECT_FALSE(judge(ToolKind::Search, Json{{"dir_path", "/etc"}}));

    for (ToolKind kind :
         {ToolKind::Edit, ToolKind::Delete, ToolKind::Move, ToolKind::Fetch, ToolKind::Other, agent::unknown_tool_kind})
        EXPECT_FALSE(judge(kind, Json{{"path", "a.txt"}}));
}

TEST_F(CommandPolicy, FileWorkInsideAnOwnFolder) {
    const fs::path& w = workspace.path();
    const auto within = [&](ToolKind kind, Json input, fs::path base) {
        return agent::paths_within_folder(kind, input, w, base);
    };
    EXPECT_TRUE(within(ToolKind::Edit, {{"path", "sub/new.txt"}}, w));
    EXPECT_TRUE(within(ToolKind::Edit, {{"path", "x.txt"}}, w / "sub"));
    EXPECT_FALSE(within(ToolKind::Move, {{"path", "a.txt"}, {"destination", "../a.txt"}}, w));
    EXPECT_FALSE(within(ToolKind::Delete, {{"path", "link_out/secret.txt"}}, w));
    EXPECT_FALSE(within(ToolKind::Edit, {{"path", "dangling"}}, w));
    EXPECT_FALSE(within(ToolKind::Edit, Json::object(), w));
    EXPECT_FALSE(within(ToolKind::Execute, {{"path", "a.txt"}}, w));

    // A folder given through a link also admits paths written under its real place.
    fs::path alias = outside.path() / "alias";
    fs::create_directory_symlink(w, alias);
    EXPECT_TRUE(agent::paths_within_folder(ToolKind::Edit, Json{{"path", (w / "a.txt").string()}}, alias, alias));
    EXPECT_TRUE(agent::paths_within_folder(ToolKind::Edit, Json{{"path", "a.txt"}}, alias, alias));
}

// The system follows a link before it climbs out of it with "..", so
// "link/../x" names a file beside the link's target, not one in the folder.
TEST_F(CommandPolicy, LinksAreFollowedBeforeClimbing) {
    const fs::path& w = workspace.path();
    outside.write("inner/c.txt", "c");
    fs::create_directory_symlink(outside.path() / "inner", w / "link_in");

    EXPECT_FALSE(run("cat link_in/../secret.txt"));
    EXPECT_FALSE(run("git -C link_in/.. log"));
    EXPECT_FALSE(agent::judge_tool_command(ToolKind::Read, Json{{"path", "link_in/../secret.txt"}}, w));
    EXPECT_FALSE(agent::paths_within_folder(ToolKind::Edit, Json{{"path", "link_in/../new.txt"}}, w, w));
    EXPECT_FALSE(agent::path_within_folder(w, w / "sub", "../link_in/../secret.txt"));

    // Climbing through real folders, or through ones that do not exist yet, stays lexical.
    EXPECT_TRUE(run("cat sub/../a.txt"));
    EXPECT_TRUE(agent::path_within_folder(w, w, "missing/../a.txt"));
    EXPECT_TRUE(agent::path_within_folder(w, w, "sub/../sub/new/../b.txt"));

    // A base with no canonical form: one not made yet is walked from the
    // folder above it, a dangling link could lead anywhere once made.
    fs::create_directory_symlink(outside.path() / "not-yet", w / "base-not-yet");
    EXPECT_TRUE(agent::path_within_folder(w, w / "gone/deeper", "../../a.txt"));
    EXPECT_FALSE(agent::path_within_folder(w, w / "base-not-yet", "../a.txt"));
    EXPECT_FALSE(agent::path_within_folder(w, w / "base-not-yet/deeper", "../../a.txt"));
    // A folder with no real place holds nothing, not even what is written in it.
    EXPECT_FALSE(agent::path_within_folder(w / "not-made", w / "not-made", "a.txt"));
    EXPECT_FALSE(agent::path_within_folder(w / "base-not-yet", w / "base-not-yet", "a.txt"));
}

TEST_F(CommandPolicy, SameFolderAndResolution) {
    const fs::path& w = workspace.path();
    EXPECT_TRUE(agent::is_same_folder(w, "."));
    EXPECT_TRUE(agent::is_same_folder(w, w.string()));
    EXPECT_TRUE(agent::is_same_folder(w, w.string() + "/"));
    EXPECT_TRUE(agent::is_same_folder(w, "sub/.."));
    EXPECT_FALSE(agent::is_same_folder(w, "sub"));
    EXPECT_FALSE(agent::is_same_folder(w, ""));
    EXPECT_FALSE(agent::is_same_folder(w, "link_out/.."));

    EXPECT_EQ(agent::resolve_path("/w", "a/./b/../c"), fs::path("/w/a/c"));
    EXPECT_EQ(agent::resolve_path("/w", "/x//y"), fs::path("/x/y"));
    EXPECT_EQ(agent::resolve_path("/w", ".."), fs::path("/"));
    EXPECT_EQ(agent::resolve_path("/w", "../.."), std::nullopt);
    EXPECT_EQ(agent::resolve_path("/w", "~/x"), std::nullopt);
    EXPECT_EQ(agent::resolve_path("/w", ""), fs::path("/w"));
}

TEST(ListedFlags, MatchLongShortAndWordOptions) {
    struct Case {
        std::string_view option;
        std::string_view argument;
        bool matches;
    };
    const Case cases[] = {
        {"--output", "--output=x", true},
        {"--output", "--output-directory", true},
        {"--output", "--out", true},
        {"--output", "--ou", true},
        {"--output", "--o", false},
        {"--output", "-output", false},
        {"-L", "-sL", true},
        {"-L", "--L", false},
        {"-L", "-l", false},
        {"-L", "L", false},
        {"-fprint", "-fprint0", true},
        {"-fprint", "-fprin", false},
    };
    for (const Case& c : cases) {
        std::array<std::string, 1> args{std::string(c.argument)};
        std::array<std::string_view, 1> options{c.option};
        EXPECT_EQ(agent::has_listed_flag(args, options), c.matches) << c.option << " " << c.argument;
    }
}

TEST(ToolCallPaths, ReadsKnownKeysInOrder) {
    Json input = {{"paths", {"p1", 2, "p2"}}, {"dir_path", "d"}, {"path", ""}, {"file_path", 7}};
    EXPECT_EQ(agent::tool_call_paths(input), (std::vector<std::string>{"", "d", "p1", "p2"}));
    EXPECT_TRUE(agent::tool_call_paths(Json::array({"a"})).empty());
    EXPECT_TRUE(agent::tool_call_paths(std::nullopt).empty());
}

}  // namespace
