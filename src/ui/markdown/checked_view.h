#pragma once

// The one door by which a Markdown text reaches a view under the guard. A
// text up to `whole_check_bytes` is checked whole where it is handed over,
// which costs less than a frame; a longer one is checked by its view as it
// takes it in, a step a frame, so no frame holds the whole check. The depth
// scan runs as the view's check before each step is parsed, and each step's
// parse is itself tried under the parser's limits; either failing puts the
// guard's notice over the text as written in the view's place.
//
//   ui::CheckedMarkdown shown = ui::checked_markdown(text);
//   MarkdownView(std::move(shown.text), hooks, options, std::move(shown.check));
//   view.set_text(std::move(shown.text), cx, std::move(shown.check));
//
// Checking a longer text whole on the window's thread is a bug the guard
// stops at (`safe_markdown`).

#include <cstddef>
#include <string>
#include <string_view>

#include "kit/markdown/view.h"

namespace ui {

// Texts longer than this are checked by their view; shorter ones whole, by
// `safe_markdown`.
inline constexpr std::size_t whole_check_bytes = kit::markdown::MarkdownView::parse_step_bytes;

// What a view is given of a text: the text and the check its view makes.
struct CheckedMarkdown {
    std::string text;
    kit::markdown::Check check;
};
// A text checked whole has its fallback in its place and no check left; a
// longer one comes as it is, with the depth scan and the fallback.
CheckedMarkdown checked_markdown(std::string_view text);

// The depth scan alone, for an owner that shows a failed text its own way
// when its view emits ParseFailed (a reply, whose view shows a text made
// from the source).
kit::markdown::Check depth_check();

// What such an owner shows of `source`: the notice of a text nested too
// deeply when the check refused it, of one that could not be read when its
// parse failed, over the text as written.
std::string checked_fallback(const kit::markdown::MarkdownView& view, std::string_view source);

}  // namespace ui
