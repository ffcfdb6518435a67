/*
 * Runs one-off agent jobs against fake agents, which are shell scripts written into the fixture's
 * folder. A test installs a script under a command name, and surroundings() hands out a lookup
 * that knows only those scripts, so agents installed on the machine play no part unless a test
 * asks for the default surroundings. run() goes straight to run_one_shot, while the tests of
 * start_one_shot go through a TestApp and also cover the choice of agent and the end of a dropped
 * job. error_of turns answers and errors into one string, so both are compared the same way.
 */
#include "agent/hub/oneshot.h"

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "agent/connection/supported_agents.h"
#include "agent/connection/tests/store_fixture.h"
#include "runtime/test_app.h"
#include "store/settings.h"

namespace agent {
namespace {

// The id and the command differ for antigravity, whose program is agy. Only cline has an
// environment pair, which its script echoes to show that the pair arrives.
const std::vector<OneShotAgent> table = {
    {"claude", "Claude Code", "claude", {}},
    {"codex", "Codex", "codex", {}},
    {"gemini", "Gemini CLI", "gemini", {}},
    {"antigravity", "Antigravity", "agy", {}},
    {"cline", "Cline", "cline", {{"ONE_SHOT_MARK", "cline-env"}}},
};

// An unknown id throws, so a misspelt one fails the test at once. The reference points into the
// static table and stays valid.
const OneShotAgent& row(std::string_view id) {
    for (const auto& agent : table)
        if (agent.id == id) return agent;
    throw std::logic_error("no such agent");
}

// Fake agent programs: shell scripts in a folder of the fixture.
class OneShotFixture : public ::testing::Test {
protected:
    void install(const std::string& program, const std::string& script) {
        auto path = f.folder() / "bin" / program;
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream is closed at the end of this statement, so the script is complete
        // before it is made executable and run.
        std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
        ::chmod(path.c_str(), 0755);
        programs[program] = path;
    }
    OneShotSurroundings surroundings() {
        OneShotSurroundings s;
        // Looks up by command name, not by agent id. The lambda keeps a pointer to the fixture, so
        // the surroundings must not be used after it is gone.
        s.find_program = [this](std::string_view name) -> std::optional<std::filesystem::path> {
            auto found = programs.find(std::string(name));
            if (found == programs.end()) return std::nullopt;
            return found->second;
        };
        s.answer_folder = f.folder() / "data" / "oneshot";
        // The scripts need this PATH to find cat, sed and sleep.
        s.environment = {{"PATH", "/usr/bin:/bin"}};
        return s;
    }
    base::Result<std::string> run(std::string_view id, const std::string& prompt = "Write a title") {
        return run_one_shot(row(id), prompt, f.project().path, surroundings());
    }
    static std::string error_of(const base::Result<std::string>& result) {
        // The angle brackets keep an answer from passing for an error with the same words.
        return result ? "<answer: " + *result + ">" : result.error().with_causes();
    }

