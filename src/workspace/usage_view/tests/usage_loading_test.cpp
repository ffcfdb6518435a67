/*
 * Loads usage from two sources at once, log lines in Claude Code's form and rows recorded in the
 * store, and checks the place, the tokens and the cost of each resulting record. The fixture keeps
 * the logs under a home folder of its own, and load() hands the reader replacements for the
 * program search and the prices, so the outcome does not depend on the machine's installed agents.
 * Workspaces, log file and stored rows must all exist before load() is called, since it reads them
 * once. A separate test covers the temporary folder check and changes TMPDIR while it runs.
 */
#include <chrono>
#include <map>

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agent/cli_sessions/usage_scan.h"
#include "platform/environment.h"
#include "store/projects.h"
#include "store/sessions.h"
#include "store/usage.h"
#include "test_support/environment.h"
#include "workspace/tests/store_fixture.h"
#include "workspace/usage_view/temp_folder.h"
#include "workspace/usage_view/usage_loading.h"

namespace workspace {
namespace {

namespace fs = std::filesystem;

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Whole seconds in UTC, as the closing "Z" demands: the division drops the milliseconds. The text
// has 20 characters, well within the buffer.
std::string iso_time(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// A Claude Code reply in the shape its logs have: 10 input (5 of them
// written to the cache), 7 read from the cache and 3 output tokens.
std::string claude_line(std::string_view id, std::string_view cwd, std::string_view session, std::int64_t at) {
    // Doubled braces come out as single ones. The id serves as message id and, behind "r-", as
    // request id, so lines with different ids are different replies.
    return fmt::format(
        R"({{"type":"assistant","timestamp":"{}","sessionId":"{}","requestId":"r-{}","cwd":"{}","message":{{"id":"{}","model":"claude-sonnet-4-5","usage":{{"input_tokens":10,"cache_creation_input_tokens":5,"cache_read_input_tokens":7,"output_tokens":3}}}}}})"
        "\n",
        iso_time(at), session, id, cwd, id);
}

class UsageLoading : public testing::StoreTest {
protected:
    qm_test::TempDir home;

    store::Project folder_workspace(const fs::path& folder) {
        // The folder is made first so that the project is opened on one that exists. A failure is
        // only recorded here, because a fatal assertion cannot be used in a function that returns
        // a value.
        fs::create_directories(folder);
        auto made = store::open_project(store(), folder);
        EXPECT_TRUE(made) << made.error().with_causes();
        return made ? *made : store::Project{};
    }
    // A cost of 0 means that the agent reported none: the report's cost then stays unset. The
    // function returns nothing because the fatal assertions need that, and after one the calling
    // test still goes on.
    void stored_row(std::int64_t project, std::string_view agent, std::uint64_t input, double cost) {
        auto chat = store::create_session(store(), project, "chat", std::string(agent));
        ASSERT_TRUE(chat) << chat.error().with_causes();
        store::UsageReport report;
        report.input_tokens = input;
        report.output_tokens = 1;
        report.model = "gpt-5";
        report.increments = true;
        if (cost > 0) report.cost = store::UsageCost{.amount = cost, .currency = "USD"};
        ASSERT_TRUE(store::record_usage(store(), chat->id, report));
    }
    LoadedUsage load() {
        const fs::path cache = home.path() / "data/usage-files.json";
        // Only the first two of the four agents get a folder, and the Codex one is never created
        // by these tests, so the log records come from Claude Code alone.
        const agent::UsageRoots4 roots = {std::vector<fs::path>{home.path() / "claude"},
                                          std::vector<fs::path>{home.path() / "codex"}, std::vector<fs::path>{},
                                          std::vector<fs::path>{}};
        // The scan refers to local variables of load(), so the sources must not be kept beyond
        // this call. The price folder does not exist, which gives the built-in list and keeps the
        // estimates fixed.
        UsageSources sources{
            .scan =
                [&](std::int64_t since, agent::UsageProgress& progress) {
                    return agent::scan_usage_files(roots, since, progress, cache);
                },
            .find_program = [](std::string_view command) -> std::optional<fs::path> {
                if (command == "claude") return fs::path("/usr/bin/claude");
                return std::nullopt;
            },
            .prices = [] { return load_prices("/nonexistent"); },
            .now_ms = now_ms,
        };
        agent::UsageProgress progress;
        return read_session_usage(progress, store(), sources);
    }
};

TEST_F(UsageLoading, RecordedFoldersGoToTheirPlaceAndStoredTokensCountOnce) {
    // Three workspaces overlap: `outer` and `second` both hold w, and `inner` holds w/app below
    // it.
    const fs::path w = data.path() / "w";
    const store::Project outer = folder_workspace(w);
    const store::Project inner = folder_workspace(w / "app");
    auto second = store::create_empty_project(store(), "also w", data.path() / "spaces");
    ASSERT_TRUE(second) << second.error().with_causes();
    ASSERT_TRUE(store::add_folder(store(), second->id, w));
    fs::create_directories(data.path() / "gh");
    auto github = store::open_github_project(store(), "gh", data.path() / "gh");
    ASSERT_TRUE(github) << github.error().with_causes();

    // A minute ago, so the lines lie before the time that load() takes as now.
    const std::int64_t at = now_ms() - 60'000;
    struct Case {
        std::string folder;
        UsageWorkspace place;
    };
    // The deepest matching folder wins, so w/app/src goes to `inner`. w/apple is no part of w/app,
    // as whole names are compared, and falls back to w, where `second` is expected before `outer`.
    // The folder of the GitHub project matches no workspace and counts as temporary like the rest
    // of the test's data folder. This also shows that workspaces are tried first, since w lies in
    // that same data folder.
    const std::vector<Case> cases = {
        {(w / "app/src").string(), UsageInWorkspace{inner.id}},
        {(w / "apple").string(), UsageInWorkspace{second->id}},
        {w.string(), UsageInWorkspace{second->id}},
        {"/tmp/x", UsageTemporary{}},
        {"", UsageNotRecorded{}},
        {"/srv/outside/x", UsageFolder{"/srv/outside/x"}},
        {(data.path() / "gh/x").string(), UsageTemporary{}},
    };
    // The session number is the index of the case, which is how the records are matched to their
    // cases after loading.
    std::string lines;
    for (std::size_t i = 0; i < cases.size(); ++i)
        lines += claude_line(fmt::format("m{}", i), cases[i].folder, fmt::format("s{}", i), at);
    // All lines share one file, so the place can only come from the folder written in each line.
    home.write("claude/p/a.jsonl", lines);
    // Claude Code's files were read: its stored rows add only their cost.
    stored_row(outer.id, "claude", 1000, 0.0);
    stored_row(outer.id, "claude", 2000, 1.5);
    // Cline has no session folder: its stored row keeps its tokens.
    stored_row(outer.id, "cline", 400, 0.0);
    stored_row(outer.id, "unknown-agent", 9, 0.0);

    const LoadedUsage loaded = load();
    ASSERT_TRUE(loaded.data);
    const UsageData& data_read = *loaded.data;
    std::map<std::string, UsageWorkspace> found;
    std::uint64_t claude_stored_tokens = 0;
    double claude_cost = 0;
    // Points into the loaded records, which stay unchanged until the end of the test.
    const UsageRecord* cline = nullptr;
    for (const UsageRecord& record : data_read.records) {
        if (record.agent_id == "claude" && record.session && record.session->starts_with("claude:s")) {
            // "claude:s" has 8 characters, so "claude:s3" leaves "3", the index of the case.
            const std::size_t index = std::stoul(record.session->substr(8));
            found[cases[index].folder] = record.workspace;
            // The 10 input tokens and the 5 written to the cache are added up; the 7 read ones are
            // counted apart.
            EXPECT_EQ(record.input_tokens, 15u);
            EXPECT_EQ(record.cached_tokens, 7u);
            // Input counts the 5 tokens written to the cache: 10 at the input
            // price, 5 at the cache-write price, 7 at the cache-read price
            // and 3 at the output price.
            EXPECT_DOUBLE_EQ(record.estimate, 10 * 3e-06 + 5 * 3.75e-06 + 7 * 3e-07 + 3 * 1.5e-05);
        } else if (record.agent_id == "claude") {
            // The two stored rows claim 1000 and 2000 input tokens. Adding them to those of the
            // files would count the same work twice, so only the cost of 1.5 may remain.
            claude_stored_tokens += record.tokens();
            claude_cost += record.cost;
            EXPECT_FALSE(record.session);
        } else if (record.agent_id == "cline") {
            cline = &record;
        }
        EXPECT_NE(record.workspace, UsageWorkspace(UsageInWorkspace{github->id}));
    }
    for (const Case& c : cases) EXPECT_EQ(found[c.folder], c.place) << c.folder;
    EXPECT_EQ(claude_stored_tokens, 0u);
    EXPECT_DOUBLE_EQ(claude_cost, 1.5);
    ASSERT_NE(cline, nullptr);
    EXPECT_EQ(cline->input_tokens, 400u);
    EXPECT_EQ(cline->workspace, UsageWorkspace(UsageInWorkspace{outer.id}));
    EXPECT_TRUE(cline->session);
    // Fatal, because the checks below use the indexes 0 and 4.
    ASSERT_EQ(data_read.agents.size(), 5u);
    // Claude comes first: its program is the one that the search finds, and its folder is the
    // first root.
    EXPECT_TRUE(data_read.agents[0].installed);
    EXPECT_EQ(data_read.agents[0].folder, home.path() / "claude");
    EXPECT_FALSE(data_read.agents[4].folder);
    EXPECT_FALSE(data_read.workspaces.contains(github->id));
    EXPECT_EQ(data_read.prices_fetched_at, 1795362341890);
}

TEST(TemporaryFolders, WholeComponentsOfTheFixedFoldersAndTheUsersOwn) {
    struct Case {
        std::string path;
        bool temporary;
    };
    // "/tmpfiles/x" begins with the letters of "/tmp" but has another first name. "tmp/x" lacks
    // the root, which counts as a component of its own. The closing slash of "/var/tmp/" adds no
    // component.
    const std::vector<Case> fixed = {
        {"/tmp", true},           {"/tmp/run-1", true}, {"/tmpfiles/x", false},
        {"/home/u/tmp", false},   {"tmp/x", false},     {"/private/var/folders/a", true},
        {"/var/folder/x", false}, {"\\tmp\\x", false},  {"/var/tmp/", true},
    };
    // The user's own temporary folder, outside the fixed ones: a build that
    // lies in one of those (a clone in /tmp) takes the home folder instead.
    fs::path base = fs::current_path();
    if (is_temp_folder(base.string())) base = platform::env_var("HOME").value_or("/");
    // The process number keeps test runs at the same time out of each other's folder.
    const fs::path parent = base / fmt::format("usage-tmpdir-{}", ::getpid());
    const fs::path own = parent / "own";
    // The system reports a temporary folder only when it exists as a directory, so it is made
    // before TMPDIR names it.
    fs::create_directories(own);
    const std::optional<std::string> saved = platform::env_var("TMPDIR");
    qm_test::set_env_var("TMPDIR", own.string());
    for (const Case& c : fixed) EXPECT_EQ(is_temp_folder(c.path), c.temporary) << c.path;
    EXPECT_TRUE(is_temp_folder(own.string()));
    EXPECT_TRUE(is_temp_folder((own / "child").string()));
    // The folder above the temporary one is not temporary: all components of the prefix must be
    // there.
    EXPECT_FALSE(is_temp_folder(parent.string()));
    qm_test::set_env_var("TMPDIR", (parent / "missing").string());
    EXPECT_FALSE(is_temp_folder((parent / "missing/x").string())) << "a missing folder leaves the test out";
    // No such folder exists below the current one, so the lookup gives an error and even the same
    // text does not match.
    qm_test::set_env_var("TMPDIR", "relative/folder");
    EXPECT_FALSE(is_temp_folder("relative/folder/x"));
    // An unset variable is not the same as an empty one, so it is removed again if it was not
    // there. The checks above are not fatal, so this point is reached even after one fails.
    if (saved)
        qm_test::set_env_var("TMPDIR", *saved);
    else
        qm_test::remove_env_var("TMPDIR");
    fs::remove_all(parent);
}

}  // namespace
}  // namespace workspace
