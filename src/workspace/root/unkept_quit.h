#pragma once

// Quitting while unsaved changes have no kept copy: those changes would not
// come back at the next start, so the user is asked first, as for any
// unsaved change.

#include "runtime/app.h"

namespace workspace {

// True when no open document would lose its changes; else asks in the
// main window ("quit-unkept") and answers false, the quit going ahead once
// the user confirms.
bool may_quit_losing_unkept(runtime::App& app);

// Wraps the installed quit check (the studio windows') so that it asks
// this too, after it.
void install_unkept_quit_question(runtime::App& app);

}  // namespace workspace
