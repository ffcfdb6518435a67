#pragma once

// A command's output drawn as rows of its last 400 lines: a plain block for
// a text that stays, and a list that lays out only what is in view for one
// that keeps changing.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/element.h"
#include "gui/list/list_state.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace uitest {

// A command's output, its last 400 lines, one row each.
gui::Element output_block(std::string id, const std::string& text, const runtime::App& app);

// The last 400 lines of an output that keeps changing, one row each in a
// list that lays out only the rows in view. Between renders the lines that
// stay keep their rows (and their measured heights): only the lines that
// came and went are laid out anew. It follows the output's end once asked,
// stops when the user scrolls up and follows again at the end.
class OutputList {
public:
    OutputList() { start_at_top(); }
    // Another output, shown from its top and not followed.
    void start_at_top();
    void follow_end();
    // The list is `id`, in an area "<id>-area" with its scroll bar.
    gui::Element render(const std::string& id, std::string_view text, gui::Window& window, const runtime::App& app);

    struct Lines {
        // Lines before the shown ones, told in a first row when there are any.
        std::size_t before = 0;
        std::vector<std::string> lines;
    };

private:
    void sync(Lines next);

    gui::ListState m_list{0,
                          {.alignment = gui::ListAlignment::Top,
                           .follow = gui::ListFollow::End,
                           .overdraw = 0,
                           .estimated_item_height = 16,
                           .overdraw_after_first_frame = false}};
    std::shared_ptr<const Lines> m_lines = std::make_shared<const Lines>();
};

}  // namespace uitest
