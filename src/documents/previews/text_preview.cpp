/*
 * Shows a text file in the form that suits its kind. The constructor makes at most one view of its
 * own for the kind (log, table, tree, drawing and so on) and always a plain markdown view as the
 * fallback. `set_text` stores the text and passes it to that view, or else wraps it in a fenced
 * code block for the fallback; `render` picks its view by the same members. Clicked links leave as
 * an `OpenRequest` event, with a line number when the fragment names one.
 */
#include "documents/previews/text_preview.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "documents/actions.h"
#include "documents/previews/diagram_block.h"
#include "documents/previews/markdown_pictures.h"
#include "gui/input.h"
#include "gui/view.h"
#include "kit/highlight.h"
#include "preview/link_path.h"
#include "ui/markdown/hooks.h"
#include "ui/markdown/rich_copy.h"

namespace documents {

using preview::Kind;

namespace {

// The language a kind's text is highlighted as.
std::string_view block_language(Kind kind) {
    // These names go straight after the opening fence. An empty one leaves the block without a
    // language.
    switch (kind) {
        case Kind::Mermaid:
            return "mermaid";
        case Kind::Svg:
            return "xml";
        case Kind::Json:
        case Kind::JsonLines:
        case Kind::Notebook:
            return "json";
        case Kind::Yaml:
            return "yaml";
        case Kind::Toml:
            return "toml";
        case Kind::Html:
            return "html";
        case Kind::Diff:
            return "diff";
        default:
            return "";
    }
}

// A fence longer than any run of backticks in the text, so that nothing in
// the text closes it.
std::string fence_for(std::string_view text) {
    // Counts runs anywhere in the text, not just at the start of a line. Text holding three
    // backticks in a row gets a fence of four; text with none gets the minimum of three.
    std::size_t longest = 0;
    std::size_t run = 0;
    for (const char c : text) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return std::string(std::max<std::size_t>(3, longest + 1), '`');
}

std::string fenced(std::string_view text, std::string_view language) {
    const std::string fence = fence_for(text);
    std::string out;
    // The 3 stands for the line breaks after the language, after the text and after the closing
    // fence. "a" as json takes 1 + 6 + 4 + 3 = 14 bytes.
    out.reserve(text.size() + 2 * fence.size() + language.size() + 3);
    out.append(fence).append(language).push_back('\n');
    out.append(text);
    // The closing fence has to start a line of its own, or it would be read as part of the text.
    if (!text.empty() && text.back() != '\n') out.push_back('\n');
    out.append(fence).push_back('\n');
    return out;
}

}  // namespace

ui::CheckedMarkdown rendered_markdown(preview::PreviewKind kind, std::string_view text) {
    switch (kind.kind) {
        case Kind::Markdown:
            return ui::checked_markdown(text);
        default:
            // Nothing in the fence can close it, so there is nothing to check.
            return {.text = fenced(text, block_language(kind.kind)), .check = {}};
    }
}

// Reads the line from a fragment such as "#L12" or "#L12-L20", both giving 12. "#L0", "#L12abc",
// "#L12-20" and "#Layout" give none.
std::optional<std::uint32_t> link_line(std::string_view target) {
    // The last '#' counts, so a path that contains one itself still works when a fragment follows.
    const std::size_t hash = target.rfind('#');
    if (hash == std::string_view::npos) return std::nullopt;
    std::string_view fragment = target.substr(hash + 1);
    if (!fragment.starts_with('L')) return std::nullopt;
    fragment.remove_prefix(1);
    std::uint32_t line = 0;
    const auto [end, error] = std::from_chars(fragment.data(), fragment.data() + fragment.size(), line);
    // The error also covers a number too large for 32 bits. Lines count from 1, so 0 is not a
    // line.
    if (error != std::errc{} || end == fragment.data() || line == 0) return std::nullopt;
    const std::string_view rest(end, static_cast<std::size_t>(fragment.data() + fragment.size() - end));
    // A range is recognised by its "-L" alone; its end is not read, as just the first line is
    // wanted.
    if (!rest.empty() && !rest.starts_with("-L")) return std::nullopt;
    return line;
}

TextPreview::TextPreview(Cx& cx, preview::PreviewKind kind, std::filesystem::path path)
    : m_kind(kind), m_path(std::move(path)) {
    runtime::App& app = cx.app();
    kit::markdown::Hooks hooks = ui::markdown_hooks();
    // The path parameter has already been moved into `m_path`, so the member has to be used from
    // here on.
    install_document_pictures(hooks, preview::link_base(m_path));
    hooks.highlight = kit::markdown_highlight_hook(app);
    // The target goes out whole, fragment included, with the line beside it. The hook holds the
    // preview weakly, since the views that keep it belong to the preview.
    hooks.link = [weak = cx.weak_entity()](std::string_view url, gui::Window&, runtime::App& app) {
        weak.update_if_live(app, [&](TextPreview&, Cx& cx) {
            cx.emit(TextPreviewEvent(preview_event::OpenRequest{.target = std::string(url), .line = link_line(url)}));
        });
    };
    // Copied now because `hooks` is moved into the markdown view below, while the notebook view
    // made after that still needs the link hook.
    const auto link = hooks.link;
    if (kind.kind == Kind::Markdown) {
        // A copy, so that the mermaid block handler goes to the document view alone and `hooks`
        // stays whole for the fallback view.
        kit::markdown::Hooks document_hooks = hooks;
        document_hooks.custom_block = &mermaid_block;
        m_document = app.new_entity<MarkdownPreview>(
            [&](MarkdownPreview::Cx& mcx) { return MarkdownPreview(mcx, std::move(document_hooks)); });
    }
    // Made for every kind, even one with its own view, so `set_text` and `render` can fall back on
    // it without a check.
    m_markdown = app.new_entity<kit::markdown::MarkdownView>([&] {
        return kit::markdown::MarkdownView(
            {}, std::move(hooks),
            kit::markdown::ViewOptions{
                .id = "text-preview-markdown", .height = kit::markdown::ViewHeight::Scrolls, .follow_end = false});
    });
    switch (kind.kind) {
        case Kind::Log:
            m_log = app.new_entity<LogPreview>([](LogPreview::Cx& lcx) { return LogPreview(lcx); });
            break;
        case Kind::Env:
            m_env = app.new_entity<EnvPreview>([](EnvPreview::Cx& ecx) { return EnvPreview(ecx); });
            break;
        case Kind::Table:
            m_table = app.new_entity<TablePreview>(
                [&](TablePreview::Cx& tcx) { return TablePreview(tcx, kind.delimiter == preview::Delimiter::Tab); });
            break;
        default:
            break;
    }
    // Each of these tests names different kinds from the switch above and from one another, so no
    // kind gets two views. A new kind must keep to that, or `set_text` would feed only the first
    // of them.
    if (m_kind == Kind::Svg)
        m_drawing = app.new_entity<PicturePreview>([](PicturePreview::Cx& pcx) { return PicturePreview(pcx); });
    if (m_kind == Kind::Json || m_kind == Kind::JsonLines || m_kind == Kind::Yaml || m_kind == Kind::Toml)
        m_tree = app.new_entity<TreePreview>(
            [&](TreePreview::Cx& tcx) { return TreePreview(tcx, tree_format_for(m_kind)); });
    if (m_kind == Kind::Notebook)
        m_notebook = app.new_entity<NotebookPreview>(
            [&](NotebookPreview::Cx& ncx) { return NotebookPreview(ncx, link, preview::link_base(m_path)); });
    if (m_kind == Kind::Mermaid)
        m_diagram = app.new_entity<MermaidPreview>([](MermaidPreview::Cx& mcx) { return MermaidPreview(mcx); });
    if (m_kind == Kind::Diff)
        m_patch = app.new_entity<DiffPreview>([](DiffPreview::Cx& dcx) { return DiffPreview(dcx); });
}

void TextPreview::set_text(std::shared_ptr<const std::string> text, Cx& cx) {
    // Compares the contents, not the pointers: a file read again without a change starts no new
    // parse and leaves the view as it is.
    if (!text || (m_text && *m_text == *text)) return;
    // Stored before anything is passed on, because the helper and the updates below all read
    // `m_text`.
    m_text = std::move(text);
    if (set_own_view_text(cx)) return;
    if (m_drawing) {
        m_drawing->update(cx.app(), [&](PicturePreview& p, PicturePreview::Cx& pcx) { p.show_drawing(m_text, pcx); });
        cx.notify();
        return;
    }
    if (m_tree) {
        m_tree->update(cx.app(), [&](TreePreview& t, TreePreview::Cx& tcx) { t.set_text(m_text, tcx); });
        cx.notify();
        return;
    }
    if (m_diagram) {
        m_diagram->update(cx.app(), [&](MermaidPreview& d, MermaidPreview::Cx& dcx) { d.set_source(m_text, dcx); });
        cx.notify();
        return;
    }
    if (m_notebook) {
        m_notebook->update(cx.app(), [&](NotebookPreview& n, NotebookPreview::Cx& ncx) { n.set_text(m_text, ncx); });
        cx.notify();
        return;
    }
    if (m_patch) {
        m_patch->update(cx.app(), [&](DiffPreview& d, DiffPreview::Cx& dcx) { d.load(m_text, dcx); });
        cx.notify();
        return;
    }
    if (m_document) {
        m_document->update(cx.app(), [&](MarkdownPreview& d, MarkdownPreview::Cx& dcx) { d.set_text(m_text, dcx); });
        cx.notify();
        return;
    }
    // Reached by kinds without a view of their own, such as HTML, whose source is shown as a
    // highlighted block.
    ui::CheckedMarkdown shown = rendered_markdown(m_kind, *m_text);
    m_markdown.update(cx.app(),
                      [&](kit::markdown::MarkdownView& view, runtime::Context<kit::markdown::MarkdownView>& mcx) {
                          // The check belongs to exactly this text, so the two are handed over
                          // together.
                          view.set_text(std::move(shown.text), mcx, std::move(shown.check));
                      });
    cx.notify();
}

// True while the view in use still works on its text in the background. The log, environment,
// drawing and diagram views are not asked, so for them the answer is false.
bool TextPreview::laying_in(const runtime::App& app) const {
    return (m_table && m_table->read(app).loading()) || (m_notebook && m_notebook->read(app).loading()) ||
           (m_document && m_document->read(app).loading()) || (m_tree && m_tree->read(app).loading()) ||
           (m_patch && m_patch->read(app).loading());
}

// Hands the text to the log, environment or table view and says whether there was one; on false
// the caller goes on to the other views. `m_text` must be set, as it is dereferenced here.
bool TextPreview::set_own_view_text(Cx& cx) {
    runtime::App& app = cx.app();
    if (m_log) {
        m_log->update(app, [&](LogPreview& v, LogPreview::Cx& lcx) { v.set_text(*m_text, lcx); });
    } else if (m_env) {
        m_env->update(app, [&](EnvPreview& v, EnvPreview::Cx& ecx) { v.set_text(*m_text, ecx); });
    } else if (m_table) {
        m_table->update(app, [&](TablePreview& v, TablePreview::Cx& tcx) { v.set_text(m_text, tcx); });
    } else {
        return false;
    }
    cx.notify();
    return true;
}

gui::Element TextPreview::render(gui::Window&, Cx&) {
    // A view of its own takes the whole pane, without the text's margins.
    std::optional<gui::Element> alone;
    // At most one of these members is set, so the order of the tests does not matter.
    if (m_log) alone = gui::view(*m_log);
    if (m_env) alone = gui::view(*m_env);
    if (m_table) alone = gui::view(*m_table);
    if (m_drawing) alone = gui::view(*m_drawing);
    if (m_tree) alone = gui::view(*m_tree);
    if (m_patch) alone = gui::view(*m_patch);
    if (m_notebook) alone = gui::view(*m_notebook);
    if (m_diagram) alone = gui::view(*m_diagram);
    if (alone)
        return gui::div()
            .id("text-preview")
            .track_focus(m_focus)
            .flex_col()
            .size_full()
            .min_h(gui::px(0))
            .child(std::move(*alone));
    // The markdown document and the fallback share this frame, which adds the margins, the key
    // context and the copy handling that the views above go without.
    return gui::div()
        .id("text-preview")
        .track_focus(m_focus)
        .key_context(rendering_key_context_name)
        // Ahead of any input inside: a selection of the rendered text wins.
        .capture_action<gui::Copy>([](const gui::Copy&, gui::Window& w, runtime::App& app) {
            // Stops the action only if something was copied; with no selection it travels on to an
            // input inside.
            if (ui::copy_selection(w, app)) w.stop_propagation();
        })
        .flex_col()
        .size_full()
        .min_h(gui::px(0))
        .px(gui::rem(1))
        .py(gui::rem(0.75))
        .child(m_document ? gui::view(*m_document) : gui::view(m_markdown));
}

}  // namespace documents
