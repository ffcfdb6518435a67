/*
 * Tests ignore rules from the smallest piece up: single glob patterns, then the lines of one
 * ignore file, then whole rule sets built over folders on disk. The rule-set tests lay out a
 * temporary folder, build rules with for_tree or for_watch and ask about paths relative to the
 * root. The last test takes nothing on faith: it grows random repositories from a seed, runs git
 * on each and demands the same set of ignored paths. Each repository and its rule files must be
 * complete before the rules are built, and git and the rules must be given the same environment.
 */
#include "files/ignore_rules.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>

#include "files/glob.h"
#include "platform/process.h"
#include "platform/root.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using files::EntryKind;

TEST(Glob, follows_the_ignore_file_pattern_language) {
    struct Row {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Row rows[] = {
        {"*.log", "a.log", true},     {"*.log", "d/a.log", false},   {"a?c", "abc", true},
        {"a?c", "a/c", false},        {"**/x", "x", true},           {"**/x", "a/b/x", true},
        {"a/**/b", "a/b", true},      {"a/**/b", "a/x/y/b", true},   {"a/**", "a/x/y", true},
        {"a/**", "a", false},         {"a**b", "axb", true},         {"a**b", "ax/b", false},
        {"[ab]c", "bc", true},        {"[!ab]c", "bc", false},       {"[^ab]c", "xc", true},
        {"[a-c]", "b", true},         {"[a-c]", "d", false},         {"[]]", "]", true},
        {"[[:digit:]]x", "7x", true}, {"[[:alpha:]]x", "7x", false}, {"[[:bogus:]]", "a", false},
        {"\\*", "*", true},           {"\\*", "a", false},           {"a\\b", "ab", true},
        {"a\\\\b", "a\\b", true},     {"[a/]", "/", false},          {"Pods", "pods", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(files::glob_matches(row.pattern, row.text, files::Slashes::Separate), row.matches)
            << row.pattern << " against " << row.text;
}

// Three verdicts are told apart: None when no line matches, Ignored, and Included when the last
// matching line starts with "!". Included is more than None, since it can overrule a rule of lower
// rank.
TEST(IgnoreList, reads_lines_as_the_gitignore_format_does) {
    struct Row {
        const char* text;
        const char* path;
        EntryKind kind;
        files::Verdict verdict;
    };
    using V = files::Verdict;
    // Order decides: "*.log" then "!keep.log" gives Included for keep.log, the reverse order gives
    // Ignored. A slash at the front or in the middle ties a rule to the list's own folder, so
    // "src/build" misses "x/src/build", while the slash ending "build/" only limits it to folders.
    // A line that is not UTF-8 ends the reading: "one" before it holds, "three" after it does not.
    const Row rows[] = {
        {"# a comment\n", "# a comment", EntryKind::File, V::None},
        {"\\#hash\n", "#hash", EntryKind::File, V::Ignored},
        {"\\!bang\n", "!bang", EntryKind::File, V::Ignored},
        {"a.txt   \n", "a.txt", EntryKind::File, V::Ignored},
        {"a.txt\\ \n", "a.txt ", EntryKind::File, V::Ignored},
        {"a.txt\\ \n", "a.txt", EntryKind::File, V::None},
        {"build/\n", "build", EntryKind::File, V::None},
        {"build/\n", "build", EntryKind::Folder, V::Ignored},
        {"build/\n", "src/build", EntryKind::Folder, V::Ignored},
        {"/build\n", "src/build", EntryKind::Folder, V::None},
        {"src/build\n", "x/src/build", EntryKind::File, V::None},
        {"*.log\n!keep.log\n", "keep.log", EntryKind::File, V::Included},
        {"!keep.log\n*.log\n", "keep.log", EntryKind::File, V::Ignored},
        {"\xEF\xBB\xBFtop\n", "top", EntryKind::File, V::Ignored},
        {"a\r\n", "a", EntryKind::File, V::Ignored},
        {"one\n\xFF\xFE\nthree\n", "one", EntryKind::File, V::Ignored},
        {"one\n\xFF\xFE\nthree\n", "three", EntryKind::File, V::None},
    };
    for (const auto& row : rows) {
        auto list = files::IgnoreList::parse(row.text, "");
        EXPECT_EQ(list.decide(row.path, row.kind), row.verdict) << row.text << " / " << row.path;
    }
}

// The verdict on a parent folder comes first: "build/" settles build, so "!build/keep.txt" is of
// no use to the file inside. Rules in a subfolder reach down from there but not up, hence
// sub/x.tmp is ignored and x.tmp is not.
TEST(IgnoreRules, a_folder_ignored_above_cannot_be_reopened_below) {
    qm_test::TempDir dir;
    dir.mkdir(".git");
    dir.write(".gitignore", "build/\n!build/keep.txt\n");
    dir.write("sub/.gitignore", "*.tmp\n");
    auto rules = files::IgnoreRules::for_tree(dir.path(), std::nullopt);
    EXPECT_TRUE(rules->is_ignored("build/keep.txt", EntryKind::File));
    EXPECT_TRUE(rules->is_ignored("sub/x.tmp", EntryKind::File));
    EXPECT_FALSE(rules->is_ignored("x.tmp", EntryKind::File));
    // is_ignored_path takes a full path where is_ignored takes one relative to the root. The rule
    // in sub also reaches the folder below it, which need not exist on disk.
    EXPECT_TRUE(rules->is_ignored_path(dir.path() / "sub" / "deep" / "y.tmp", EntryKind::File));
    // A path outside the tree is not ignored, though it has a folder named build in it.
    EXPECT_FALSE(rules->is_ignored_path("/elsewhere/build/a", EntryKind::File));
}

TEST(IgnoreRules, gitignore_counts_only_inside_a_repository_and_dot_ignore_everywhere) {
    qm_test::TempDir dir;
    dir.write(".gitignore", "*.o\n");
    dir.write(".ignore", "*.bak\n");
    auto outside = files::IgnoreRules::for_tree(dir.path(), std::nullopt);
    EXPECT_FALSE(outside->is_ignored("a.o", EntryKind::File));
    EXPECT_TRUE(outside->is_ignored("a.bak", EntryKind::File));
    dir.mkdir(".git");
    // A second rule set is built because the first was made before .git was there.
    auto inside = files::IgnoreRules::for_tree(dir.path(), std::nullopt);
    EXPECT_TRUE(inside->is_ignored("a.o", EntryKind::File));
}

// Rules above the root still apply and keep their own starting point: "app/gen/" is written
// relative to the repository's top, so below the root app it has to match gen/x.c.
TEST(IgnoreRules, a_root_below_the_top_reads_the_rules_above_it) {
    qm_test::TempDir dir;
    dir.mkdir(".git");
    dir.write(".gitignore", "app/gen/\n");
    dir.write("app/.gitignore", "*.cache\n");
    auto rules = files::IgnoreRules::for_tree(dir.path() / "app", std::nullopt);
    EXPECT_TRUE(rules->is_ignored("gen/x.c", EntryKind::File));
    EXPECT_TRUE(rules->is_ignored("a.cache", EntryKind::File));
    EXPECT_FALSE(rules->is_ignored("src/x.c", EntryKind::File));
}

TEST(IgnoreRules, the_watch_rules_read_only_the_root_and_put_dependency_folders_on_top) {
    qm_test::TempDir dir;
    dir.mkdir(".git/info");
    // The second line tries to bring node_modules back, which lets the check on web/node_modules
    // show that the built-in dependency rules outrank the root's own file.
    dir.write(".gitignore", "*.log\n!node_modules/\n");
    dir.write(".git/info/exclude", "secret\n");
    dir.write("sub/.gitignore", "*.c\n");
    dir.mkdir("sub/.gitignore.d");
    auto rules = files::IgnoreRules::for_watch(dir.path());
    EXPECT_TRUE(rules->is_ignored("a.log", EntryKind::File));
    EXPECT_TRUE(rules->is_ignored("secret", EntryKind::File));
    // The rule for *.c stands in sub/.gitignore, which for_tree would read and for_watch does not.
    EXPECT_FALSE(rules->is_ignored("sub/x.c", EntryKind::File));
    EXPECT_TRUE(rules->is_ignored("web/node_modules/x/y.js", EntryKind::File));
    // Asked as a file, not a folder: the dependency rule covers folders only, so a plain file of
    // that name is still watched.
    EXPECT_FALSE(rules->is_ignored("node_modules", EntryKind::File));
    EXPECT_FALSE(rules->is_ignored("pods/x", EntryKind::File));
    EXPECT_TRUE(rules->is_ignored("Pods/x", EntryKind::File));
}

// What an agent can plant at an ignore file's name in its workspace counts
// as no file: a link (out of the workspace or within it, at the name or on
// the way) is not followed and a pipe never holds the reader.
TEST(IgnoreRules, an_ignore_file_that_is_no_plain_file_counts_as_absent) {
    struct Row {
        const char* name;
        // Runs once the workspace has an empty .git/info and a file "inner" with the rule *.txt,
        // and the outside folder has its own copies of that rule.
        std::function<void(const fs::path& ws, const fs::path& outside)> plant;
        const char* path;
        bool ignored;
    };
    // Gives back a function that plants a link at the name `at`. A target starting with "out:" is
    // taken from the outside folder, any other from the workspace: "out:rules" leads to
    // outside/rules, and "out:" alone to the outside folder itself. The captured pointers outlive
    // the call because they point to string literals.
    const auto link = [](const char* target, const char* at) {
        return [=](const fs::path& ws, const fs::path& outside) {
            const std::string_view t = target;
            const fs::path to = t.starts_with("out:") ? outside / t.substr(4) : ws / t;
            fs::create_symlink(to, ws / at);
        };
    };
    const std::vector<Row> rows{
        {"a plain .gitignore",
         [](const fs::path& ws, const fs::path&) { fs::copy_file(ws / "inner", ws / ".gitignore"); }, "a.txt", true},
        {"nothing there", [](const fs::path&, const fs::path&) {}, "a.txt", false},
        {".gitignore a link out", link("out:rules", ".gitignore"), "a.txt", false},
        {".gitignore a link within", link("inner", ".gitignore"), "a.txt", false},
        {".ignore a link out", link("out:rules", ".ignore"), "a.txt", false},
        {".gitignore a pipe",
         [](const fs::path& ws, const fs::path&) { ASSERT_EQ(::mkfifo((ws / ".gitignore").c_str(), 0600), 0); },
         "a.txt", false},
        {"a folder linked out", link("out:", "sub"), "sub/a.txt", false},
        {"the exclude file a link out", link("out:info/exclude", ".git/info/exclude"), "a.txt", false},
        {"the info folder a link out",
         [](const fs::path& ws, const fs::path& outside) {
             // A plain remove is enough since the folder is empty, and it has to go before a link
             // can take its name.
             fs::remove(ws / ".git" / "info");
             fs::create_directory_symlink(outside / "info", ws / ".git" / "info");
         },
         "a.txt", false},
        {".git a link out",
         [](const fs::path& ws, const fs::path& outside) {
             fs::remove_all(ws / ".git");
             fs::create_directory_symlink(outside, ws / ".git");
         },
         "a.txt", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        qm_test::TempDir outside;
        // Every file outside carries the rule *.txt, so following any of the links out would
        // ignore the path asked about and fail its row.
        outside.write("rules", "*.txt\n");
        outside.write(".gitignore", "*.txt\n");
        outside.write("info/exclude", "*.txt\n");
        qm_test::TempDir ws;
        ws.mkdir(".git/info");
        ws.write("inner", "*.txt\n");
        row.plant(ws.path(), outside.path());
        // Unheld (a tree nothing holds), then held as the workspace model holds its folders.
        for (const bool held : {false, true}) {
            // The unheld pass has to come first, because nothing here lets go of a root once it is
            // held. Each row has a fresh workspace, so a hold does not carry over to the next.
            if (held) {
                ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(ws.path())));
            }
            EXPECT_EQ(files::IgnoreRules::for_tree(ws.path(), std::nullopt)->is_ignored(row.path, EntryKind::File),
                      row.ignored)
                << "held " << held;
            // for_watch reads no ignore files below the root, so a match is expected only for a
            // path directly in it.
            EXPECT_EQ(files::IgnoreRules::for_watch(ws.path())->is_ignored(row.path, EntryKind::File),
                      row.path == std::string_view("a.txt") && row.ignored)
                << "held " << held;
        }
    }
}

// ----- The rules against git itself

struct GitRun {
    // True when git ran and exited with 0 or 1. check-ignore exits with 1 when none of its paths
    // is ignored, which is an answer and not an error.
    bool ok = false;
    std::string out;
};

// Runs git in `dir` with `env` as its environment, feeds it `input` and collects its standard
// output. If the start or the write fails, the result is the default one, with ok false and no
// output.
GitRun run_git(const fs::path& dir, const platform::EnvironmentMap& env, std::vector<std::string> args,
               std::string input = {}) {
    std::vector<std::string> all{"-C", dir.string()};
    all.insert(all.end(), args.begin(), args.end());
    auto child = platform::ChildProcess::spawn({.program = "git",
                                                .arguments = all,
                                                .environment = env,
                                                .stdin_mode = platform::Stdio::Piped,
                                                .stderr_mode = platform::Stdio::Null});
    if (!child) return {};
    // The input is small enough for the pipe's buffer.
    if (!child->stdin_pipe()->write_all(input)) return {};
    // With --stdin git reads until the end of its input, so leaving the pipe open would have both
    // sides wait for each other.
    child->close_stdin();
    GitRun run;
    // Read before the wait: a child whose output fills the pipe cannot exit until someone empties
    // it.
    if (auto text = child->stdout_pipe()->read_to_end()) run.out = std::move(*text);
    auto status = child->wait();
    run.ok = status.has_value() && status->code.has_value() && *status->code <= 1;
    return run;
}

// Each name ends with a NUL, so "a\0b\0" gives {"a", "b"} and anything after the last NUL is
// dropped. A set makes the order in which git prints its paths irrelevant. The -z form is used
// because git otherwise quotes names holding a backslash, and the pool has one.
std::set<std::string> split_nul(const std::string& text) {
    std::set<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\0') {
            out.insert(text.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

// Draws names, rules and folder trees from one generator, so a seed repeats its whole round.
// Adding, removing or reordering a draw changes everything drawn after it for the same seed.
class RandomTree {
public:
    explicit RandomTree(unsigned seed) : m_rng(seed) {}

    // The pool must not be empty, or size() - 1 wraps around and the index falls outside it.
    std::string pick(const std::vector<std::string>& pool) {
        return pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(m_rng)];
    }
    // Draws from 0 to 99, so chance(5) is true for 0 to 4, chance(0) never and chance(100) always.
    bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(m_rng) < percent; }

    std::string name() {
        // Many names hold characters that mean something in a rule: a leading # or !, brackets, a
        // backslash, a space at the end.
        static const std::vector<std::string> names{"a",     "b",   "ab",  "a.txt", "b.log",    "c.md",
                                                    "build", "out", "x",   "#h",    "!n",       "Ab",
                                                    "a\\b",  "d e", "[x]", "a b ",  "t.tar.gz", "log"};
        return pick(names);
    }
    std::string segment() {
        static const std::vector<std::string> segments{
            "a",   "b",     "*",    "?",    "a*",   "*.log",  "[ab]",  "[!a]*", "[a-c]*",       "**",
            "x",   "build", "\\!n", "\\#h", "*.md", "a\\\\b", "d e",   "\\[x]", "[[:alpha:]]*", "out",
            "log", "Ab",    "*b",   "a?",   "t.*",  "**b",    "a b\\ "};
        return pick(segments);
    }
    std::string rule() {
        if (chance(5)) return "# " + segment();
        std::string line;
        if (chance(25)) line += "!";
        if (chance(20)) line += "/";
        // One segment in 60 of 100 rules, two in 28 (70% of the other 40) and three in 12.
        int n = chance(60) ? 1 : (chance(70) ? 2 : 3);
        for (int i = 0; i < n; ++i) line += (i ? "/" : "") + segment();
        if (chance(25)) line += "/";
        // Unescaped spaces at the end of a line are to be dropped when it is read.
        if (chance(10)) line += "  ";
        return line;
    }
    std::string rules_text() {
        std::string text;
        int n = std::uniform_int_distribution<int>(1, 6)(m_rng);
        for (int i = 0; i < n; ++i) text += rule() + "\n";
        return text;
    }

    // Makes folders and files under `dir`; records every path made.
    void fill(const qm_test::TempDir& root, const std::string& rel, int depth, std::vector<std::string>& files,
              std::vector<std::string>& folders) {
        int n = std::uniform_int_distribution<int>(1, 4)(m_rng);
        for (int i = 0; i < n; ++i) {
            auto child = rel.empty() ? name() : rel + "/" + name();
            std::error_code ec;
            // A name already drawn in this folder is skipped, so a file is not overwritten and no
            // path is recorded twice. The folder may then end up with fewer than n entries.
            if (fs::exists(root.path() / child, ec)) continue;
            // Folders are made at depths 0 to 2 only, which ends the recursion: the deepest files
            // are of the form a/b/c/x.
            if (depth < 3 && chance(40)) {
                root.mkdir(child);
                folders.push_back(child);
                fill(root, child, depth + 1, files, folders);
            } else {
                root.write(child, "x");
                files.push_back(child);
            }
        }
        if (chance(50)) {
            auto file = rel.empty() ? std::string(".gitignore") : rel + "/.gitignore";
            root.write(file, rules_text());
            // Recorded like the other files, because git also lists an ignore file that is itself
            // ignored.
            files.push_back(file);
        }
    }

private:
    std::mt19937 m_rng;
};

// Each round compares two answers from git with ours: ls-files for files alone, then check-ignore
// for files and folders.
TEST(IgnoreRules, random_trees_are_ignored_exactly_as_git_ignores_them) {
    unsigned first_seed = 1;
    // The trace of a failure names its seed; setting the variable to that number makes it the
    // first round.
    if (const char* env = std::getenv("QM_IGNORE_SEED")) first_seed = static_cast<unsigned>(std::atoi(env));
    const int rounds = 60;
    std::size_t ignored_total = 0, paths_total = 0;
    for (unsigned seed = first_seed; seed < first_seed + rounds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        qm_test::TempDir home;
        qm_test::TempDir repo;
        // Points git at an empty home and turns off the system-wide settings, so the excludes of
        // whoever runs the test cannot change git's answer.
        platform::EnvironmentMap env{{"HOME", home.path().string()},
                                     {"XDG_CONFIG_HOME", (home.path() / "xdg").string()},
                                     {"GIT_CONFIG_NOSYSTEM", "1"},
                                     {"PATH", "/usr/bin:/bin"},
                                     {"LC_ALL", "C"}};
        ASSERT_TRUE(run_git(repo.path(), env, {"init", "-q"}).ok);
        RandomTree tree(seed);
        std::vector<std::string> files_made, folders_made;
        tree.fill(repo, "", 0, files_made, folders_made);
        if (tree.chance(40)) repo.write(".git/info/exclude", tree.rules_text());
        // At most one source of global rules is set up: the default place under XDG_CONFIG_HOME in
        // 30% of rounds, a file named by the user's settings in 21% (30% of the rest), none in the
        // others.
        if (tree.chance(30)) {
            home.write("xdg/git/ignore", tree.rules_text());
        } else if (tree.chance(30)) {
            home.write(".gitconfig", "[core]\n\texcludesFile = ~/my-ignore\n");
            home.write("my-ignore", tree.rules_text());
        }

        auto rules = files::IgnoreRules::for_tree(repo.path(), files::global_excludes_file(env));

        // Nothing is ever added to the index, so every file made counts as untracked and falls
        // under --others.
        auto listed = run_git(repo.path(), env, {"ls-files", "-z", "--others", "--ignored", "--exclude-standard"});
        ASSERT_TRUE(listed.ok);
        std::set<std::string> ours;
        for (const auto& f : files_made)
            if (rules->is_ignored(f, EntryKind::File)) ours.insert(f);
        EXPECT_EQ(ours, split_nul(listed.out));
        // Summed over all rounds for the check after the loop, which wants more than one file in
        // five ignored: 100 of 500 fails, 101 passes.
        ignored_total += ours.size();
        paths_total += files_made.size();

        std::string input;
        for (const auto& f : files_made) input += f + '\0';
        // Folders go in without a slash at the end; git finds out on disk that they are folders,
        // while our side is told so through EntryKind::Folder.
        for (const auto& f : folders_made) input += f + '\0';
        auto checked = run_git(repo.path(), env, {"check-ignore", "-z", "--stdin"}, input);
        ASSERT_TRUE(checked.ok);
        std::set<std::string> ours_checked;
        for (const auto& f : files_made)
            if (rules->is_ignored(f, EntryKind::File)) ours_checked.insert(f);
        for (const auto& f : folders_made)
            if (rules->is_ignored(f, EntryKind::Folder)) ours_checked.insert(f);
        EXPECT_EQ(ours_checked, split_nul(checked.out));
        // Stops at the first seed that differs and prints the tree's .gitignore files, so the
        // report holds the rules of one round only.
        if (HasFailure()) {
            for (const auto& f : files_made)
                if (f.ends_with(".gitignore")) {
                    std::ifstream in(repo.path() / f);
                    std::stringstream s;
                    s << in.rdbuf();
                    ADD_FAILURE() << f << ":\n" << s.str();
                }
            return;
        }
    }
    // The rules must ignore a fair share, or the comparison proves little.
    EXPECT_GT(ignored_total * 5, paths_total) << ignored_total << " of " << paths_total;
}

}  // namespace
