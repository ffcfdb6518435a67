#pragma once

// An environment file as its variables with their values masked until
// shown, one row at a time or all at once; each row copies its real value.
// The text comes from the document; this view never reads the file.

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "gui/element.h"
#include "gui/window.h"
#include "preview/env_file.h"
#include "runtime/app.h"

namespace documents {

// "3 variables; values are hidden until shown".
std::string env_count_label(std::size_t variables);

class EnvPreview {
public:
    using Cx = runtime::Context<EnvPreview>;

    explicit EnvPreview(Cx& cx);

    // The rows are replaced; what was shown stays shown by its key.
    void set_text(const std::string& text, Cx& cx);
    // Shows or hides every row of the key.
    void toggle_value(const std::string& key, Cx& cx);
    // Shows or hides all, forgetting the rows shown one by one.
    void toggle_all(Cx& cx);

    const std::vector<preview::EnvRow>& rows() const { return m_rows; }
    bool shows(const std::string& key) const { return m_show_all || m_revealed.contains(key); }
    bool shows_all() const { return m_show_all; }

    gui::Element render(gui::Window& window, Cx& cx);

private:
    gui::Element render_row(const preview::EnvRow& row, std::size_t index, gui::Window& window, Cx& cx) const;

    std::vector<preview::EnvRow> m_rows;
    std::set<std::string, std::less<>> m_revealed;
    bool m_show_all = false;
};

}  // namespace documents
