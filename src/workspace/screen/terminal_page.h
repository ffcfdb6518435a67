#pragma once

// The result pane's terminals tool: the terminal panel over the
// workspace's terminals from the terminal hub, as the screen's
// `TerminalPage`. The panel's requests reach the screen as the tests
// tool's events (text for the chat, a file to open).

#include <cstdint>
#include <memory>

#include "gui/window.h"
#include "runtime/app.h"
#include "workspace/screen/tool_pages.h"

namespace workspace {

// The makers the program installs in `ToolPageMakers::terminal` and
// `ToolPageMakers::terminals_kept`.
std::shared_ptr<TerminalPage> make_terminal_page(const PageContext& context, gui::Window& window, runtime::App& app);
bool workspace_terminals_kept(std::int64_t workspace_id, const runtime::App& app);

}  // namespace workspace
