#pragma once

// The program's own scripts that the UI test runner runs in the project's
// page of the built-in browser. They read no field, so they run also where a
// password field holds the user's text and the agent's scripts are kept off
// the page. Only the scripts named here can be made: this door takes no
// text from anyone else.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "runtime/app.h"
#include "runtime/task.h"

namespace browser {

class OwnScript {
public:
    // Stops animations, transitions and the caret's blinking, so that a
    // screenshot of the page holds still.
    static OwnScript hold_still();
    // Undoes `hold_still`.
    static OwnScript let_move();
    // For each area (left, top, width, height) the box of the element at its
    // centre as [left, top, width, height], or null where there is none or it
    // covers more than a fifth of the view.
    static OwnScript element_boxes(const std::vector<std::array<std::uint32_t, 4>>& areas);

    const std::string& text() const { return m_text; }

private:
    explicit OwnScript(std::string text) : m_text(std::move(text)) {}
    std::string m_text;
};

// Runs the script in the page of the project's browser, once it is ready;
// its value. A project without a browser has no page to run it in.
runtime::Task<base::Result<base::Json>> run_own_script(runtime::App& app, std::int64_t project_id, OwnScript script);

}  // namespace browser
