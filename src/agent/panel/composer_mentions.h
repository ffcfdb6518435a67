#pragma once

// What the composer's "@" mentions draw from and show: the open menu, the
// workspace's files and symbols as last loaded with when, the load under
// way, and the fetch of the shared browser tabs (one at a time).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/connection/workspace_folders.h"
#include "agent/panel/mention_complete.h"
#include "runtime/clock.h"
#include "runtime/task.h"

namespace agent {

struct ComposerMentions {
    std::optional<MentionMenu> menu;
    SharedPaths files = std::make_shared<const std::vector<std::string>>();
    SharedSymbols symbols = std::make_shared<const std::vector<MentionSymbol>>();
    std::optional<runtime::Instant> loaded_at;
    // The folders they were loaded from: a panel that moves to a chat of
    // other folders (a parallel run's lane's copy) loads again.
    std::vector<LabelledFolder> roots;
    std::optional<runtime::Task<void>> load;
    // Why the names of a drive below one of the folders are missing: its
    // sentence, from the last load; a load that read them all clears it.
    std::optional<std::string> drive_unanswered;
    // While the load under way waits on a drive, after offering the names
    // read so far: the line that says which drive it waits on.
    std::optional<std::string> drive_reading;
    // The names offered are those a load under way has read so far.
    bool so_far = false;
    // After a load that lacked a drive's names: waits for that drive to
    // answer, then joins its names to those shown.
    std::optional<runtime::Task<void>> late;

    bool tabs_loading = false;
    runtime::Task<void> tabs_task;
};

}  // namespace agent