    test_support::StoreFixture f;
    std::map<std::string, std::filesystem::path> programs;
};

TEST_F(OneShotFixture, each_agent_gets_the_prompt_its_own_way) {
    // Claude gets the prompt on standard input. The spaces and the line end that the script prints
    // around it must be trimmed from the answer.
    install("claude", R"sh(test "$1 $2 $3" = "-p --output-format text" || exit 3; printf '  %s\n' "$(cat)")sh");
    // Gemini also reads the prompt from standard input, with a fixed instruction as its second
    // argument.
    install("gemini", R"sh(test "$2" = "Do what the text above asks." || exit 3; cat)sh");
    // This agent takes the prompt as part of an argument, -p=Write a title, and its standard input
    // must be empty.
    install("agy", R"sh(test -z "$(cat)" || exit 4; printf '%s' "$1")sh");
    // Codex writes its answer to the file named by its sixth argument, and the seventh, "-",
    // stands where a prompt would. The script prints nothing, so the answer can come only from the
    // file.
    install("codex", R"sh(cat > /dev/null; test "$7" = "-" || exit 3; echo "from the file" > "$6")sh");
    // Cline prints one JSON object per line. The answer is the text of the run_result; the line of
    // another type and the last line, which is not JSON, must be passed over.
    install("cline", R"sh(cat > /dev/null
echo '{"type":"say","text":"x"}'
echo "$ONE_SHOT_MARK" | sed 's/.*/{"type":"run_result","finishReason":"completed","text":"&"}/'
echo 'not json')sh");
    EXPECT_EQ(error_of(run("claude")), "<answer: Write a title>");
    EXPECT_EQ(error_of(run("gemini")), "<answer: Write a title>");
    EXPECT_EQ(error_of(run("antigravity")), "<answer: -p=Write a title>");
    EXPECT_EQ(error_of(run("codex")), "<answer: from the file>");
    EXPECT_EQ(error_of(run("cline")), "<answer: cline-env>");
    // Codex's answer file is gone afterwards.
    EXPECT_TRUE(std::filesystem::is_empty(f.folder() / "data" / "oneshot"));
}

TEST_F(OneShotFixture, failures_name_the_agent_and_the_reason) {
    // A blank answer counts as none, and the reason is the last line of standard error that is not
    // blank.
    install("claude", R"sh(echo "   "; echo "first problem" >&2; echo "last problem" >&2; echo "  " >&2)sh");
    EXPECT_EQ(error_of(run("claude")), "Claude Code could not answer: last problem");
    // A failing exit status voids the answer, though text was printed. Standard error is empty, so
    // there is no better reason to give.
    install("gemini", "echo an answer; exit 2");
    EXPECT_EQ(error_of(run("gemini")), "Gemini CLI could not answer: no answer");
    // The program ends well but leaves no answer file.
    install("codex", "cat > /dev/null");
    EXPECT_EQ(error_of(run("codex")), "Codex could not answer: no answer");
    install("cline", R"sh(echo '{"type":"run_result","finishReason":"error"}')sh");
    EXPECT_EQ(error_of(run("cline")), "Cline could not answer: it stopped (error)");
    EXPECT_EQ(error_of(run("antigravity")), "agent CLI not found");

    auto s = surroundings();
    // The program is installed, so it is launchable alone that turns the job down here.
    s.launchable = [](const OneShotAgent&) { return false; };
    EXPECT_EQ(error_of(run_one_shot(row("claude"), "x", f.project().path, s)), "Claude Code is not installed.");
    // How an agent is called goes by its id, not by its command: claude is installed, yet the id
    // "other" has no way to run.
    EXPECT_EQ(
        error_of(run_one_shot(OneShotAgent{"other", "Other", "claude", {}}, "x", f.project().path, surroundings())),
        "other cannot run one-off jobs");
    EXPECT_EQ(error_of(run_one_shot(row("claude"), "x", f.folder() / "gone", surroundings())),
              fmt::format("the folder it works in, {}, no longer exists", (f.folder() / "gone").string()));

    install("claude", "sleep 30");
    s = surroundings();
    s.time_limit = std::chrono::seconds(1);
    EXPECT_EQ(error_of(run_one_shot(row("claude"), "x", f.project().path, s)), "Claude Code took too long (over 1 s)");
}

TEST_F(OneShotFixture, dropping_the_job_ends_its_program_before_the_drop_returns) {
    // The pid is written to a .part file and then renamed, so once the file exists its content is
    // whole. exec keeps the shell's pid for the sleep, so the pid read is that of the program
    // still running.
    const auto pid_file = f.folder() / "pid";
    install("claude", "cat > /dev/null; echo $$ > '" + pid_file.string() + ".part'; mv '" + pid_file.string() +
                          ".part' '" + pid_file.string() + "'; exec sleep 600");
    runtime::TestApp app;
    auto task = app.spawn(start_one_shot(app, f.store(), "x", f.project().path, table, surroundings()));
    ASSERT_TRUE(app.run_until([&] { return std::filesystem::exists(pid_file); }));
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    // Signal 0 sends nothing and only asks whether the process exists.
    ASSERT_EQ(::kill(pid, 0), 0);
    // A killed child that has not been reaped still answers signal 0, so the check below needs the
    // drop to have both ended and reaped it. There is no waiting between the two.
    task = {};
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(OneShotFixture, in_the_program_a_job_needs_an_agent_that_starts_as_a_protocol_agent) {
    const OneShotSurroundings s = default_one_shot_surroundings(f.store());
    ASSERT_TRUE(s.launchable);
    for (const SupportedAgent& agent : supported_agents()) {
        const OneShotAgent job_agent{std::string(agent.id), std::string(agent.name), std::string(agent.command), {}};
        // Both sides ask about the machine the test runs on, so the result does not depend on
        // which agents it has.
        EXPECT_EQ(s.launchable(job_agent), resolve_agent_command(agent, default_command_lookup()).has_value())
            << agent.id;
    }
}

TEST_F(OneShotFixture, every_supported_agent_is_a_job_agent_with_its_own_environment) {
    const std::vector<OneShotAgent> agents = supported_one_shot_agents();
    // The loop below indexes both lists together, so they must agree in length and order.
    ASSERT_EQ(agents.size(), supported_agents().size());
    for (std::size_t i = 0; i < agents.size(); ++i) {
        const SupportedAgent& row = supported_agents()[i];
        EXPECT_EQ(agents[i].id, row.id);
        EXPECT_EQ(agents[i].command, row.command);
        ASSERT_EQ(agents[i].environment.size(), row.env.size()) << row.id;
        for (std::size_t e = 0; e < row.env.size(); ++e) EXPECT_EQ(agents[i].environment[e].first, row.env[e].first);
        // Each has a way to be run once: it gets as far as its program's answer.
        install(agents[i].command, "cat > /dev/null; exit 1");
        EXPECT_EQ(error_of(run_one_shot(agents[i], "x", f.project().path, surroundings())),
                  std::string(row.name) + " could not answer: no answer");
    }
}

TEST(OneShot, cline_answers_are_read_from_the_last_line_back) {
    struct Row {
        const char* output;
        std::string expected;
        bool answered;
    };
    // A completed run_result wins over an error line whether it stands before or after it. Without
    // a run_result, the last error line gives the reason. A missing finishReason leaves the
    // brackets empty, and an error whose message is not a string, or a line that is not an object,
    // is passed over.
    const Row rows[] = {
        {"{\"type\":\"run_result\",\"finishReason\":\"completed\",\"text\":\"ok\"}\r\n", "ok", true},
        {"{\"type\":\"error\",\"message\":\"first\"}\n{\"type\":\"error\",\"message\":\"last\"}", "last", false},
        {"{\"type\":\"error\",\"message\":\"late\"}\n{\"type\":\"run_result\",\"finishReason\":\"completed\",\"text\":"
         "\"ok\"}",
         "ok", true},
        {"{\"type\":\"run_result\",\"finishReason\":\"completed\",\"text\":\"early\"}\n{\"type\":\"error\",\"message\":"
         "\"after\"}",
         "early", true},
        {"{\"type\":\"run_result\",\"text\":\"x\"}", "it stopped ()", false},
        {"{\"type\":\"error\",\"message\":5}\n[]\n", "no answer", false},
        {"", "no answer", false},
    };
    for (const auto& r : rows) {
        auto read = cline_answer(r.output);
        EXPECT_EQ(read.has_value(), r.answered) << r.output;
        EXPECT_EQ(read ? *read : read.error().message(), r.expected) << r.output;
    }
}

TEST_F(OneShotFixture, the_job_picks_an_installed_agent_and_reports_back_on_the_foreground) {
    runtime::TestApp app;
    auto job = [&] {
        auto task = start_one_shot(app, f.store(), "Name it", f.project().path, table, surroundings());
        auto result = app.block_on(task);
        // The outer optional is empty if the task gave no result; the inner result is the job's
        // answer or error.
        return result ? error_of(*result) : std::string("<no result>");
    };
    EXPECT_EQ(job(), "No coding agent is installed to write this.");

    install("gemini", "cat");
    install("agy", R"sh(printf 'agy %s' "$1")sh");
    // Gemini comes first in the table and is installed, but the saved default goes ahead of table
    // order.
    ASSERT_TRUE(store::set_setting(f.store(), "agent.default", base::Json("antigravity")));
    EXPECT_EQ(job(), "<answer: agy -p=Name it>");
    // Claude is saved but not installed, so the job falls back to gemini, whose script echoes the
    // prompt. The setting itself stays as it was.
    ASSERT_TRUE(store::set_setting(f.store(), "agent.default", base::Json("claude")));
    EXPECT_EQ(job(), "<answer: Name it>");
    EXPECT_EQ(saved_default_agent(f.store()), "claude");
    // A saved value that is not a string reads as no default.
    ASSERT_TRUE(store::set_setting(f.store(), "agent.default", base::Json(3)));
    EXPECT_EQ(saved_default_agent(f.store()), "");
}

}  // namespace
}  // namespace agent
