#pragma once

// Copying Markdown out of a view: a readable plain text for editors and the
// HTML form for word processors and mail, on the clipboard together.

#include <optional>
#include <string>
#include <string_view>

namespace runtime {
class App;
}
namespace gui {
class Window;
}

namespace ui {

// The blocks of the text without Markdown syntax, joined by blank lines:
// list markers and task boxes kept, table cells separated by tabs. A text
// that is too deep, or that the parser cannot read within its memory and
// time budget, is its own plain form.
std::string markdown_to_plain(std::string_view text);

// The GitHub Flavored Markdown as HTML, with raw HTML escaped and links of
// unsafe schemes dropped, converted under the parser's memory and time
// budget; nothing when the text is too deep or does not convert within it.
std::optional<std::string> markdown_to_html(std::string_view text);

// Puts the plain form on the clipboard, with the HTML form beside it once the
// program has started. Reports nothing: a text that does not convert is
// copied as plain text only. A text longer than one parse step is converted
// on a worker: it is copied as it is at once, and its forms follow.
void copy_markdown_rich(std::string_view text, runtime::App& app);

// The window's selected text, trimmed of white space, copied as Markdown
// (its plain and HTML forms; a selection in a view's document keeps the
// document's own text as the plain form). False, copying nothing, when nothing but white
// space is selected, so that a Copy can go on to whoever else takes it.
bool copy_selection(gui::Window& window, runtime::App& app);

// Set once by the program's start, after the theme and the kit are set up;
// never cleared. Before it, a rich copy writes plain text only.
void set_rich_copy_started();
bool rich_copy_started();

}  // namespace ui
