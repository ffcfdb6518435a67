/*
 * Finds out which version each supported agent's CLI reports and which one the npm registry calls
 * the latest, and keeps the agents where the second is higher. check_all goes through check_agent,
 * which asks the CLI first and the registry second and gives up on the agent at the first missing
 * answer. Both answers pass through extract_version, so is_newer gets plain three-part numbers
 * from them. Nothing is kept between calls: what differs between real use and tests comes in with
 * AgentCheckSetup.
 */
#include "workspace/agent_updates/agent_versions.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

#include <QString>

#include "base/json.h"
#include "base/log.h"
#include "env/login_env.h"
#include "env/program_lookup.h"
#include "platform/fd_io.h"

namespace workspace::agent_updates {

namespace {

constexpr std::size_t output_limit = 1024 * 1024;
constexpr std::size_t registry_limit = 2 * 1024 * 1024;

// Letters belong to a token so that "1.2.x" stays in one piece and is refused as a whole. An
// underscore, space or comma splits: "x_1.2.3" gives "x" and "1.2.3".
bool token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '+';
}

bool all_digits(std::string_view piece) {
    return !piece.empty() && std::ranges::all_of(piece, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> accepted(std::string_view token) {
    while (token.starts_with('v')) token.remove_prefix(1);
    // The suffix goes before the dots are counted: "1.2.3-beta.1" has three of them, but only the
    // two of "1.2.3" are left after the cut.
    token = token.substr(0, token.find_first_of("-+"));
    const std::size_t first = token.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = token.find('.', first + 1);
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
    // all_digits is false for an empty piece, which also refuses "1..3" and "1.2.".
    if (!all_digits(token.substr(0, first)) || !all_digits(token.substr(first + 1, second - first - 1)) ||
        !all_digits(token.substr(second + 1)))
        return std::nullopt;
    return std::string(token);
}

// Invalid bytes decode to the replacement character, so encoding the text again no longer gives
// the bytes that came in.
bool valid_utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUtf8() ==
           QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// A started CLI. Whoever receives it must close the read end and reap the process.
struct Spawned {
    pid_t pid = -1;
    int out = -1;
};

std::optional<Spawned> start_cli(const std::filesystem::path& program, const platform::EnvironmentMap& env) {
    int pipe_fds[2];
    // Close-on-exec keeps the pipe out of other programs started meanwhile, which could otherwise
    // hold it open. The copy made for descriptor 1 below does not carry the flag, so the CLI keeps
    // its output.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    platform::EnvironmentMap merged = platform::current_environment();
    // The given environment wins over the app's own where both set a name.
    for (const auto& [name, value] : env) merged[name] = value;
    std::vector<std::string> entries;
    for (const auto& [name, value] : merged) entries.push_back(name + "=" + value);
    // These pointers lead into the strings of entries, so that vector must be complete before the
    // first one is taken and must live until the spawn.
    std::vector<char*> envp;
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program.string();
    std::string flag = "--version";
    std::array<char*, 3> argv{path.data(), flag.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // A CLI that reads its input gets the end at once instead of waiting for someone to type.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A group of its own, so that a deadline ends what the CLI started too.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's own pid the group's id, and that is the number installed_version
    // hands to killpg.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe_fds[1]);
    // The parent's write end is closed by now whether or not the spawn worked; while it stayed
    // open, the pipe would never report its end.
    if (failed != 0) {
        ::close(pipe_fds[0]);
        return std::nullopt;
    }
    return Spawned{pid, pipe_fds[0]};
}

// Reads what is there now; false at the end of the output.
bool drain(int fd, std::string& out, int wait_ms) {
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    // Nothing to read within the wait, or a failed poll, counts as still open; the caller's
    // deadline bounds how often that repeats.
    if (::poll(&p, 1, wait_ms) <= 0) return true;
    char buffer[16384];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    // Past the limit the output is still read, so the CLI never blocks on a
    // full pipe, but no longer kept.
    if (out.size() < output_limit) out.append(buffer, std::min(static_cast<std::size_t>(n), output_limit - out.size()));
    return true;
}

}  // namespace

std::optional<std::string> extract_version(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (!token_char(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && token_char(text[end])) ++end;
        // A refused token is passed over: in "codex-cli 0.46.0" the first has no dot, and the
        // second is returned.
        if (auto version = accepted(text.substr(i, end - i))) return version;
        i = end;
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text) {
    std::vector<std::uint64_t> numbers;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(text.find('.', start), text.size());
        std::string_view piece = text.substr(start, end - start);
        if (piece.starts_with('+')) piece.remove_prefix(1);
        // An empty piece fails here, so an empty text and one with a trailing dot such as "1."
        // have no version.
        if (!all_digits(piece)) return std::nullopt;
        std::uint64_t value = 0;
        for (char c : piece) {
            const auto digit = static_cast<std::uint64_t>(c - '0');
            // Tested before the multiplication, which would wrap around silently. A part of 21
            // nines is beyond 64 bits and makes the whole version unreadable.
            if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
            value = value * 10 + digit;
        }
        numbers.push_back(value);
        if (end == text.size()) return numbers;
        start = end + 1;
    }
}

bool is_newer(std::string_view a, std::string_view b) {
    const auto left = parse_version(a);
    const auto right = parse_version(b);
    // An unreadable side makes the answer false in both directions, so such an agent is not
    // listed.
    if (!left || !right) return false;
    // Vectors compare part by part as numbers: 1.10.0 is above 1.9.9 because 10 > 9. When one is
    // the beginning of the other, the longer is higher.
    return *left > *right;
}

std::optional<std::string_view> npm_package(std::string_view agent_id) {
    if (agent_id == "claude") return "@anthropic-ai/claude-code";
    if (agent_id == "codex") return "@openai/codex";
    if (agent_id == "gemini") return "@google/gemini-cli";
    if (agent_id == "cline") return "cline";
    return std::nullopt;
}

// The registry and the CLI's time limit keep the defaults of the struct.
AgentCheckSetup login_setup() {
    AgentCheckSetup setup;
    setup.find_program = [](std::string_view name) { return env::find_program(name); };
    setup.env = [] { return env::login_env(); };
    setup.http.connect_limit = std::chrono::seconds(15);
    setup.http.head_limit = std::chrono::seconds(20);
    setup.http.headers = {"accept: application/json"};
    return setup;
}

// Alternates between reading the pipe and asking, without blocking, whether the CLI has ended. The
// exit status is not looked at, so a CLI that prints its version and then fails still counts.
std::optional<std::string> installed_version(std::string_view command, const AgentCheckSetup& setup) {
    const auto program = setup.find_program ? setup.find_program(command) : std::nullopt;
    if (!program) return std::nullopt;
    const auto spawned = start_cli(*program, setup.env ? setup.env() : platform::EnvironmentMap{});
    if (!spawned) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + setup.cli_limit;
    std::string out;
    bool open = true;
    bool ended = false;
    int status = 0;
    while (!ended) {
        // Tested in each round. A round waits 50 ms at most for output, so the limit is overrun
        // only slightly.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::killpg(spawned->pid, SIGKILL);
            (void)platform::retry_on_eintr([&] { return ::waitpid(spawned->pid, &status, 0); });
            ::close(spawned->out);
            return std::nullopt;
        }
        if (open)
            open = drain(spawned->out, out, 50);
        else
            // The pipe closed as the CLI ends: its exit is a moment away.
            ::usleep(1'000);
        // With WNOHANG the call returns 0 while the CLI runs; the pid means that it has ended and
        // is reaped.
        ended = ::waitpid(spawned->pid, &status, WNOHANG) == spawned->pid;
    }
    // What is written already is read; a child the CLI left running that
    // keeps the pipe open is not waited for.
    while (open && out.size() < output_limit) {
        pollfd p{.fd = spawned->out, .events = POLLIN, .revents = 0};
        if (::poll(&p, 1, 0) <= 0) break;
        open = drain(spawned->out, out, 0);
    }
    ::close(spawned->out);
    if (!valid_utf8(out)) return std::nullopt;
    return extract_version(out);
}

// Asks for "/<package>/latest" and takes the version from the answer, so "3.0.0-next.1" comes back
// as "3.0.0".
base::Result<std::string> newest_version(std::string_view package, const AgentCheckSetup& setup) {
    auto body =
        updates::http_get_limited(setup.registry + "/" + std::string(package) + "/latest", registry_limit, setup.http);
    if (!body) return std::unexpected(std::move(body.error()));
    auto read = base::parse_json(*body);
    if (!read) return std::unexpected(std::move(read.error()).context("reading the registry's answer"));
    const base::Json& json = *read;
    // An answer such as [1] is not an object: find is not called on it, and the test below gives
    // the same error as for a version that is missing or not a string.
    const auto named = json.is_object() ? json.find("version") : json.end();
    if (!json.is_object() || named == json.end() || !named->is_string())
        return std::unexpected(base::Error("the registry named no version"));
    auto version = extract_version(named->get<std::string>());
    if (!version) return std::unexpected(base::Error("the registry named no version"));
    return *version;
}

std::optional<AgentUpdate> check_agent(const agent::SupportedAgent& agent, const AgentCheckSetup& setup) {
    const auto package = npm_package(agent.id);
    if (!package) return std::nullopt;
    // The CLI comes before the registry, so no request is made for an agent that is not installed
    // or does not tell its version.
    auto installed = installed_version(agent.command, setup);
    if (!installed) return std::nullopt;
    auto latest = newest_version(*package, setup);
    if (!latest) {
        QM_LOG_TO(log_target, base::log::Level::Debug, "the newest version of {}: {}", *package,
                  latest.error().with_causes());
        return std::nullopt;
    }
    if (!is_newer(*latest, *installed)) return std::nullopt;
    // The entry points to the agent and does not copy it, so the agent must outlive the entry.
    return AgentUpdate{.agent = &agent, .installed = std::move(*installed), .latest = std::move(*latest)};
}

// Agents are asked one after the other, so their waits add up, and the result keeps the order of
// supported_agents.
std::vector<AgentUpdate> check_all(const AgentCheckSetup& setup) {
    std::vector<AgentUpdate> behind;
    for (const agent::SupportedAgent& agent : agent::supported_agents())
        if (auto update = check_agent(agent, setup)) behind.push_back(std::move(*update));
    return behind;
}

}  // namespace workspace::agent_updates
