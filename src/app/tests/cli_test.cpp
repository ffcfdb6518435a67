/*
 * Checks the command line from both sides: the built program is run as a child process and judged
 * by its output, standard error and exit code, and the functions behind it are called directly
 * with made-up arguments. A table of CommandCase rows drives most of the child runs through one
 * parameterised test. Child runs are given a data folder of their own by QUILLMARCH_DATA_DIR, so
 * they neither meet a running instance nor touch a user's database. The direct tests cover the
 * choice of launch, the options of `mcp` and the reading of hook events.
 */
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "app/cli.h"
#include "run_program.h"
#include "store/handle.h"
#include "store/projects.h"

namespace app {
namespace {

using testing::run_program;
using testing::TempDir;

// Written out again here, so that an edit of the program's copy shows.
constexpr std::string_view expected_usage =
    "usage:\n"
    "  quillmarch                         start the app\n"
    "  quillmarch <path>...               open folders as projects and files in the editor\n"
    "                                     (in the running app, if there is one)\n"
    "  quillmarch ctl <method> [json]     call the running app's control socket\n"
    "  quillmarch quick-chat              show (or hide) the quick chat window, starting the\n"
    "                                     app if needed; for a shortcut in your system's\n"
    "                                     keyboard settings\n"
    "  quillmarch mcp [--project PATH] [--agent NAME] [--workspace ID]\n"
    "                                     run the MCP server agents use for its tools\n"
    "  quillmarch agy-acp                 run Google Antigravity (agy) as an ACP agent\n"
    "  quillmarch agent-hook --socket PATH --pane ID\n"
    "                                     pass a terminal agent's hook event (stdin) to the app\n"
    "  quillmarch chrome-host <origin>    Chrome's native messaging host for Quillmarch's\n"
    "                                     extension (Chrome starts it; see Settings)\n";

constexpr std::string_view mcp_usage = "usage: quillmarch mcp [--project PATH] [--agent NAME] [--workspace ID]\n";

// One run of the program and what it must leave behind. `name` becomes the end of the test's name,
// so it has to be unique and made of letters, digits and underscores; `args` leaves the program's
// own name out.
struct CommandCase {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    // Standard error begins with this; exactly this when `err_exact`.
    std::string err;
    bool err_exact;
    int code;
};

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, prints_and_exits_as_documented) {
    TempDir data;
    const CommandCase& c = GetParam();
    auto result = run_program(c.args, {{"QUILLMARCH_DATA_DIR", data.path().string()}, {"QUILLMARCH_LOG", ""}});
    EXPECT_EQ(result.out, c.out);
    if (c.err_exact)
        EXPECT_EQ(result.err, c.err);
    else
        EXPECT_TRUE(result.err.starts_with(c.err)) << result.err;
    EXPECT_EQ(result.code, c.code);
}

const std::string usage(expected_usage);
// Closes the quote around the rejected word, then a blank line and the usage. The usage already
// ends in a line break, so the whole ends with an empty line. Objects of one file are initialised
// from top to bottom, which is why `usage` stands above.
const std::string unknown_tail = "`\n\n" + usage + "\n";

// Exit codes follow a pattern: 0 for an answer, 2 for a line that is wrong in itself, 1 for a good
// call with no running program to take it. The `agent-hook` rows stay silent and end with 0 even
// when an option is missing. In `ctl_params_not_json`, column 5 is the length of the text `{"a":`,
// where the input ran out.
INSTANTIATE_TEST_SUITE_P(
    Dispatch, CommandLine,
    ::testing::Values(
        CommandCase{"version", {"--version"}, "quillmarch 0.8.2\n", "", true, 0},
        CommandCase{"version_short", {"-V", "extra"}, "quillmarch 0.8.2\n", "", true, 0},
        CommandCase{"help_short", {"-h"}, usage, "", true, 0}, CommandCase{"help_long", {"--help"}, usage, "", true, 0},
        CommandCase{"help_word_with_more_arguments", {"help", "me", "--now"}, usage, "", true, 0},
        CommandCase{"empty_first_argument_is_unknown", {""}, "", "unknown command `" + unknown_tail, true, 2},
        CommandCase{"missing_path_is_unknown",
                    {"/no/such/place", "/tmp"},
                    "",
                    "unknown command `/no/such/place" + unknown_tail,
                    true,
                    2},
        CommandCase{"commands_are_case_sensitive", {"CTL"}, "", "unknown command `CTL" + unknown_tail, true, 2},
        CommandCase{"ctl_without_method", {"ctl"}, "", "usage: quillmarch ctl <method> [json-params]\n", true, 2},
        CommandCase{"ctl_params_not_json",
                    {"ctl", "app.ping", "{\"a\":"},
                    "",
                    "params must be JSON: EOF while parsing a value at line 1 column 5\n",
                    true,
                    2},
        CommandCase{"ctl_without_instance",
                    {"ctl", "app.ping", "{}", "ignored"},
                    "",
                    "Quillmarch is not running (no control pipe): ",
                    false,
                    1},
        CommandCase{"mcp_workspace_not_a_number", {"mcp", "--workspace", "12x"}, "", std::string(mcp_usage), true, 2},
        CommandCase{
            "mcp_option_without_value", {"mcp", "--agent", "a", "--project"}, "", std::string(mcp_usage), true, 2},
        CommandCase{"mcp_unknown_option", {"mcp", "--port", "1"}, "", std::string(mcp_usage), true, 2},
        CommandCase{"hook_socket_without_value", {"agent-hook", "--pane", "p1", "--socket"}, "", "", true, 0},
        CommandCase{"hook_without_pane", {"agent-hook", "--socket", "/nowhere"}, "", "", true, 0},
        CommandCase{"hook_without_instance", {"agent-hook", "--socket", "/nowhere", "--pane", "p1"}, "", "", true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The program's own file picker runs as a child of the program, which
// answers a request it cannot read with its reason and shows its dialog
// until its input ends, the program having given the prompt up.
TEST(CommandLine, the_picker_mode_reads_its_request_and_ends_with_its_input) {
    TempDir data;
    TempDir config;
    const std::map<std::string, std::string> env{{"QUILLMARCH_DATA_DIR", data.path().string()},
                                                 {"QUILLMARCH_LOG", ""},
                                                 {"XDG_CONFIG_HOME", config.path().string()},
                                                 {"QT_QPA_PLATFORM", "offscreen"}};
    auto unread = run_program({"--path-picker", "{\"start\": 3}"}, env);
    EXPECT_EQ(unread.out, "");
    EXPECT_EQ(unread.err, "quillmarch: The picker's \"start\" is not a text.\n");
    EXPECT_EQ(unread.code, 2);
    // This request is valid, so no output together with code 0 is how a prompt without a choice
    // ends; a request that cannot be read gives 2.
    auto given_up = run_program({"--path-picker", "{\"start\": \"/\", \"folders\": true}"}, env);
    EXPECT_EQ(given_up.out, "");
    EXPECT_EQ(given_up.code, 0) << given_up.err;
}

TEST(CommandLine, a_store_that_cannot_open_ends_the_start) {
    TempDir dir;
    // A data folder that is a file: no lock, no log, no database.
    std::string data = (dir.path() / "file").string();
    std::ofstream(data) << "";
    // NO_COLOR keeps colour codes out of the log line, whose text is searched for as one piece
    // below.
    auto result = run_program({}, {{"QUILLMARCH_DATA_DIR", data}, {"QUILLMARCH_LOG", ""}, {"NO_COLOR", "1"}});
    EXPECT_EQ(result.code, 1);
    // The program's own events carry its name as their target.
    EXPECT_NE(result.err.find("Z  WARN quillmarch: no instance lock: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("\nQuillmarch could not start: "), std::string::npos) << result.err;
    EXPECT_TRUE(result.err.ends_with("\n"));
}

TEST(CommandLine, a_database_with_damaged_pages_behind_its_header_ends_the_start_and_is_left_as_it_is) {
    TempDir dir;
    const std::filesystem::path file = dir.path() / "quillmarch.db";
    {
        // The block ends this handle's life before the file is overwritten, so the test no longer
        // holds the database open when the program starts.
        auto store = store::StoreHandle::open(file);
        ASSERT_TRUE(store) << store.error().with_causes();
        ASSERT_TRUE(store::open_project(*store, dir.path()));
    }
    // Pages 2 to 8 overwritten, the 100-byte header and the first page intact.
    {
        // Opening for reading as well as writing keeps the existing bytes; writing alone would
        // empty the file first.
        std::fstream db(file, std::ios::in | std::ios::out | std::ios::binary);
        // Pages are 4096 bytes here: the write begins at the second one and covers 32768 - 4096 =
        // 28672 bytes, which is seven pages.
        db.seekp(4096);
        const std::string junk(32768 - 4096, '\x5a');
        db.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    const auto read_all = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string damaged = read_all();
    auto result =
        run_program({}, {{"QUILLMARCH_DATA_DIR", dir.path().string()}, {"QUILLMARCH_LOG", ""}, {"NO_COLOR", "1"}});
    EXPECT_EQ(result.code, 1);
    const auto said = result.err.find("Quillmarch could not start: ");
    // The sentence may open the output or follow other lines, but it has to start a line.
    ASSERT_TRUE(said == 0 || (said != std::string::npos && result.err[said - 1] == '\n')) << result.err;
    // Searching from `said` makes sure the path stands in the failure itself and not in an earlier
    // log line.
    EXPECT_NE(result.err.find(file.string(), said), std::string::npos) << "the file is named: " << result.err;
    EXPECT_TRUE(result.err.find("malformed", said) != std::string::npos ||
                result.err.find("damaged", said) != std::string::npos)
        << "the cause is said: " << result.err;
    EXPECT_EQ(read_all(), damaged) << "the file is left as it was";
}

TEST(CommandLine, usage_text_is_exact) { EXPECT_EQ(usage_text, expected_usage); }

TEST(Dispatch, quick_chat_starts_the_application_with_the_quick_chat_and_no_paths) {
    // `/tmp` would open as a path by itself; after `quick-chat` it is dropped.
    const std::vector<std::string> args = {"quick-chat", "/tmp"};
    Launch launch = dispatch(args);
    EXPECT_EQ(launch.kind, Launch::Kind::Open);
    EXPECT_TRUE(launch.quick_chat);
    EXPECT_TRUE(launch.paths.empty());
    EXPECT_FALSE(dispatch(std::vector<std::string>{"/tmp"}).quick_chat);
}

TEST(Dispatch, existing_first_path_takes_every_path_that_is_not_an_option) {
    TempDir dir;
    std::vector<std::string> args = {dir.path().string(), "-x", "relative/other", ""};
    Launch launch = dispatch(args);
    ASSERT_EQ(launch.kind, Launch::Kind::Open);
    // Only the first path has to exist: `relative/other` and the empty text are kept as they
    // stand, while `-x` is dropped as an option.
    EXPECT_EQ(launch.paths, (std::vector<std::string>{dir.path().string(), "relative/other", ""}));
}

TEST(Dispatch, paths_are_made_canonical_where_they_exist) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    std::string dotted = (dir.path() / "sub" / ".." / "sub").string();
    Launch launch = dispatch(std::vector<std::string>{dotted});
    ASSERT_EQ(launch.kind, Launch::Kind::Open);
    EXPECT_EQ(launch.paths, std::vector<std::string>{(dir.path() / "sub").string()});
}

// Unlike a first word that is a missing path, which is refused as an unknown command, an unknown
// option still starts the program, and the `/tmp` after it is not opened.
TEST(Dispatch, an_unknown_option_first_ignores_the_whole_line) {
    Launch launch = dispatch(std::vector<std::string>{"--foo", "/tmp"});
    EXPECT_EQ(launch.kind, Launch::Kind::Open);
    EXPECT_TRUE(launch.paths.empty());
    EXPECT_EQ(dispatch(std::vector<std::string>{}).kind, Launch::Kind::Open);
}

TEST(Dispatch, a_trailing_quote_is_kept_on_linux) {
    const char* argv[] = {"quillmarch", "/work\"", "a\"\""};
    auto args = collect_arguments(3, const_cast<char**>(argv));
    EXPECT_EQ(args, (std::vector<std::string>{"/work\"", "a\"\""}));
}

TEST(McpArguments, options_in_any_order_later_ones_win) {
    auto options = parse_mcp_args(
        std::vector<std::string>{"--agent", "one", "--workspace", "+7", "--project", "/p", "--agent", "two"});
    // `+7` is read as 7, so a sign is allowed, while the table above refuses `12x` for its
    // trailing letter.
    ASSERT_TRUE(options);
    EXPECT_EQ(options->agent, "two");
    EXPECT_EQ(options->workspace_id, 7);
    EXPECT_EQ(options->project_folder, "/p");

    auto defaults = parse_mcp_args(std::vector<std::string>{});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->agent, "agent");
    EXPECT_FALSE(defaults->workspace_id);
    EXPECT_EQ(defaults->project_folder, std::filesystem::current_path());
}

TEST(AgentHook, takes_one_json_value_with_white_space_after_it) {
    auto params = hook_event_params("p1", " {\"hook\":\"Stop\"}\r\n\t ");
    ASSERT_TRUE(params);
    EXPECT_EQ(base::to_json_text(*params), R"({"pane":"p1","event":{"hook":"Stop"}})");
    // One event per call: a second value is refused whether a space or a line break divides the
    // two, and so is empty input.
    EXPECT_FALSE(hook_event_params("p1", "{} {}"));
    EXPECT_FALSE(hook_event_params("p1", "{\"a\":1}\n{\"b\":2}\n"));
    EXPECT_FALSE(hook_event_params("p1", ""));
}

TEST(AgentHook, nests_at_most_128_levels) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(hook_event_params("p", nested(128)));
    EXPECT_FALSE(hook_event_params("p", nested(129)));
}

TEST(AgentHook, reads_at_most_64_mebibytes) {
    // The writer learns of the closed pipe by EPIPE, not by a signal.
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The writing needs a thread of its own: a pipe holds far less than 64 MiB, so writes block
    // until read_limited takes the bytes. It offers 65 chunks of 1 MiB, one more than the limit.
    std::thread writer([fd = fds[1]] {
        std::string chunk(1 << 20, ' ');
        for (int i = 0; i < 65; ++i)
            if (::write(fd, chunk.data(), chunk.size()) < 0) break;
        ::close(fd);
    });
    std::string read = read_limited(fds[0], hook_input_limit);
    ::close(fds[0]);
    // Joining comes after the reading end is closed. The writer may still be blocked on the last
    // chunk, and only the close makes that write fail with EPIPE and lets the thread finish.
    writer.join();
    EXPECT_EQ(read.size(), std::size_t{64} << 20);
}

}  // namespace
}  // namespace app
