/*
 * Finds the text of a diff line by side and number, and opens a dialog that turns typed text into
 * a note on that line. Opening it resolves the target to a place, looks the file up in the panel
 * and copies the quoted line into a draft. The callbacks carry that draft and a weak handle to the
 * panel, so none of them keeps the panel alive or acts once it is gone. Typing stores the draft in
 * the panel, confirming adds the finished note and cancelling clears the stored draft.
 */
#include "repo_views/note_dialog.h"

#include <algorithm>

#include <fmt/format.h>

#include "gui/input.h"
#include "kit/dialog.h"
#include "kit/diff/diff_rows.h"
#include "kit/text_field.h"

namespace repo_views {

using runtime::App;

std::string quoted_line(const git::DiffFile& file, bool removed, std::uint32_t line) {
    for (const git::DiffHunk& hunk : file.hunks) {
        std::uint32_t old_line = kit::hunk_start(hunk.header, '-');
        std::uint32_t new_line = kit::hunk_start(hunk.header, '+');
        for (const std::string& text : hunk.lines) {
            // A line with no text at all counts as context; calling front() on an empty string
            // would be undefined.
            const char sign = text.empty() ? ' ' : text.front();
            if (sign == '+') {
                if (!removed && new_line == line) return text;
                ++new_line;
            } else if (sign == '-') {
                if (removed && old_line == line) return text;
                ++old_line;
            } else if (sign != '\\') {
                if (!removed && new_line == line) return text;
                ++old_line;
                ++new_line;
            }
        }
    }
    return {};
}

void open_note_dialog(gui::Window& window, App& app, runtime::WeakEntity<repo::ChangesPanel> panel,
                      const repo::NoteTarget& target) {
    const repo::NotePlace place = repo::note_place(target);
    std::string quoted;
    // If the panel is gone or has no diff for the path, the quote stays empty and the dialog opens
    // all the same.
    if (const auto live = panel.upgrade()) {
        if (const git::DiffFile* file = live.read(app).diff_of(target.path))
            quoted = quoted_line(*file, place.removed, place.line);
    }
    repo::ReviewNote draft{.path = target.path,
                           .line_text = std::move(quoted),
                           .text = {},
                           .line = place.line,
                           .from_review = false,
                           .removed = place.removed};
    gui::TextInput input({.placeholder = "What should change here?",
                          .keeping = gui::kept_under("the changes panel's notes, as a note")});
    // Kept as it is typed, with the panel's notes: a quit meanwhile finds it
    // among them at the next start.
    input.on_event([panel, draft](gui::TextInputEvent event, const std::string& text, gui::Window&, App& a) {
        if (event != gui::TextInputEvent::Changed) return;
        // Each change starts from a fresh copy, since this callback runs many times and the
        // captured draft must stay as it was.
        repo::ReviewNote typed = draft;
        typed.text = text;
        panel.update_if_live(a, [&](repo::ChangesPanel& p, auto&) { p.keep_note_draft(std::move(typed)); });
    });
    // The line and its quote are fixed now; what the file does meanwhile does not move them.
    auto confirm = [panel, draft, input](gui::Window&, App& a) {
        repo::ReviewNote note = draft;
        note.text = input.text();
        panel.update_if_live(a, [&](repo::ChangesPanel& p, auto& cx) { p.add_note(cx, std::move(note)); });
    };
    // Passing no draft clears what typing has stored, so a cancelled note is not kept as
    // unfinished.
    auto cancel = [panel](gui::Window&, App& a) {
        panel.update_if_live(a, [](repo::ChangesPanel& p, auto&) { p.keep_note_draft(std::nullopt); });
    };
    // Confirm and cancel are each given twice, to a button and to the dialog itself, so both ways
    // of closing do the same work.
    kit::open_dialog(
        window,
        {.id = "note-dialog",
         .title = fmt::format("Note on {}:{}", target.path, place.line),
         .body = [input](gui::Window& w, App&) -> gui::Element {
             return gui::div().w_full().child(kit::text_field(w, "note-text", input));
         },
         .width = gui::rem(32.5),
         .buttons =
             {kit::DialogButton{
                  .id = "dialog-cancel", .label = "Cancel", .variant = kit::ButtonVariant::Ghost, .on_click = cancel},
              kit::DialogButton{
                  .id = "dialog-ok", .label = "Add note", .variant = kit::ButtonVariant::Primary, .on_click = confirm}},
         .on_confirm = confirm,
         .on_cancel = cancel,
         .initial_focus = input.focus_handle()});
}

}  // namespace repo_views
