/*
 * Reads notebook text in the background and turns the result into a scrolling column of cells.
 * set_text starts the read, and apply_read takes its outcome back into the view: it updates the
 * held pictures, stores the notebook, then has make_cell_views build the text views that render
 * places beside the labels and above the outputs. m_cells runs parallel to the notebook's cells,
 * so the two must be replaced together. m_held lists the pictures of the current notebook, so that
 * those dropped by a newer text, or left when the view ends, can be released.
 */
#include "documents/previews/notebook_preview.h"

#include "documents/previews/diagram_block.h"
#include "documents/previews/markdown_pictures.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "documents/previews/preview_message.h"
#include "gui/view.h"
#include "kit/highlight.h"
#include "kit/theme.h"
#include "ui/images_safe/sources.h"
#include "ui/markdown/checked_view.h"
#include "ui/markdown/hooks.h"

namespace documents {

using runtime::App;
using runtime::Task;
using runtime::WeakEntity;
using Cx = NotebookPreview::Cx;

// Only code cells have a label; the others give empty text.
std::string notebook_cell_label(const NotebookCell& cell) {
    if (cell.kind != CellKind::Code) return {};
    return cell.execution_count ? fmt::format("[{}]", *cell.execution_count) : "[ ]";
}

// A fence is closed by a run of backticks at least as long as its own, so it is made one longer
// than the longest run in the source, and never shorter than three: a source holding ``` is fenced
// with four. The language is written as it comes, so it must not hold line breaks or backticks;
// language_of lets neither through.
std::string fenced_code(std::string_view source, std::string_view language) {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (const char c : source) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const std::string fence(std::max<std::size_t>(3, longest + 1), '`');
    return fmt::format("{}{}\n{}\n{}", fence, language, source, fence);
}

NotebookPreview::NotebookPreview(Cx& cx, LinkHandler link, std::filesystem::path folder)
    : m_link(std::move(link)),
      m_folder(std::move(folder)),
      m_held(std::make_shared<std::vector<std::shared_ptr<const ui::EncodedPicture>>>()),
      m_app(&cx.app()) {}

// Moving the view leaves the source's m_held null, while its m_app, a plain pointer, stays set.
// The test of m_held is therefore what keeps a moved-from view from touching pictures that now
// belong to another. The App must outlive the view.
NotebookPreview::~NotebookPreview() {
    // A moved-from view holds nothing.
    if (!m_held || !m_app) return;
    for (auto& picture : *m_held) ui::release_picture(std::move(picture), *m_app);
}

// A null text is ignored and leaves the current state as it is. The view keeps showing what it had
// until apply_read runs.
void NotebookPreview::set_text(std::shared_ptr<const std::string> text, Cx& cx) {
    if (!text) return;
    m_load = cx.spawn([text = std::move(text)](WeakEntity<NotebookPreview> weak, App& app) -> Task<void> {
        // The job holds its own share of the text, so the string lives until parsing ends,
        // whatever the caller does with its copy.
        auto job = app.background().spawn([text] { return read_notebook(*text); });
        base::Result<Notebook> read = co_await std::move(job);
        // The view may have gone while the job ran, so it is reached through the weak handle and
        // the result is then dropped.
        weak.update_if_live(app, [&](NotebookPreview& v, Cx& cx) { v.apply_read(std::move(read), cx); });
    });
}

// A failed read replaces Loading or an earlier failure but leaves a loaded notebook standing, so a
// half-typed edit does not blank the view.
void NotebookPreview::apply_read(base::Result<Notebook> read, Cx& cx) {
    if (!read) {
        if (!std::holds_alternative<Loaded>(m_state)) m_state = Failed{read.error().message()};
        cx.notify();
        return;
    }
    std::vector<std::shared_ptr<const ui::EncodedPicture>> now;
    // The ids of the new pictures are gathered before anything is released. An id is a hash of the
    // bytes, so a picture present in both versions is recognised although it was decoded from
    // Base64 anew: with old ids 1 and 2 and new ids 2 and 3, just 1 is released.
    std::unordered_set<std::uint64_t> kept;
    for (const NotebookCell& cell : read->cells)
        for (auto& picture : notebook_pictures(cell)) {
            kept.insert(picture->id);
            now.push_back(std::move(picture));
        }
    for (auto& picture : *m_held)
        if (!kept.contains(picture->id)) ui::release_picture(std::move(picture), cx.app());
    *m_held = std::move(now);
    m_state = Loaded{std::move(*read)};
    // Must come after the state is set, as it reads the notebook out of Loaded.
    make_cell_views(cx);
    cx.notify();
}

// Requires the Loaded state, since std::get throws on any other. The views are built anew from the
// whole notebook, not patched cell by cell.
void NotebookPreview::make_cell_views(Cx& cx) {
    App& app = cx.app();
    const Notebook& notebook = std::get<Loaded>(m_state).notebook;
    m_cells.clear();
    for (std::size_t i = 0; i < notebook.cells.size(); ++i) {
        const NotebookCell& cell = notebook.cells[i];
        if (cell.kind == CellKind::Raw) {
            // An empty entry keeps m_cells[i] in step with cells[i]; render draws raw cells
            // straight from their source.
            m_cells.emplace_back();
            continue;
        }
        kit::markdown::Hooks hooks;
        ui::CheckedMarkdown text;
        std::string id;
        if (cell.kind == CellKind::Markdown) {
            hooks = ui::markdown_hooks();
            install_document_pictures(hooks, m_folder);
            hooks.link = m_link;
            hooks.custom_block = &mermaid_block;
            text = ui::checked_markdown(*cell.source);
            id = fmt::format("notebook-md-{}", i);
        } else {
            // A code cell's text view loads no picture and follows no link.
            hooks.picture = &no_pictures;
            // Code goes through the Markdown view as one fenced block, which gives it
            // highlighting. The fence keeps backticks in the source from ending the block early.
            text.text = fenced_code(*cell.source, notebook.language);
            id = fmt::format("notebook-code-{}", i);
        }
        hooks.highlight = kit::markdown_highlight_hook(app);
        // The builder captures this pass's locals by reference and moves out of them, so it has to
        // run within this call. For a code cell, text.check is still as default-constructed, as no
        // checked Markdown was made.
        m_cells.emplace_back(app.new_entity<kit::markdown::MarkdownView>([&] {
            return kit::markdown::MarkdownView(std::move(text.text), std::move(hooks),
                                               kit::markdown::ViewOptions{.id = std::move(id)}, std::move(text.check));
        }));
    }
}

// The early returns cover Loading and Failed, so the notebook can be taken from the state without
// a further test.
gui::Element NotebookPreview::render(gui::Window& window, Cx& cx) {
    App& app = cx.app();
    if (std::holds_alternative<Loading>(m_state))
        return centered_message(app, "notebook-message", "Reading the notebook…");
    if (const auto* failed = std::get_if<Failed>(&m_state))
        return centered_message(app, "notebook-message", "Not a notebook: " + failed->message);
    const Notebook& notebook = std::get<Loaded>(m_state).notebook;
    const std::string mono = kit::active_theme(app).mono_font_family;
    const auto label = [&](const NotebookCell& cell) {
        return gui::div()
            .flex_none()
            .w(gui::rem(3.5))
            .pt(gui::rem(0.5))
            .text_size(gui::rem(0.75))
            .font_family(mono)
            .text_color(kit::color(app, "muted.foreground"))
            .child(notebook_cell_label(cell));
    };
    // As wide as a real label, so that cells without a count, and the outputs below a code cell,
    // line up with the code.
    const auto empty_label = [&] { return gui::div().flex_none().w(gui::rem(3.5)); };
    const auto content = [] { return gui::div().flex_1().min_w(gui::px(0)); };
    gui::Element column = gui::div()
                              .id("notebook-cells")
                              .flex_col()
                              .w_full()
                              .max_w(gui::rem(56.25))
                              .py(gui::rem(1.25))
                              .px(gui::rem(1.5))
                              .gap(gui::rem(1));
    // Bounded by both lists, so a cell without an entry in m_cells is not drawn instead of being
    // read past the end.
    for (std::size_t i = 0; i < notebook.cells.size() && i < m_cells.size(); ++i) {
        const NotebookCell& cell = notebook.cells[i];
        if (cell.kind == CellKind::Raw) {
            column.child(gui::div()
                             .flex_row()
                             .items_start()
                             .child(empty_label())
                             .child(content().text_size(gui::rem(0.875)).font_family(mono).child(*cell.source)));
            continue;
        }
        // The entry can be dereferenced here: raw cells, the ones without a view, were handled
        // above.
        gui::Element first = gui::div()
                                 .flex_row()
                                 .items_start()
                                 .child(cell.kind == CellKind::Code ? label(cell) : empty_label())
                                 .child(content().child(gui::view(*m_cells[i])));
        if (cell.kind == CellKind::Markdown || cell.outputs.empty()) {
            column.child(std::move(first));
            continue;
        }
        gui::Element outputs = content().flex_col().gap(gui::rem(0.25));
        for (std::size_t o = 0; o < cell.outputs.size(); ++o) {
            // Cell and output index together keep ids apart within the notebook: the first output
            // of the third cell is "notebook-output-2-0".
            const std::string id = fmt::format("notebook-output-{}-{}", i, o);
            std::visit(
                [&](const auto& output) {
                    using T = std::decay_t<decltype(output)>;
                    if constexpr (std::is_same_v<T, notebook_output::Text>) {
                        QColor text = kit::color(app, "foreground");
                        text.setAlphaF(text.alphaF() * 0.85f);
                        outputs.child(gui::div()
                                          .id(id)
                                          .text_size(gui::rem(0.875))
                                          .font_family(mono)
                                          .text_color(text)
                                          .child(*output.text));
                    } else if constexpr (std::is_same_v<T, notebook_output::Error>) {
                        QColor back = kit::color(app, "danger.background");
                        // Copied before the alpha is lowered, so the text keeps the full colour
                        // over a faint wash of the same one.
                        const QColor fore = back;
                        back.setAlphaF(back.alphaF() * 0.08f);
                        outputs.child(gui::div()
                                          .id(id)
                                          .py(gui::rem(0.5))
                                          .px(gui::rem(0.75))
                                          .rounded(gui::rem(0.375))
                                          .bg(back)
                                          .text_size(gui::rem(0.875))
                                          .font_family(mono)
                                          .text_color(fore)
                                          .child(*output.text));
                    } else {
                        // Shrinks to at most 820 pixels wide and never enlarges: 1640 × 600 has
                        // scale 0.5 and is drawn 820 × 300, while 400 × 300 stays as it is. The
                        // width is not zero, as picture_output refuses empty sizes.
                        const double scale = std::min(820.0 / output.size.width(), 1.0);
                        outputs.child(ui::picture_element(ui::encoded_picture_state(output.picture, window, app))
                                          .id(id)
                                          .flex_none()
                                          .w(gui::px(float(output.size.width() * scale)))
                                          .h(gui::px(float(output.size.height() * scale))));
                    }
                },
                cell.outputs[o]);
        }
        // The outputs form a second row under the source, with an empty label in front to keep
        // them in the same column.
        column.child(gui::div()
                         .flex_col()
                         .gap(gui::rem(0.5))
                         .child(std::move(first))
                         .child(gui::div().flex_row().items_start().child(empty_label()).child(std::move(outputs))));
    }
    // The outer element scrolls at full width and centres the column, whose own width is capped.
    // m_scroll is a member, so the same handle is given to the element on each render.
    return gui::div()
        .id("notebook-scroll")
        .size_full()
        .min_h(gui::px(0))
        .overflow_y_scroll()
        .track_scroll(m_scroll)
        .bg(kit::color(app, "background"))
        .child(gui::div().flex_row().justify_center().w_full().child(std::move(column)));
}

}  // namespace documents
