#pragma once

// A chat panel's own view, outside any window of the program, so that a
// benchmark can count its renders: a window draws it through
// agent::render_chat_panel, which notes the window it is in.

#include "agent/panel_views/chat_panel_view.h"

namespace bench_support {

inline auto bare_chat_panel_view(runtime::App& app, runtime::Entity<agent::ChatPanel> panel) {
    return agent::ChatPanelView::create(app, std::move(panel));
}

}  // namespace bench_support
