#pragma once

// A Jupyter notebook drawn read-only as one centred, scrolling column:
// Markdown cells rendered, code cells highlighted with their count and
// saved outputs (texts, pictures, errors), raw cells as plain text. The
// last good notebook stays while a newer text is read or fails to read, and
// pictures a newer version no longer holds are let go.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "documents/previews/notebook.h"
#include "gui/element.h"
#include "gui/window.h"
#include "kit/markdown/view.h"
#include "runtime/app.h"
#include "runtime/task.h"

namespace documents {

class NotebookPreview {
public:
    using Cx = runtime::Context<NotebookPreview>;
    using LinkHandler = std::function<void(std::string_view url, gui::Window&, runtime::App&)>;
    struct Loading {};
    struct Failed {
        std::string message;
    };
    struct Loaded {
        Notebook notebook;
    };
    using State = std::variant<Loading, Failed, Loaded>;

    // Links of Markdown cells go to `link`; their relative pictures are
    // read from `folder`.
    NotebookPreview(Cx& cx, LinkHandler link, std::filesystem::path folder);
    NotebookPreview(NotebookPreview&&) noexcept = default;
    NotebookPreview& operator=(NotebookPreview&&) noexcept = default;
    ~NotebookPreview();

    void set_text(std::shared_ptr<const std::string> text, Cx& cx);
    // Still reading the text it was given in the background.
    bool loading() const { return m_load.is_pending(); }
    void apply_read(base::Result<Notebook> read, Cx& cx);

    const State& state() const { return m_state; }
    gui::Element render(gui::Window& window, Cx& cx);

private:
    void make_cell_views(Cx& cx);

    LinkHandler m_link;
    std::filesystem::path m_folder;
    State m_state;
    // One text view a Markdown or code cell, none for a raw one.
    std::vector<std::optional<runtime::Entity<kit::markdown::MarkdownView>>> m_cells;
    gui::ScrollHandle m_scroll;
    runtime::Task<void> m_load;
    // Lets the pictures go when the view goes.
    std::shared_ptr<std::vector<std::shared_ptr<const ui::EncodedPicture>>> m_held;
    runtime::App* m_app = nullptr;
};

// "[12]", or "[ ]" without a count.
std::string notebook_cell_label(const NotebookCell& cell);
// The code cell's source fenced for its language, with a fence longer than
// any run of backticks in it.
std::string fenced_code(std::string_view source, std::string_view language);

}  // namespace documents
