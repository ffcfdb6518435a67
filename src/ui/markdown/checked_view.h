#pragma once

// The guard for a text too long to be checked whole where its Markdown view
// is made (a stored chat's reply opened again, a long file's block): the
// view checks it as it takes it in, a step a frame, so no frame holds the
// whole check. The depth scan runs as the view's admit hook before each step
// is parsed, and each step's parse is itself tried under the parser's limits;
// either failing makes the view emit `kit::markdown::ParseFailed`, and its
// owner shows `checked_fallback` in its place.
//
//   hooks.admit = ui::depth_admit();
//   ... on ParseFailed: view.set_text(ui::checked_fallback(view, source), cx);

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "kit/markdown/view.h"

namespace ui {

// Texts longer than this are checked by their view; shorter ones whole, by
// `safe_markdown`, which then costs less than a frame.
inline constexpr std::size_t whole_check_bytes = kit::markdown::MarkdownView::parse_step_bytes;

// The program's depth limits as an admit hook: each byte is scanned once, as
// the view reaches it, and a text set anew is scanned from its start.
std::function<bool(std::string_view text, std::size_t from)> depth_admit();

// What a view that emitted ParseFailed shows of `source`: the notice of a
// text nested too deeply when the hook refused it, of one that could not be
// read when its parse failed, over the text as written.
std::string checked_fallback(const kit::markdown::MarkdownView& view, std::string_view source);

}  // namespace ui
