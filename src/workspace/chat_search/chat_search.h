#pragma once

// The search over the words of every stored chat message, shown as a dialog
// over a workspace window. Typing searches again after a short pause, on a
// background thread over the store's own read-only connection; the newest
// search alone may change what is listed. Picking a hit closes the dialog
// and opens that chat at that message.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "gui/element.h"
#include "gui/input.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/task.h"
#include "store/sessions.h"

namespace workspace {
class Workspace;
}

namespace workspace::chat_search {

using MessageHit = store::SearchHit;

// The wait after the last change of the query before the store is asked.
inline constexpr std::chrono::milliseconds search_pause{120};
inline constexpr std::int64_t hit_limit = 50;

class ChatSearch {
public:
    using Cx = runtime::Context<ChatSearch>;

    // The dialog over `window`, searching the chats of `scope` until widened
    // (every chat when none); the input has the focus and nothing is
    // searched yet.
    static runtime::Entity<ChatSearch> open(gui::Window& window, std::optional<std::int64_t> scope,
                                            runtime::WeakEntity<Workspace> workspace, runtime::App& app);

    ChatSearch(std::optional<std::int64_t> scope, runtime::WeakEntity<Workspace> workspace);

    std::optional<std::int64_t> scope;
    std::vector<MessageHit> hits;
    gui::FocusHandle focus_handle;
    // Replaced by every new search, which cancels the one before.
    std::optional<runtime::Task<void>> pending;
    gui::TextInput input;
    bool everywhere = false;
    bool searched = false;
    // The window's root view, for the workspaces' names and opening hits.
    runtime::WeakEntity<Workspace> workspace;
    std::uint64_t window_id = 0;
    std::uint64_t dialog = 0;

    void on_input_changed(Cx& cx);
    void search(Cx& cx);
    void toggle_everywhere(Cx& cx);
    void finish_search(base::Result<std::vector<MessageHit>> result, Cx& cx);
    // Closes the dialog, then opens the hit's chat at its message.
    void pick(std::size_t index, gui::Window& window, Cx& cx);

    gui::Element render(gui::Window& window, Cx& cx);
};

// The snippet as drawn: the runs between U+0001 and U+0002 marked, the marks
// dropped, a line break shown as one space.
struct SnippetRun {
    std::string text;
    bool highlighted = false;
    friend bool operator==(const SnippetRun&, const SnippetRun&) = default;
};
std::vector<SnippetRun> snippet_runs(std::string_view snippet);

}  // namespace workspace::chat_search
