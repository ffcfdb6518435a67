#pragma once

// The one way a control of the panel's views acts on the panel: through a
// weak handle, so a click that arrives after the panel was released does
// nothing.

#include <utility>

#include "agent/panel/chat_panel.h"
#include "runtime/app.h"
#include "runtime/entity.h"

namespace agent {

template <class F>
void on_panel(const runtime::WeakEntity<ChatPanel>& panel, runtime::App& app, F&& fn) {
    (void)panel.update(app, [&](ChatPanel& p, ChatPanel::Cx& cx) { fn(p, cx); });
}

}  // namespace agent
