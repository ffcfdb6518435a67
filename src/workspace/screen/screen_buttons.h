#pragma once

// What the screen builds for other views: the settings' agents page's
// button that looks again for installed agents, and the notice of a
// companion window that could not be made.

#include <cstdint>
#include <functional>
#include <memory>

#include "base/error.h"
#include "gui/element.h"
#include "runtime/app.h"
#include "runtime/hooks.h"

namespace workspace {

// A whiteboard or slide deck window that could not be made, told in the
// window the request came from when it is still open.
enum class CompanionKind : std::uint8_t { Board, Deck };
void companion_window_failed(CompanionKind kind, const base::Error& error, const std::weak_ptr<gui::Window*>& window);

// How the settings dialog looks again for agents; absent until it exists.
struct AgentRecheck {
    std::function<void(gui::Window&, runtime::App&)> run;
};
QM_HOOK(workspace, AgentRecheck);

// "Check again"; disabled while nothing can look again.
gui::Element agents_recheck_button(gui::Window& window, runtime::App& app);

}  // namespace workspace
