#pragma once

// A Markdown document rendered. A short one is one text view that scrolls
// itself; a long one is cut into blocks in the background and drawn as a
// list with a text view per block, so that only the blocks near the view
// are laid out. When a long document changes, only the blocks that changed
// are measured again: the others keep their heights and the list its place.
//
//   auto shown = app.new_entity<documents::MarkdownPreview>([&](auto& cx) {
//       return documents::MarkdownPreview(cx, hooks);
//   });
//   shown.update(app, [&](auto& p, auto& cx) { p.set_text(text, cx); });

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/element.h"
#include "gui/list/list_state.h"
#include "gui/window.h"
#include "kit/markdown/view.h"
#include "runtime/app.h"
#include "runtime/task.h"

namespace documents {

class MarkdownPreview {
public:
    using Cx = runtime::Context<MarkdownPreview>;
    // Larger documents are drawn block by block.
    static constexpr std::size_t whole_text_limit = 65536;
    // The widest the text is set, in rem; wider panes leave room at both sides.
    static constexpr float column_width = 51.25f;

    MarkdownPreview(Cx& cx, kit::markdown::Hooks hooks);

    void set_text(std::shared_ptr<const std::string> text, Cx& cx);
    // Still reading the text it was given in the background.
    bool loading() const { return m_job && m_job->is_pending(); }
    // Takes the blocks of a finished split in place of what is shown.
    void apply_blocks(std::vector<std::shared_ptr<const std::string>> blocks, Cx& cx);

    // The prepared text of a short document; empty once blocks are shown.
    const std::shared_ptr<const std::string>& text() const { return m_text; }
    const std::optional<std::vector<std::shared_ptr<const std::string>>>& blocks() const { return m_blocks; }
    const std::optional<gui::ListState>& block_list() const { return m_list; }
    // A split was started and has not been replaced by a short text.
    bool has_job() const { return m_job.has_value(); }
    const runtime::Entity<kit::markdown::MarkdownView>& whole() const { return m_whole; }

    gui::Element render(gui::Window& window, Cx& cx);

private:
    gui::Element render_block(std::size_t index, runtime::App& app);

    kit::markdown::Hooks m_hooks;
    runtime::Entity<kit::markdown::MarkdownView> m_whole;
    std::shared_ptr<const std::string> m_text = std::make_shared<const std::string>();
    std::optional<std::vector<std::shared_ptr<const std::string>>> m_blocks;
    std::optional<gui::ListState> m_list;
    // The text view of each block, made when the block is first drawn and
    // kept while the block's text stays the same. A block too long to be
    // checked whole is checked by its view, which shows the fallback when
    // that fails.
    struct BlockView {
        runtime::Entity<kit::markdown::MarkdownView> view;
    };
    std::vector<std::optional<BlockView>> m_block_views;
    std::optional<runtime::Task<void>> m_job;
};

}  // namespace documents
