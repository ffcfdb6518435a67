#pragma once

// The two general pages of the utilities: Formats, the page of JSON, YAML,
// TOML and XML, and Plain, the page of a tool that has none of its own.
// Both run their tool 120 ms after the last change on the background
// executor; a newer change drops the pending run, so a slow old result
// never replaces a newer one.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "gui/input.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/task.h"
#include "utils/data/convert.h"
#include "utils_views/dialog.h"
#include "utils_views/tool_pages.h"

namespace utils {

// The line of an error's text around its column and where the caret goes
// under it, both in characters: at most 48 characters, with "…" in front
// when the line's start is cut off.
struct ErrorExcerpt {
    std::string line;
    std::size_t caret = 0;
};
[[nodiscard]] std::optional<ErrorExcerpt> error_excerpt(std::string_view text, std::uint64_t line,
                                                        std::optional<std::uint64_t> column);

// "4 values · 2 levels deep · 1.2 KB": what a valid result holds.
[[nodiscard]] std::string converted_status(const Converted& converted);

class Formats {
public:
    struct Mode {
        std::string_view name;
        Conversion conversion;
    };

    Formats(UtilityContext context, runtime::WeakEntity<Formats> self, runtime::App& app);
    gui::Element render(gui::Window& window, runtime::Context<Formats>& cx);

    void recompute(runtime::Context<Formats>& cx);
    void set_text(const std::string& text, runtime::Context<Formats>& cx);
    void apply(std::variant<std::monostate, Converted, ConvertError> outcome, runtime::Context<Formats>& cx);

    // The page's modes for its format, "Format" first.
    std::span<const Mode> modes() const;
    // The conversion of the chosen mode; a mode past the list is its last.
    Conversion conversion() const;
    std::string_view format_name() const;

    std::variant<std::monostate, Converted, ConvertError> result;
    runtime::Task<void> task;
    UtilityContext context;
    EditorInput input_editor;
    EditorInput result_editor;
    std::size_t mode = 0;
    runtime::Subscription subscription;
    bool sort_keys = false;
    IndentChoice indent = IndentChoice::TwoSpaces;
    DataFormat format;
    runtime::WeakEntity<Formats> self;
};

// A tool's inputs by its catalogue labels, its modes when it has two or
// more, and its output or error as text.
class Plain {
public:
    struct Outcome {
        bool is_error = false;
        std::string shown_text;
    };

    Plain(UtilityContext context, runtime::WeakEntity<Plain> self);
    gui::Element render(gui::Window& window, runtime::Context<Plain>& cx);
    void recompute(runtime::Context<Plain>& cx);

    Outcome outcome;
    runtime::Task<void> task;
    UtilityContext context;
    gui::TextInput main_input;
    gui::TextInput second_input;
    std::size_t mode = 0;
    runtime::WeakEntity<Plain> self;
};

}  // namespace utils
