#pragma once

// The slow steps of moving a chat between the chat and its agent's own
// program: typing a prompt into the program once it is ready for input,
// counting the steps the program's own record of the session holds when the
// chat moves there, and adding to the chat what was said in the program
// since, when it comes back.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/app.h"
#include "runtime/entity.h"
#include "runtime/task.h"
#include "store/handle.h"
#include "terminal/terminal.h"

namespace workspace {

// The program counts as ready once it switched bracketed paste on; it gets
// the text anyway after 240 looks 250 ms apart.
inline constexpr std::chrono::milliseconds cli_ready_poll{250};
inline constexpr int cli_ready_polls = 240;

// Types `text` into the terminal's program once it is ready, then Enter.
// Nothing is typed into a program that ended first.
runtime::Task<void> type_into_cli(runtime::App& app, runtime::WeakEntity<terminal::Terminal> terminal,
                                  std::string text);

struct StepRequest {
    std::optional<std::filesystem::path> transcript;
    std::string agent_id;
    std::optional<std::string> session_id;
    std::filesystem::path folder;
    std::vector<std::pair<std::string, std::string>> env;
};

// The steps the program's record holds; 0 when it cannot be read. Blocking.
std::size_t count_cli_steps(const StepRequest& request);

struct StepImport {
    enum class Kind : std::uint8_t { Unreadable, Added, Failed } kind = Kind::Added;
    std::size_t added = 0;
    std::string error;
};
// Adds the steps after the chat's mark to its messages. Blocking.
StepImport import_cli_steps(const StepRequest& request, const store::StoreHandle& store, std::int64_t chat_id,
                            std::uint64_t mark);

}  // namespace workspace
