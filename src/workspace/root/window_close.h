#pragma once

// Closing one workspace window while another stays open: the program goes
// on, and so does nearly everything the window showed (each workspace's
// chats live in the app-wide hub, typed text is kept as it is typed). What
// goes with the window alone is asked about in it first: a file's changes
// that no kept copy holds, and a new chat whose words the store has not
// taken. The last workspace window's close is an ending of the program
// instead (`end_program`).

#include <cstdint>
#include <string>
#include <vector>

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
    bool empty() const { return files.empty() && chats.empty(); }
};
HeldAlone held_alone(const Workspace& root, const runtime::App& app);

inline constexpr std::string_view close_window_question = "close-window-unsaved";

// Whether the window may close now, another workspace window staying open:
// true when it holds nothing alone, or once the user answered Close; else
// asks "Close without saving?" in it and answers false, closing it on Close.
bool may_close_one_of_several(runtime::App& app, std::uint64_t window_id);

}  // namespace workspace
