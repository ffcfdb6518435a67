/*
 * Renders Markdown in one of two modes, chosen by size in set_text. Up to whole_text_limit bytes
 * the text goes into the one view m_whole; beyond it a background task splits the text and
 * apply_blocks shows the pieces as a list. In list mode m_blocks, m_block_views and m_list run in
 * parallel, one entry per block, and must change together. render tests m_list first, then for a
 * blank text, and falls back to m_whole, so each mode clears the other's state when it takes over.
 */
#include "documents/previews/markdown_preview.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "documents/previews/diagram_block.h"
#include "documents/previews/preview_message.h"
#include "gui/list_element.h"
#include "gui/view.h"
#include "kit/scrollbar.h"
#include "kit/theme.h"
#include "ui/markdown/blocks.h"
#include "ui/markdown/checked_view.h"
#include "ui/markdown/line_breaks.h"

namespace documents {

using kit::markdown::MarkdownView;
using runtime::App;
using runtime::Task;
using runtime::WeakEntity;
using Cx = MarkdownPreview::Cx;

namespace {

// An empty text counts as blank too. Only ASCII white space is looked at, so a no-break space
// counts as content.
bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
}

// The contents are compared when the pointers differ, so a block cut again from unchanged text
// still counts as the same. Two null pointers are equal; a null and a text are not.
bool same_text(const std::shared_ptr<const std::string>& a, const std::shared_ptr<const std::string>& b) {
    return a == b || (a && b && *a == *b);
}

}  // namespace

MarkdownPreview::MarkdownPreview(Cx& cx, kit::markdown::Hooks hooks) : m_hooks(std::move(hooks)) {
    // Made once and kept for the preview's life; later short texts only replace its content. The
    // hooks are copied rather than moved in, since render_block needs them for each block's view.
    m_whole = cx.app().new_entity<MarkdownView>([&] {
        return MarkdownView({}, m_hooks,
                            kit::markdown::ViewOptions{.id = "text-preview-markdown",
                                                       .height = kit::markdown::ViewHeight::Scrolls,
                                                       .follow_end = false,
                                                       .column_width = column_width,
                                                       .column_padding_x = 2,
                                                       .column_padding_y = 1.5f});
    });
}

// A null text is ignored and leaves the preview as it is. The limit itself is still short: 65536
// bytes go to the whole view, 65537 are split.
void MarkdownPreview::set_text(std::shared_ptr<const std::string> text, Cx& cx) {
    if (!text) return;
    release_evicted_pictures(cx.app());
    if (text->size() > whole_text_limit) {
        // What is shown stays until the blocks arrive; a split still
        // running for an older text goes with its task.
        m_job = cx.spawn([text = std::move(text)](WeakEntity<MarkdownPreview> weak, App& app) -> Task<void> {
            // The inner task takes its own copy of the shared pointer, so the text stays alive on
            // the background thread.
            auto job = app.background().spawn([text] { return ui::split_into_blocks(*text); });
            auto blocks = co_await std::move(job);
            // The preview may have gone while the split ran; the result is then dropped.
            weak.update_if_live(app, [&](MarkdownPreview& p, Cx& cx) { p.apply_blocks(std::move(blocks), cx); });
        });
        // Only a preview that shows nothing yet changes: to its loading note.
        if (!m_blocks && is_blank(*m_text)) cx.notify();
        return;
    }
    // Dropping the job first keeps a split of an earlier long text from replacing this short one.
    // The list and its parallel vectors go next, so that render reaches the whole view.
    m_job.reset();
    m_blocks.reset();
    m_list.reset();
    m_block_views.clear();
    // The prepared text is kept, not the given one; the blank test in render and text() both see
    // this version.
    m_text = std::make_shared<const std::string>(ui::hard_breaks(*text));
    ui::CheckedMarkdown shown = ui::checked_markdown(*m_text);
    m_whole.update(cx.app(), [&](MarkdownView& view, runtime::Context<MarkdownView>& mcx) {
        view.set_text(std::move(shown.text), mcx, std::move(shown.check));
    });
    cx.notify();
}

