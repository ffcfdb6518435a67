#pragma once

// What the rest of the program hands to the quick chat window's chat. Its
// panel takes the same requests as a workspace screen's (see
// panel_requests.h), and while the quick chat window is the one the user
// works in, what the browser sends goes there rather than into a workspace
// window.

#include <string>
#include <vector>

#include "agent/panel/composer.h"
#include "base/error.h"
#include "runtime/app.h"
#include "store/sessions.h"
#include "workspace/screen/panel_requests.h"

namespace workspace::quick_chat {

// The quick chat's panel once the window was made, shown or hidden; without
// one the requests sent to it do not run. A stored chat goes through
// open_stored_chat instead, which the window remembers.
panel_requests::Panel chat_panel(const runtime::App& app);

// A stored chat of the quick chat's workspace shown in its panel and kept in
// "quick_chat.session" for the next start; a chat of another workspace is
// not the quick chat's and changes nothing.
void open_stored_chat(runtime::App& app, store::Session row);

// The quick chat window is on screen and the user worked in it last of the
// program's windows: it is active, or another program (the browser the items
// come from) took over from it.
bool in_front(const runtime::App& app);
// A workspace window came forward: the quick chat is no longer in front.
void other_window_activated(runtime::App& app);

// Items from the browser go into the quick chat's composer, each once, in
// order, the window brought forward first when asked. The answer names where
// they went, as for a workspace's chat.
[[nodiscard]] base::Result<std::string> take_browser_items(runtime::App& app,
                                                           std::vector<agent::ComposerAttachment> items,
                                                           bool bring_forward);

}  // namespace workspace::quick_chat
