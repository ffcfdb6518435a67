/*
 * Turns the command line into a Launch, which tells the program either to exit with a status or to
 * open its windows. Sub-commands run to their end inside dispatch, and their result becomes the
 * exit status; paths and the quick chat are only recorded for the application start to act on. The
 * helpers for ctl, mcp and agent-hook read their own arguments and reach the running app through
 * its control endpoint. Messages for the user go to stderr, so that stdout carries nothing but the
 * answer.
 */
#include "app/cli.h"

#include "base/text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <limits>

#include <fmt/format.h>

#include "agy/adapter.h"
#include "app/instance.h"
#include "app/version.h"
#include "base/json.h"
#include "chrome_link/chrome_host.h"
#include "control/client.h"
#include "gui/path_picker.h"
#include "platform/drive_map.h"
#include "platform/fd_io.h"
#include "platform/path_facts.h"
#include "platform/paths.h"
#include "store/paths.h"

namespace app {

namespace fs = std::filesystem;

const std::string_view usage_text =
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

namespace {

constexpr std::string_view mcp_usage = "usage: quillmarch mcp [--project PATH] [--agent NAME] [--workspace ID]\n";

// A path on a network drive is taken unlooked: the running program, or the
// one this starts, looks at it on the drive's own thread, and a drive that
// does not answer would otherwise hold the hand-off itself.
bool path_exists(const std::string& name) {
    // The drive test has to come first, because path_facts below looks at the file system and
    // could wait on the drive.
    if (platform::drive_at(name)) return true;
    return platform::path_facts(name).has_value();
}

// Drops the first argument, so the span must not be empty; dispatch has returned by then if it is.
std::vector<std::string> rest(std::span<const std::string> args) { return {args.begin() + 1, args.end()}; }

// Another "-" argument after the paths is an option we do not know; the
// paths are taken on their own, made absolute where they exist, with the
// links followed as far as a drive and the rest as written.
std::vector<std::string> paths_from(std::span<const std::string> args) {
    std::vector<std::string> paths;
    for (const auto& arg : args) {
        if (!arg.empty() && arg.front() == '-') continue;
        // A path that cannot be made canonical, such as one that does not exist, is passed on as
        // typed instead of being dropped, so whoever opens it can report it.
        if (auto normal = platform::canonical_until_drive(arg))
            paths.push_back(normal->string());
        else
            paths.push_back(arg);
    }
    return paths;
}

}  // namespace

void write_to(std::FILE* stream, std::string_view text) {
    // SIGPIPE is ignored, so a closed stream only makes these calls fail.
    std::fwrite(text.data(), 1, text.size(), stream);
    // Flushed at once, so the text is out even if the process ends without the usual closing of
    // streams.
    std::fflush(stream);
}

// The order of the tests decides what a word means. Sub-command names come before paths, so a
// folder called `ctl` is opened with `./ctl`, while plain `ctl` calls the control socket.
Launch dispatch(std::span<const std::string> args) {
    if (args.empty()) return Launch::open({});
    const std::string& first = args.front();
    if (first == "-h" || first == "--help" || first == "help") {
        write_to(stdout, usage_text);
        return Launch::exit(0);
    }
    if (first == "-V" || first == "--version") {
        write_to(stdout, fmt::format("quillmarch {}\n", version));
        return Launch::exit(0);
    }
    auto after = rest(args);
    if (first == "ctl") return Launch::exit(run_ctl(after));
    if (first == "mcp") return Launch::exit(run_mcp(after));
    // The adapter ends the process itself, so control does not come back to build a Launch from
    // this call.
    if (first == "agy-acp") return Launch::exit(run_agy_acp());
    if (first == "quick-chat") return Launch::quick_chat_window();
    if (first == "agent-hook") return Launch::exit(run_agent_hook(after, STDIN_FILENO));
    if (first == "chrome-host") return Launch::exit(browser::run_chrome_host(after));
    // The program's own file picker, which the running program starts.
    if (first == gui::picker_mode) return Launch::exit(gui::run_path_picker(after));
    // An unknown option in first place starts the app without paths, and whatever follows it is
    // not opened.
    if (!first.empty() && first.front() == '-') return Launch::open({});
    // Only the first argument has to exist for the words to count as paths; the others go along
    // unchecked.
    if (path_exists(first)) return Launch::open(paths_from(args));
    write_to(stderr, fmt::format("unknown command `{}`\n\n{}\n", first, usage_text));
    return Launch::exit(2);
}

// Returns 2 when the arguments are unusable, 1 when the app cannot be reached or refuses the call,
// and 0 once the answer is printed. Without a second argument the method gets an empty object.
int run_ctl(std::span<const std::string> args) {
    if (args.empty()) {
        write_to(stderr, "usage: quillmarch ctl <method> [json-params]\n");
        return 2;
    }
    base::Json params = base::Json::object();
    if (args.size() > 1) {
        auto parsed = base::parse_json(args[1]);
        if (!parsed) {
            write_to(stderr, fmt::format("params must be JSON: {}\n", parsed.error().message()));
            return 2;
        }
        params = std::move(*parsed);
    }
    auto client = control::open_client(store::pipe_name_file("control"));
    if (!client) {
        write_to(stderr, fmt::format("{}\n", client.error().with_causes()));
        return 1;
    }
    auto result = control::control_call(*client, args[0], std::move(params));
    if (!result) {
        write_to(stderr, fmt::format("{}\n", result.error().with_causes()));
        return 1;
    }
    write_to(stdout, fmt::format("{}\n", base::to_json_text_pretty(*result)));
    return 0;
}

std::optional<mcp::McpOptions> parse_mcp_args(std::span<const std::string> args) {
    mcp::McpOptions options;
    // The error code keeps a working folder that has since been deleted from throwing; the project
    // folder is then empty unless --project gives one.
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    options.project_folder = ec ? fs::path() : cwd;
    // Options come in pairs of name and value, hence the step of two. A name without a value, an
    // unknown name or a workspace id that is no number makes the whole line unusable. If an option
    // is repeated, the last one counts.
    for (std::size_t i = 0; i < args.size(); i += 2) {
        const std::string& option = args[i];
        if (i + 1 >= args.size()) return std::nullopt;
        const std::string& value = args[i + 1];
        if (option == "--project") {
            options.project_folder = value;
        } else if (option == "--agent") {
            options.agent = value;
        } else if (option == "--workspace") {
            auto id = base::parse_i64(value);
            if (!id) return std::nullopt;
            options.workspace_id = *id;
        } else {
            return std::nullopt;
        }
    }
    options.control_endpoint = store::pipe_name_file("control");
    return options;
}

int run_mcp(std::span<const std::string> args) {
    auto options = parse_mcp_args(args);
    if (!options) {
        write_to(stderr, mcp_usage);
        return 2;
    }
    // The call lasts as long as the server serves, so a status of 0 means that the session ended
    // without an error.
    if (auto served = mcp::mcp_main(*options); !served) {
        write_to(stderr, fmt::format("quillmarch mcp: {}\n", served.error().with_causes()));
        return 1;
    }
    return 0;
}

int run_agy_acp() {
    auto served = agy::run_agy_adapter();
    if (!served) write_to(stderr, fmt::format("quillmarch agy-acp: {}\n", served.error().with_causes()));
    // Request threads may still run; they end with the process, never meeting static destructors.
    agy::leave_adapter_process(served ? 0 : 1);
}

std::optional<base::Json> hook_event_params(std::string_view pane, std::string_view input) {
    // Nesting is limited to 128 levels, and repeated keys are let through. Input cut off in the
    // middle of its value does not parse, and so gives no params.
    auto event = base::parse_json(input, {.max_depth = 128, .refuse_duplicate_keys = false});
    if (!event) return std::nullopt;
    base::Json params = base::Json::object();
    params["pane"] = std::string(pane);
    params["event"] = std::move(*event);
    return params;
}

namespace {

// Takes the word after the first match, whatever it is. For `--socket /a --pane 3`, asking for
// `--pane` gives "3"; an option in last place gives nothing.
std::optional<std::string> value_after(std::span<const std::string> args, std::string_view option) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != option) continue;
        if (i + 1 < args.size()) return args[i + 1];
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::string read_limited(int fd, std::size_t limit) {
    std::string data;
    std::string buffer(64 * 1024, '\0');
    while (data.size() < limit) {
        // Asking for no more than what is left keeps the result within the limit. With a limit of
        // 100000 bytes and full reads, the first asks for 65536 and the second for 34464.
        std::size_t want = std::min(buffer.size(), limit - data.size());
        ssize_t n = platform::retry_on_eintr([&] { return ::read(fd, buffer.data(), want); });
        // Zero is the end of the input and a negative number an error; both keep what was read
        // before.
        if (n <= 0) break;
        data.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return data;
}

int run_agent_hook(std::span<const std::string> args, int input) {
    auto socket = value_after(args, "--socket");
    auto pane = value_after(args, "--pane");
    // Each way out of this function returns 0, so a missing option, an unreadable event or an app
    // that is not running does not look to the agent like a failed hook.
    if (!socket || !pane) return 0;
    auto params = hook_event_params(*pane, read_limited(input, hook_input_limit));
    if (!params) return 0;
    auto client = control::open_client(*socket);
    if (!client) return 0;
    // The hook must never hold up the agent, so it does not wait for an answer.
    (void)control::control_request(*client, "agent.event", std::move(*params));
    return 0;
}

}  // namespace app