// Compares the new blocks with the shown ones from both ends and replaces only the middle. Old A B
// C D and new A X Y D give a prefix of 1 and a suffix of 1, so old items [1, 3) make way for 2 new
// ones, while A and D keep their views and measured heights.
void MarkdownPreview::apply_blocks(std::vector<std::shared_ptr<const std::string>> blocks, Cx& cx) {
    m_text = std::make_shared<const std::string>();
    m_whole.update(cx.app(), [](MarkdownView& view, runtime::Context<MarkdownView>& mcx) { view.set_text({}, mcx); });
    const std::size_t n = blocks.size();
    // With no list to compare against, all blocks are new and each view slot starts empty.
    if (!m_blocks || !m_list) {
        m_list.emplace(n, gui::ListOptions{.alignment = gui::ListAlignment::Top, .overdraw = 1000});
        m_block_views.clear();
        m_block_views.resize(n);
        m_blocks = std::move(blocks);
        cx.notify();
        return;
    }
    const std::vector<std::shared_ptr<const std::string>>& old = *m_blocks;
    const std::size_t m = old.size();
    std::size_t prefix = 0;
    while (prefix < std::min(m, n) && same_text(old[prefix], blocks[prefix])) ++prefix;
    // The suffix may not reach into the prefix. Going from A A to A A A the prefix is 2 and leaves
    // 0 for the suffix, so one item is inserted at 2; without the limit the equal blocks would be
    // counted twice.
    std::size_t suffix = 0;
    while (suffix < std::min(m, n) - prefix && same_text(old[m - 1 - suffix], blocks[n - 1 - suffix])) ++suffix;
    m_list->splice({prefix, m - suffix}, n - prefix - suffix);
    m_block_views.erase(m_block_views.begin() + std::ptrdiff_t(prefix), m_block_views.end() - std::ptrdiff_t(suffix));
    // Empty slots for the changed blocks; render_block fills each when it is first drawn.
    // Afterwards there are again n slots.
    std::vector<std::optional<BlockView>> fresh(n - prefix - suffix);
    m_block_views.insert(m_block_views.begin() + std::ptrdiff_t(prefix), std::make_move_iterator(fresh.begin()),
                         std::make_move_iterator(fresh.end()));
    // Comes last because old refers to the vector that is replaced here.
    m_blocks = std::move(blocks);
    cx.notify();
}

gui::Element MarkdownPreview::render_block(std::size_t index, App& app) {
    // The list may ask for an index that no longer exists, so both vectors are checked before use.
    if (!m_blocks || index >= m_blocks->size() || index >= m_block_views.size()) return gui::div();
    auto& view = m_block_views[index];
    if (!view) {
        const std::shared_ptr<const std::string>& source = (*m_blocks)[index];
        ui::CheckedMarkdown shown = ui::checked_markdown(*source);
        // The check belongs to this very text, so both go into the view together.
        view = BlockView{app.new_entity<MarkdownView>(
            [&] { return MarkdownView(std::move(shown.text), m_hooks, {}, std::move(shown.check)); })};
    }
    return gui::div().w_full().flex_row().justify_center().child(gui::div()
                                                                     .id(fmt::format("markdown-block-{}", index))
                                                                     .flex_col()
                                                                     .w_full()
                                                                     .max_w(gui::rem(column_width))
                                                                     .px(gui::rem(2))
                                                                     .pb(gui::rem(0.75))
                                                                     .child(gui::view(view->view)));
}

gui::Element MarkdownPreview::render(gui::Window& window, Cx& cx) {
    App& app = cx.app();
    if (m_list) {
        // A block holding a diagram drawn since it was measured takes its height again.
        for (std::size_t i = 0; i < m_block_views.size() && i < m_list->item_count(); ++i)
            if (m_block_views[i] && m_block_views[i]->view.read(app).has_custom_blocks()) m_list->remeasure({i, i + 1});
        return kit::list_scroll_area(window, "markdown-blocks-area", *m_list,
                                     gui::list(*m_list,
                                               [self = cx.weak_entity()](std::size_t index, gui::Window&, App& app) {
                                                   // The callback holds a weak handle, and an empty div
                                                   // stands in when the preview is gone.
                                                   auto element = self.update(app, [&](MarkdownPreview& p, Cx&) {
                                                       return p.render_block(index, app);
                                                   });
                                                   return element ? std::move(*element) : gui::div();
                                               })
                                         .id("markdown-blocks")
                                         .flex_1()
                                         .py(gui::rem(1.5)))
            .size_full()
            .bg(kit::color(app, "background"));
    }
    if (is_blank(*m_text)) {
        // Having a job here means its blocks are still to come: apply_blocks sets m_list, which is
        // handled above, and a short text resets the job.
        if (m_job) return centered_message(app, "markdown-loading", "Loading…");
        // Where the text's first line would stand.
        return gui::div()
            .id("markdown-scroll")
            .size_full()
            .overflow_y_scroll()
            .bg(kit::color(app, "background"))
            .flex_row()
            .justify_center()
            .items_start()
            .child(gui::div()
                       .id("markdown-empty")
                       .w_full()
                       .max_w(gui::rem(column_width))
                       .py(gui::rem(1.5))
                       .px(gui::rem(2))
                       .text_color(kit::color(app, "muted.foreground"))
                       .child("Nothing written yet."));
    }
    return gui::view(m_whole);
}

}  // namespace documents
