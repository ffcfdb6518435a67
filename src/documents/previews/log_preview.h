#pragma once

// A log file as lines in the colours its terminal escapes ask for, with a
// switch that keeps the newest line in view while the file grows. The text
// comes from the document (which reloads a changed file), never from disk.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>

#include "gui/element.h"
#include "gui/list/uniform_list.h"
#include "gui/window.h"
#include "preview/ansi.h"
#include "runtime/app.h"

namespace documents {

using LogLines = std::shared_ptr<const preview::AnsiText>;

// The colour a terminal colour is drawn in, opaque; none for the default.
// The six coloured standard entries take a darker shade on a light theme.
std::optional<QColor> ansi_display_color(const preview::AnsiColor& color, bool dark);

struct LogRowLook {
    bool dark = true;
    std::string mono_family;
    // What the row's own text is drawn in; a dim run without a colour fades it.
    QColor foreground;
};

// A line as text runs, each run with the attributes of its style.
std::vector<gui::TextRun> log_text_runs(std::string_view text, std::span<const preview::AnsiRun> runs,
                                        const LogRowLook& look);

// The rows [start, end) of the lines, one element each.
std::vector<gui::Element> log_row_elements(const LogLines& lines, std::size_t start, std::size_t end,
                                           const LogRowLook& look);

class LogPreview {
public:
    using Cx = runtime::Context<LogPreview>;

    explicit LogPreview(Cx& cx);

    void set_text(const std::string& text, Cx& cx);
    void toggle_follow(Cx& cx);

    bool follows() const { return m_follow; }
    const LogLines& lines() const { return m_lines; }
    const gui::UniformListState& scroll() const { return m_scroll; }

    gui::Element render(gui::Window& window, Cx& cx);

private:
    void scroll_to_end();

    LogLines m_lines = std::make_shared<const preview::AnsiText>();
    gui::UniformListState m_scroll;
    bool m_follow = true;
};

}  // namespace documents
