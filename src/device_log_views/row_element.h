#pragma once

// One row of the log list: four columns in the monospaced font, coloured by
// level, with the filter words, the source reference and the selection
// marked, and the pointer turned into a byte of the row's text.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QRectF>

#include "device_log_views/log_view.h"
#include "device_log_views/rows.h"
#include "gui/element.h"

namespace device_log_views {

// What one draw of the view hands every row it draws.
struct RowContext {
    std::optional<LogSelection> selection;
    devices::logcat::LogLines lines;
    std::shared_ptr<const std::vector<std::string>> words;
    std::uint64_t evicted = 0;
    bool wrap = true;
    runtime::WeakEntity<LogcatView> view;
};

// The theme's part of a row, read once per draw.
struct RowLook {
    std::string family;
    float rem = 16;
    // Of "0" in the monospaced font at the rows' size.
    float advance = 0;
};
RowLook row_look(const gui::Window& window, const runtime::App& app);

// Shared by a row's handlers: where each column was laid out, so that a
// pointer can be turned into a byte of the row text.
struct RowLayout {
    struct Column {
        ByteRange range;
        std::string id;
    };
    std::string text;
    std::array<Column, 4> columns;
    std::optional<SourceLink> link;
    std::uint64_t row = 0;

    // Through the frame's own shaping of each column, so a hit lands where
    // the text was drawn.
    LogPosition position_at(QPointF point, const gui::Window& window) const;
};

// Styled pieces of one column; `mark_words` for the tag and the message.
std::vector<gui::TextRun> column_text(const std::string& row_text, ByteRange column,
                                      const std::optional<SelectedPart>& selected,
                                      const std::optional<SourceLink>& link, const std::vector<std::string>& words,
                                      bool mark_words, const runtime::App& app);

gui::Element render_row(std::size_t index, const RowContext& context, const RowLook& look, gui::Window& window,
                        runtime::App& app);

}  // namespace device_log_views
