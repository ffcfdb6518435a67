#pragma once

// What the views show of a text an agent wrote: the dialog that shows a
// generated text with a button that copies it whole, the Markdown view of
// such a text, and the steps that take an agent's answer in the history and
// conflict views (the release notes in the "Changelog" dialog, a written
// resolution into its conflict block, a failure as an error notification).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "git/conflicts.h"
#include "gui/window.h"
#include "kit/markdown/view.h"
#include "runtime/app.h"

namespace repo_views {

// Opens the dialog of a generated text: the title, the text in a box of its
// own that scrolls ("generated-text") and the "copy-generated" button below
// it. It stays open until the user closes it; its number is answered.
std::uint64_t open_text_dialog(std::string title, std::string text, gui::Window& window, runtime::App& app);
// The body of that dialog, drawn again at every frame.
gui::Element render_text_dialog(const std::string& text, gui::Window& window, runtime::App& app);

// The kit's Markdown view of `text` under the element id `id`, the text
// passed through the Markdown guard first. Call it while a view renders.
// A text longer than `shown_text_bytes`, or with a line longer than
// `shown_line_bytes`, shows only its part `cut_for_showing` keeps, with a
// line saying so ("{id}-cut") and a button that copies the whole
// ("{id}-copy-whole").
gui::Element markdown_view(gui::Window& window, std::string id, std::string_view text, kit::markdown::Hooks hooks = {});
inline constexpr std::size_t shown_text_bytes = 64 * 1024;
inline constexpr std::size_t shown_line_bytes = 4096;
// The part of `text` shown: each line to `shown_line_bytes` with "…" where
// it was cut, whole characters only, the text to `shown_text_bytes`; none
// when all of it is shown.
std::optional<std::string> cut_for_showing(std::string_view text);

// The release notes an agent answered, tidied, in the "Changelog" dialog;
// a failed answer shows as an error notification and opens nothing.
void show_changelog(gui::Window& window, runtime::App& app, const base::Result<std::string>& answer);

// Puts an agent's resolution of block `block` into `resolutions` (see
// repo::take_conflict_answer); a failed answer shows as an error
// notification and changes nothing.
void take_conflict_answer(gui::Window& window, std::vector<std::optional<git::ConflictResolution>>& resolutions,
                          const base::Result<std::string>& answer, std::size_t block, bool crlf_line_breaks);

}  // namespace repo_views
