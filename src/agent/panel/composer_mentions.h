#pragma once

// What the composer's "@" mentions draw from and show: the open menu with
// the match under way for what is typed, the workspace's files and symbols
// as last loaded with when, the load under way, and the fetch of the shared
// browser tabs (one at a time).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/connection/workspace_folders.h"
#include "agent/panel/mention_complete.h"
#include "runtime/clock.h"
#include "runtime/task.h"

namespace agent {

// The open menu and the match of what is typed now, made off the window's
// thread. A menu shown, closed or replaced drops the match under way, so
// that one which ends later never opens a menu the user closed nor takes
// the place of a newer key's.
class MentionMenuState {
public:
    const std::optional<MentionMenu>& shown() const { return m_menu; }
    MentionMenu* open() { return m_menu ? &*m_menu : nullptr; }
    void show(std::optional<MentionMenu> menu) {
        m_match.reset();
        m_menu = std::move(menu);
    }
    void close() { show(std::nullopt); }
    // The menu stays while `match` ranks what is typed; a match under way
    // before it is dropped.
    void matching(runtime::Task<void> match) { m_match = std::move(match); }
    bool matching() const { return m_match.has_value(); }
    // From the match itself, with its result: it ends once it returns.
    void match_ended() {
        if (m_match) m_match->detach();
        m_match.reset();
    }

private:
    std::optional<MentionMenu> m_menu;
    std::optional<runtime::Task<void>> m_match;
};

struct ComposerMentions {
    MentionMenuState menu;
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
