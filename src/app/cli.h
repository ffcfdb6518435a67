#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/pending.h"
#include "base/error.h"
#include "mcp/session.h"

namespace app {

extern const std::string_view usage_text;

// What the command line leads to.
struct Launch {
    enum class Kind { Exit, Open };
    Kind kind = Kind::Open;
    int exit_code = 0;
    std::vector<std::string> paths;
    // The quick chat is shown: by the running instance, else by this one
    // once it has started.
    bool quick_chat = false;

    static Launch exit(int code) { return {.kind = Kind::Exit, .exit_code = code, .paths = {}, .quick_chat = false}; }
    static Launch open(std::vector<std::string> paths) {
        return {.kind = Kind::Open, .exit_code = 0, .paths = std::move(paths), .quick_chat = false};
    }
    static Launch quick_chat_window() { return {.kind = Kind::Open, .exit_code = 0, .paths = {}, .quick_chat = true}; }
};

// The arguments as the program was given them, without its own path, after
// the platform's mending rules.
std::vector<std::string> collect_arguments(int argc, char** argv);

// Runs a sub-command or decides what the application start is to do.
Launch dispatch(std::span<const std::string> args);

int run_ctl(std::span<const std::string> args);
int run_mcp(std::span<const std::string> args);
int run_agy_acp();
// Reads the hook's event from `input` (a file descriptor, normally 0).
int run_agent_hook(std::span<const std::string> args, int input);

// The mcp sub-command's options, or nothing when the arguments are not usable.
std::optional<mcp::McpOptions> parse_mcp_args(std::span<const std::string> args);

// The most bytes a hook event may have; the rest of the input is not read.
inline constexpr std::size_t hook_input_limit = 64u * 1024 * 1024;
// Reads `fd` to its end or to `limit` bytes; a read error ends the reading.
std::string read_limited(int fd, std::size_t limit);
// The agent.event params of a hook event, or nothing when the bytes are not
// one JSON value.
std::optional<base::Json> hook_event_params(std::string_view pane, std::string_view input);

// Output to a stream that is connected to nothing is dropped.
void write_to(std::FILE* stream, std::string_view text);

}  // namespace app
