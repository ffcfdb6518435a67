#pragma once

// Closing one window while the program goes on: a workspace window beside
// another, or any companion window (a board, a deck, a studio, a file's own
// window). Nearly everything the window showed lives on (each workspace's
// chats live in the app-wide hub, typed text is kept as it is typed). What
// goes with the window alone is asked about in it first: a file's changes
// that no kept copy holds, and a new chat of one of its chat panels whose
// words the store has not taken. The last workspace window's close is an
// ending of the program instead (`end_program`).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/window.h"
#include "runtime/app.h"

namespace workspace {

class Workspace;

// What only one workspace window holds, each named as the question names it.
struct HeldAlone {
    // Files' display paths, with the first one's reason.
    std::vector<std::string> files;
    std::string files_reason;
    // Quoted chat titles, with the first one's reason.
    std::vector<std::string> chats;
    std::string chats_reason;
    // The window's own work, named with the chats (`OwnWork`).
    std::optional<std::string> own;
    bool empty() const { return files.empty() && chats.empty(); }
};
// What closes with the window `window_id`: the chats of every chat panel it
// drew, and for a workspace window (`root`) its screens' files and chats.
HeldAlone held_alone(const runtime::App& app, std::uint64_t window_id, const Workspace* root = nullptr);

inline constexpr std::string_view close_window_question = "close-window-unsaved";

// What a window holds of its own that its own close rule asks about (a
// studio's unexported edit, a page's last change). When a chat goes with the
// window too, the chats' question names both, and its Close lets the
// window's own rule go (`let_go`), so that one question is asked, not two.
struct OwnWork {
    // The sentence that names it; none while there is nothing unsaved.
    std::function<std::optional<std::string>(const runtime::App&)> lost;
    std::function<void(runtime::App&)> let_go;
    // Set where `lost` can tell only after an answer (a page sends what its
    // file has not taken first): starts it and says true when there is
    // nothing to wait for, else runs `answered` once it is in or its time
    // ran out, which `lost` then names as possibly lost.
    std::function<bool(runtime::App&, std::function<void(runtime::App&)> answered)> learn;
};
void note_window_own_work(runtime::App& app, std::uint64_t window_id, OwnWork work);

// Whether the window may close now, another workspace window staying open:
// true when it holds nothing alone, or once the user answered Close; else
// asks "Close without saving?" in it and answers false, closing it on Close.
bool may_close_one_of_several(runtime::App& app, std::uint64_t window_id);

// The same for a window that is not a workspace window, found by `find`
// (a companion window's frame): true when none of its chat panels holds a
// chat that goes with it, or once the user answered Close.
bool may_close_carrying_chats(runtime::App& app, std::uint64_t window_id,
                              std::function<gui::Window*(std::uint64_t)> find);

}  // namespace workspace
