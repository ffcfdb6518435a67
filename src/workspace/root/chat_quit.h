#pragma once

// Quitting while chats hold words not sent yet: messages waiting for their
// turn and the draft of a chat at work are not sent, only kept for the next
// start (`agent::keep_chat_input_for_next_start`, on the quit road). The
// user is asked first, as for unsaved files, with the chats named.

#include <functional>

#include "runtime/app.h"

namespace workspace {

// True when no chat would lose what the user wrote; else asks in the main
// window ("quit-chats") and answers false, the quit going on once the user
// confirms, through the checks that come after this one.
bool may_quit_losing_chat_input(runtime::App& app, std::function<bool(runtime::App&)> then);

// True when every chat's entries are stored; else asks in the main window
// ("quit-unsaved-chats") and answers false, the quit going on once the user
// confirms, through the checks that come after this one.
bool may_quit_losing_unsaved_chats(runtime::App& app, std::function<bool(runtime::App&)> then);

// Puts these questions in front of the installed quit check (the studio
// windows' and the unsaved changes'), which is asked once it is answered.
void install_chat_quit_question(runtime::App& app);

}  // namespace workspace
