#pragma once

// Texts of the deck pages as the program fills and carries them: the page
// app's embedded files, their placeholders, and what may stand inside a
// title or a script element.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace slides {

// One file of the page app ("core.js", "slide.css", "index.html"); empty
// when the program does not carry it.
std::string page_resource_text(std::string_view name);
// The entities a title needs inside the title element.
std::string html_escape(std::string_view text);
// Every placeholder is filled in one pass over the template, so a value
// that holds another placeholder's name stays as it is.
std::string fill_template(std::string_view text, const std::vector<std::pair<std::string_view, std::string>>& values);

}  // namespace slides
