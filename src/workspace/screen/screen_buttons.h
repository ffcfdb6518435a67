#pragma once

// Two buttons the screen builds for other views: sending an app crash from
// the device log to the chat, and the settings' agents page looking again
// for installed agents.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "gui/element.h"
#include "runtime/app.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

// What the device log captured of a crash.
struct CrashCapture {
    struct Line {
        std::string tag;
        std::string text;
        // The line the log marked as the crash's own.
        bool marked = false;
        friend bool operator==(const Line&, const Line&) = default;
    };
    std::optional<std::string> text;
    std::vector<Line> lines;
    friend bool operator==(const CrashCapture&, const CrashCapture&) = default;
};

// The attachment's text: the capture's text, then one "tag: text" line each.
std::string crash_capture_text(const CrashCapture& capture);

// "Send to chat": the capture becomes an attachment of the screen's chat.
gui::Element crash_to_chat_button(CrashCapture capture, runtime::WeakEntity<WorkspaceScreen> screen,
                                  gui::Window& window);

// A whiteboard or slide deck window that could not be made, told in the
// window the request came from when it is still open.
enum class CompanionKind : std::uint8_t { Board, Deck };
void companion_window_failed(CompanionKind kind, const base::Error& error, const std::weak_ptr<gui::Window*>& window);

// How the settings dialog looks again for agents; absent until it exists.
struct AgentRecheck {
    std::function<void(gui::Window&, runtime::App&)> run;
};

// "Check again"; disabled while nothing can look again.
gui::Element agents_recheck_button(gui::Window& window, runtime::App& app);

}  // namespace workspace
