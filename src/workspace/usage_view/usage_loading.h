#pragma once

// One read of the usage: the agents' own session files, the usage days the
// program's chats stored and the price list, joined into one `UsageData`.
// Blocking; it runs on the background executor and never fails: a source
// that cannot be read contributes nothing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "agent/cli_sessions/usage_scan.h"
#include "store/handle.h"
#include "workspace/usage_view/prices.h"
#include "workspace/usage_view/usage_data.h"

namespace workspace {

// What a read takes from the machine; the program's own by default.
struct UsageSources {
    // The agents' logs from `since_ms` on.
    std::function<agent::UsageScan(std::int64_t since_ms, agent::UsageProgress& progress)> scan;
    std::function<std::optional<std::filesystem::path>(std::string_view command)> find_program;
    std::function<Prices()> prices;
    std::function<std::int64_t()> now_ms;
};
UsageSources program_usage_sources();

LoadedUsage read_session_usage(agent::UsageProgress& progress, const store::StoreHandle& store,
                               const UsageSources& sources);

}  // namespace workspace
