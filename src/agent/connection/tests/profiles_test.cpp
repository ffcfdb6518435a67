/*
 * Checks the agent profiles setting: reading and writing its JSON, choosing where a session opens,
 * building an account's environment, and turning words and variables into editable text and back.
 * The parsing and quoting tests are pure and mostly run over tables of input and expected output.
 * One test uses a real store, because reading and saving also refresh a copy shared by the whole
 * process, from which account folders are looked up. That copy changes only after a successful
 * save or on a read, so the order of steps in that test matters.
 */
#include "agent/connection/profiles.h"

#include <gtest/gtest.h>

#include "agent/connection/tests/store_fixture.h"
#include "platform/folders.h"
#include "store/settings.h"

namespace agent {
namespace {

using base::Json;

// Drops the error and keeps only whether the text could be read, so that results compare directly
// with a Profiles value.
std::optional<Profiles> read(const char* text) {
    auto profiles = Profiles::from_json(text);
    return profiles ? std::optional<Profiles>(*profiles) : std::nullopt;
}

TEST(Profiles, where_a_session_opens_follows_the_agent_then_all_agents) {
    auto cli = read(R"({"open_as":"cli"})");
    ASSERT_TRUE(cli);
    EXPECT_TRUE(opens_in_cli(*cli, "claude"));
    // An agent that is not supported has no command-line program to open in.
    EXPECT_FALSE(opens_in_cli(*cli, "my-agent"));
    // Agent ids are matched by exact case.
    EXPECT_FALSE(opens_in_cli(*cli, "Claude"));
    auto codex_chat = read(R"({"open_as":"cli","agents":{"codex":{"open_as":"chat"}}})");
    ASSERT_TRUE(codex_chat);
    // The agent's own choice wins over the general one; gemini has no entry and falls back to
    // "cli".
    EXPECT_FALSE(opens_in_cli(*codex_chat, "codex"));
    EXPECT_TRUE(opens_in_cli(*codex_chat, "gemini"));
    auto null_open = read(R"({"agents":{"claude":{"open_as":null}}})");
    ASSERT_TRUE(null_open);
    // Inside an agent's entry null means not set, whereas a null at the top level makes the whole
    // setting unreadable, as the next test shows.
    EXPECT_FALSE(null_open->agents.at("claude").open_as);
    auto object_form = read(R"({"open_as":{"chat":null}})");
    ASSERT_TRUE(object_form);
    // A mode may be given as a plain string or as an object with the mode as its key; writing uses
    // the string form.
    EXPECT_EQ(object_form->open_as, OpenAs::Chat);
    // With nothing set anywhere, a session does not open in the command line.
    EXPECT_FALSE(opens_in_cli(Profiles{}, "claude"));
}

TEST(Profiles, any_fault_makes_the_whole_setting_unreadable) {
    // One fault deep inside an agent's entry is enough. An account needs both id and name, lists
    // and maps must hold strings, a key may not appear twice, and nothing may follow the closing
    // brace.
    const char* rows[] = {
        R"({"open_as":"terminal"})",
        R"({"open_as":null})",
        R"({"agents":{"claude":{"accounts":[{"id":"w"}]}}})",
        R"({"agents":{"claude":{"accounts":[{"name":"Work"}]}}})",
        R"({"agents":{"claude":{"arguments":[1]}}})",
        R"({"agents":{"claude":{"environment":{"A":1}}}})",
        R"({"agents":[]})",
        R"({"agents":{},"agents":{}})",
        R"({"agents":{}} x)",
        R"([])",
    };
    for (const char* text : rows) EXPECT_FALSE(Profiles::from_json(text)) << text;
}

TEST(Profiles, writing_leaves_out_empty_fields_and_keeps_unknown_keys_last) {
    struct Row {
        const char* in;
        const char* out;
    };
    // Known keys come first in a fixed order, agents are sorted by id, and unknown keys follow
    // sorted: z and a are read in that order and written as a, z. An unknown key is kept at the
    // top level and in an agent's entry but not in an account, and an account's environment is
    // written even when empty.
    const Row rows[] = {
        {R"({"agents":{},"theme":1})", R"({"theme":1})"},
        {R"({"agents":{"codex":{"command":"","arguments":[],"environment":{},"accounts":[]}}})",
         R"({"agents":{"codex":{}}})"},
        {R"({"z":true,"agents":{"gemini":{"x":2,"accounts":[{"name":"Work","id":"w","extra":1}],"open_as":{"cli":null}},"claude":{"command":"cl"}},"open_as":"cli","a":[1]})",
         R"({"open_as":"cli","agents":{"claude":{"command":"cl"},"gemini":{"open_as":"cli","accounts":[{"id":"w","name":"Work","environment":{}}],"x":2}},"a":[1],"z":true})"},
    };
    for (const auto& row : rows) {
        auto profiles = read(row.in);
        ASSERT_TRUE(profiles) << row.in;
        EXPECT_EQ(base::to_json_text(profiles->to_json()), row.out);
        // Reading the written text back must give an equal value, so a save followed by a load
        // changes nothing.
        EXPECT_EQ(read(row.out), profiles);
    }
}

TEST(Profiles, launch_environment_lays_the_account_over_the_profile) {
    Profile profile;
    profile.environment = {{"A", "1"}, {"B", "2"}};
    profile.accounts = {Account{"work", "Work", {{"B", "3"}, {"C", "4"}}}};
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // B is set in both places and the account's 3 replaces the profile's 2; A comes from the
    // profile alone and C from the account alone. An unknown account id adds nothing and is no
    // error.
    EXPECT_EQ(launch_environment(profile, "work"), (Pairs{{"A", "1"}, {"B", "3"}, {"C", "4"}}));
    EXPECT_EQ(launch_environment(profile, "nobody"), (Pairs{{"A", "1"}, {"B", "2"}}));

    const std::filesystem::path home = "/home/u";
    // Only a leading tilde that stands alone or is followed by a slash or backslash is replaced,
    // and the rest is kept as written. "~x" and a tilde further in stay as they are, as does
    // everything when no home is known.
    EXPECT_EQ(expand_home("~", home), "/home/u");
    EXPECT_EQ(expand_home("~/x", home), "/home/u/x");
    EXPECT_EQ(expand_home("~\\x", home), "/home/u\\x");
    EXPECT_EQ(expand_home("~x", home), "~x");
    EXPECT_EQ(expand_home("a~/x", home), "a~/x");
    EXPECT_EQ(expand_home("~/x", std::nullopt), "~/x");
}

TEST(Profiles, reading_and_saving_keep_the_process_wide_copy) {
    test_support::StoreFixture f;
    EXPECT_EQ(agent_profiles(f.store()), Profiles{});
    EXPECT_TRUE(account_folders("claude", "CLAUDE_CONFIG_DIR").empty());

    Profiles saved;
    Profile claude;
    // Account "a" does not set the variable and so contributes no folder; the other two give one
    // each, in account order.
    claude.accounts = {Account{"a", "Plain", {}}, Account{"b", "Work", {{"CLAUDE_CONFIG_DIR", "~/.claude-work"}}},
                       Account{"c", "Other", {{"CLAUDE_CONFIG_DIR", "/srv/claude"}}}};
    saved.agents["claude"] = claude;
    ASSERT_TRUE(write_profiles(saved, f.store()));
    EXPECT_EQ(cached_profiles(), saved);
    auto home = platform::home_dir();
    auto folders = account_folders("claude", "CLAUDE_CONFIG_DIR");
    ASSERT_EQ(folders.size(), 2u);
    // The tilde is expanded when the folder is looked up, while the saved value keeps it; without
    // a home folder it stays in the path.
    EXPECT_EQ(folders[0], home ? std::filesystem::path(home->string() + "/.claude-work") : "~/.claude-work");
    EXPECT_EQ(folders[1], "/srv/claude");
    EXPECT_EQ(agent_profiles(f.store()), saved);

    // A failed save leaves the copy as it was.
    f.refuse("no_settings", "INSERT ON settings");
    // The store now refuses inserts into settings, so this changed copy cannot be saved.
    Profiles cli = saved;
    cli.open_as = OpenAs::Cli;
    EXPECT_FALSE(write_profiles(cli, f.store()));
    EXPECT_EQ(cached_profiles(), saved);
    // Lifts the refusal; the direct write below would fail otherwise.
    f.refuse("no_settings", "", false);

    // Written past write_profiles, so the shared copy does not change yet. The read that follows
    // finds a mode it does not know, returns the defaults and puts them in the copy as well.
    ASSERT_TRUE(store::set_setting(f.store(), profiles_key, Json::parse(R"({"open_as":"sometimes"})")));
    EXPECT_EQ(agent_profiles(f.store()), Profiles{});
    EXPECT_EQ(cached_profiles(), Profiles{});
}

TEST(Profiles, account_ids_are_slugs_numbered_apart) {
    Profile profile;
    std::vector<std::string> ids;
    // Ids are lower case, with runs of spaces, dashes and underscores turned into one dash and
    // none left at the ends: "-_ a_b -" gives "a-b". Other characters are dropped, so "Wörk" gives
    // "wrk", and a name with nothing left becomes "account". The second use of an id gets "-2".
    for (const char* name : {"Work", "work", "  My Work! ", "!!!", "?", "-_ a_b -", "Wörk"})
        ids.push_back(profile.add_account(name));
    EXPECT_EQ(ids, (std::vector<std::string>{"work", "work-2", "my-work", "account", "account-2", "a-b", "wrk"}));
    EXPECT_EQ(profile.accounts[2].name, "My Work!");
    EXPECT_TRUE(profile.accounts[2].environment.empty());
    // A number already taken by hand is passed over.
    Profile numbered;
    numbered.accounts = {Account{"work", "Work", {}}, Account{"work-2", "Work", {}}};
    EXPECT_EQ(numbered.add_account("Work"), "work-3");
}

TEST(ProfileTexts, words_split_at_white_space_and_quotes_join) {
    using Words = std::vector<std::string>;
    struct Row {
        const char* text;
        Words words;
    };
    // A quoted part joins what it touches, so a"b c"d is one word. Inside one kind of quote the
    // other is plain text, an empty pair makes an empty word, a backslash has no special meaning,
    // and an unclosed quote runs to the end. The no-break and ideographic spaces separate words
    // too.
    const Row rows[] = {
        {"", {}},
        {" \t\n ", {}},
        {"--a  b\u00a0c\u3000d", {"--a", "b", "c", "d"}},
        {"a\"b c\"d", {"ab cd"}},
        {"'it\"s' \"it's\"", {"it\"s", "it's"}},
        {"\"\" x ''", {"", "x", ""}},
        {"a\\ b", {"a\\", "b"}},
        {"open 'never closed  here", {"open", "never closed  here"}},
    };
    for (const auto& row : rows) EXPECT_EQ(split_words(row.text), row.words) << row.text;
}

TEST(ProfileTexts, environments_keep_only_well_named_words) {
    using Env = std::map<std::string, std::string>;
    struct Row {
        const char* text;
        Env environment;
    };
    // The text is split into words first, so "two" in A=one two is a word without an equals sign
    // and is ignored. A name needs ASCII letters, digits or underscores and no leading digit. The
    // first equals sign splits, which gives X the value a=b, and a later A replaces an earlier
    // one.
    const Row rows[] = {
        {"A=1 B=2\nA=3", {{"A", "3"}, {"B", "2"}}},      {"A=one two", {{"A", "one"}}},
        {"A=\"one two\"", {{"A", "one two"}}},           {"=1 1A=2 A-B=3 \u00e4=4 noequals _ok9=5", {{"_ok9", "5"}}},
        {"EMPTY= X=a=b", {{"EMPTY", ""}, {"X", "a=b"}}},
    };
    for (const auto& row : rows) EXPECT_EQ(parse_environment(row.text), row.environment) << row.text;

    const Env env{{"A", "plain"}, {"B", ""}, {"C", "two words"}, {"D", "say \"hi\""}, {"E", "it's \"x\" 'y'"}};
    const std::string text = environment_text(env);
    // A value is quoted only when it has to be. With both kinds of quote, single quotes are used
    // and each inner one is closed, written inside double quotes and opened again: it's becomes
    // 'it'"'"'s. An empty value stays bare after the equals sign.
    EXPECT_EQ(text, "A=plain\nB=\nC=\"two words\"\nD='say \"hi\"'\nE='it'\"'\"'s \"x\" '\"'\"'y'\"'\"");
    EXPECT_EQ(parse_environment(text), env);
}

TEST(ProfileTexts, quoted_arguments_split_back_to_the_same_list) {
    // Each entry would be lost or changed if joined with plain spaces, apart from the first; the
    // last starts with a no-break space, which also separates words.
    const std::vector<std::string> args{"--verbose", "", "two words", "tab\there", "'", "\"", "a'b\"c", "\u00a0x"};
    const std::string text = arguments_text(args);
    EXPECT_EQ(split_words(text), args) << text;
    EXPECT_EQ(quote_word("--model"), "--model");
    EXPECT_EQ(quote_word(""), "\"\"");
    EXPECT_EQ(quote_word("a b"), "\"a b\"");
    EXPECT_EQ(quote_word("a\"b"), "'a\"b'");
    // Quotes at either end leave out the empty pair: the word becomes "'" then 'a"' then "'",
    // three parts that join when split again.
    EXPECT_EQ(quote_word("'a\"'"), "\"'\"'a\"'\"'\"");
}

}  // namespace
}  // namespace agent
