#pragma once

// The text of the tabs the user shared, for the chat composer: each tab is
// read with the extension's page-to-Markdown script in a world of its own,
// which the page's scripts can neither see nor change. Tabs an agent holds
// are the agent's, not the user's, and are left out.

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.h"
#include "chrome_link/agent_chrome.h"
#include "runtime/app.h"

namespace browser {

struct SharedTabText {
    std::string title;
    std::string url;
    // The page as Markdown, or why it could not be read.
    std::string text;
    bool operator==(const SharedTabText&) const = default;
};

inline constexpr std::size_t shared_tabs_read_limit = 8;
inline constexpr std::size_t shared_text_byte_limit = 102'400;
inline constexpr std::string_view shared_text_cut_note = "\n\n(The page goes on; this is its start.)";

// At most the byte limit, cut before a character that would straddle it,
// followed by the note; a text within the limit stays whole.
std::string cut_shared_text(std::string text);

using SharedTabsTask = runtime::Task<base::Result<std::vector<SharedTabText>>>;

// Starts reading the first tabs of the shared group that no agent holds, one
// after another; fails at once while the extension is not connected.
[[nodiscard]] base::Result<SharedTabsTask> read_shared_tabs(AgentChrome& chrome, runtime::Context<AgentChrome>& cx,
                                                            runtime::App& app);

}  // namespace browser
