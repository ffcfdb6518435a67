#pragma once

// The rendering of a text file beside or instead of its source, drawn by the
// kit's Markdown view: a Markdown file as itself and the other text kinds
// as their text in a highlighted block, but for a table in the table grid,
// a log in its colours and an environment file with its values masked. The
// document feeds it the editor's text and listens to its events: an edit
// made in the rendering comes back as the whole new text, a clicked link as
// a request to open it.
//
//   auto shown = app.new_entity<documents::TextPreview>([&](auto& cx) {
//       return documents::TextPreview(cx, preview::Kind::Markdown, path);
//   });
//   shown.update(app, [&](auto& p, auto& cx) { p.set_text(text, cx); });

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "documents/previews/diff_preview.h"
#include "documents/previews/env_preview.h"
#include "documents/previews/log_preview.h"
#include "documents/previews/markdown_preview.h"
#include "documents/previews/mermaid_preview.h"
#include "documents/previews/notebook_preview.h"
#include "documents/previews/picture_preview.h"
#include "documents/previews/table_preview.h"
#include "documents/previews/tree_preview.h"
#include "gui/element.h"
#include "gui/window.h"
#include "kit/markdown/view.h"
#include "preview/kind.h"
#include "runtime/app.h"
#include "ui/markdown/checked_view.h"

namespace documents {

namespace preview_event {
// The rendering changed the text; the whole new text.
struct TextEdited {
    std::string text;
};
// A link of the rendering was clicked.
struct OpenRequest {
    std::string target;
    // From 1, when the link names one ("guide.md#L12").
    std::optional<std::uint32_t> line;
};
}  // namespace preview_event
using TextPreviewEvent = std::variant<preview_event::TextEdited, preview_event::OpenRequest>;

// The Markdown a text of the kind is drawn from, with the check its view
// makes (a table, a log and an environment file have views of their own).
ui::CheckedMarkdown rendered_markdown(preview::PreviewKind kind, std::string_view text);

// The line a link names in a fragment "#L12" (or "#L12-L20", its first
// line), from 1; none for any other fragment or none at all.
std::optional<std::uint32_t> link_line(std::string_view target);

class TextPreview {
public:
    using Cx = runtime::Context<TextPreview>;

    // Only the text kinds (below `Other`) have a rendering.
    TextPreview(Cx& cx, preview::PreviewKind kind, std::filesystem::path path);

    void set_text(std::shared_ptr<const std::string> text, Cx& cx);
    // A view of its own still reads the text into what it lays out (a
    // table's cells, a notebook's outputs, a long document's blocks): the
    // rendering's first layout with that text is still to come.
    bool laying_in(const runtime::App& app) const;

    preview::PreviewKind kind() const { return m_kind; }
    const std::filesystem::path& path() const { return m_path; }
    // The text last given; none before the first.
    const std::shared_ptr<const std::string>& text() const { return m_text; }
    const runtime::Entity<kit::markdown::MarkdownView>& markdown() const { return m_markdown; }
    // The views of their own that a log, an environment file and a table
    // get in place of the Markdown view; none for the other kinds.
    const std::optional<runtime::Entity<LogPreview>>& log() const { return m_log; }
    const std::optional<runtime::Entity<EnvPreview>>& env() const { return m_env; }
    const std::optional<runtime::Entity<TablePreview>>& table() const { return m_table; }
    // An SVG file's drawing, which takes the Markdown view's place.
    const std::optional<runtime::Entity<PicturePreview>>& drawing() const { return m_drawing; }
    // A structured document's tree, which takes the Markdown view's place.
    const std::optional<runtime::Entity<TreePreview>>& tree() const { return m_tree; }
    // A patch file's cards, which take the Markdown view's place.
    const std::optional<runtime::Entity<DiffPreview>>& patch() const { return m_patch; }
    // A notebook's cells, which take the Markdown view's place.
    const std::optional<runtime::Entity<NotebookPreview>>& notebook() const { return m_notebook; }
    // A Markdown file's rendering, block by block when it is long.
    const std::optional<runtime::Entity<MarkdownPreview>>& document() const { return m_document; }
    // A Mermaid file's diagram, which takes the Markdown view's place.
    const std::optional<runtime::Entity<MermaidPreview>>& diagram() const { return m_diagram; }
    // Keeps the document's keys in the document while only the rendering shows.
    const gui::FocusHandle& focus_handle() const { return m_focus; }

    gui::Element render(gui::Window& window, Cx& cx);

private:
    // Hands the text to the view of its own; false for a kind without one.
    bool set_own_view_text(Cx& cx);

    preview::PreviewKind m_kind;
    std::filesystem::path m_path;
    std::shared_ptr<const std::string> m_text;
    runtime::Entity<kit::markdown::MarkdownView> m_markdown;
    std::optional<runtime::Entity<PicturePreview>> m_drawing;
    std::optional<runtime::Entity<TreePreview>> m_tree;
    std::optional<runtime::Entity<DiffPreview>> m_patch;
    std::optional<runtime::Entity<NotebookPreview>> m_notebook;
    std::optional<runtime::Entity<MermaidPreview>> m_diagram;
    std::optional<runtime::Entity<MarkdownPreview>> m_document;
    gui::FocusHandle m_focus;
    std::optional<runtime::Entity<LogPreview>> m_log;
    std::optional<runtime::Entity<EnvPreview>> m_env;
    std::optional<runtime::Entity<TablePreview>> m_table;
};

}  // namespace documents
