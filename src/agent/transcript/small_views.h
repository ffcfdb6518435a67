#pragma once

// Small views other panels place: the whole text of an attachment with its
// copy button, and a list's title with its count.

#include <cstdint>
#include <memory>
#include <string>

#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace agent::entry_view {

// `cut`: only the start of a longer attachment is shown.
gui::Element attachment_text_view(std::shared_ptr<const std::string> text, bool cut, gui::Window& window,
                                  runtime::App& app);
// Opens the attachment's whole text in a dialog titled `title`.
void open_attachment_text_dialog(std::string title, std::shared_ptr<const std::string> text, gui::Window& window);

gui::Element count_heading(const std::string& title, std::uint64_t count, gui::Window& window, runtime::App& app);

}  // namespace agent::entry_view
