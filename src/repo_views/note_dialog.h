#pragma once

// The dialog that pins a note to a line of the reviewed diff: it quotes the
// line the note is on, asks what should change there and hands the answer
// to the changes panel, which keeps it unless it is blank.

#include <cstdint>
#include <string>

#include "git/diff.h"
#include "gui/window.h"
#include "repo/changes_panel.h"
#include "repo/review_notes.h"
#include "runtime/app.h"

namespace repo_views {

// The diff line on that side with that number, its sign kept: a note on the
// old side only ever quotes a removed line. Empty when no line matches.
std::string quoted_line(const git::DiffFile& file, bool removed, std::uint32_t line);

// The file is looked up among the panel's changes by the target's path.
void open_note_dialog(gui::Window& window, runtime::App& app, runtime::WeakEntity<repo::ChangesPanel> panel,
                      const repo::NoteTarget& target);

}  // namespace repo_views
