/*
 * Shows a document's text as a preview. Logs, env files and tables each get a view of their own,
 * made once in the constructor; the other kinds go through one markdown view, either as guarded
 * markdown or as a fenced, highlighted code block. New text enters through set_text, which hands
 * it to whichever view the kind has, and render then shows that same view. A clicked link comes
 * back out as an event carrying the target and, if it names one, a line.
 */
#include "documents/text_preview.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "gui/view.h"
#include "kit/highlight.h"
#include "ui/markdown/guard.h"
#include "ui/markdown/hooks.h"

namespace documents {

using preview::Kind;

namespace {

// The language a kind's text is highlighted as.
std::string_view block_language(Kind kind) {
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
        // Kinds without a language leave the fence untagged.
        default:
            return "";
    }
}

// A fence longer than any run of backticks in the text, so that nothing in
// the text closes it.
std::string fence_for(std::string_view text) {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (const char c : text) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    // At least three backticks are needed to make a fence; a text with a run of three gets four.
    return std::string(std::max<std::size_t>(3, longest + 1), '`');
}

std::string fenced(std::string_view text, std::string_view language) {
    const std::string fence = fence_for(text);
    std::string out;
    out.reserve(text.size() + 2 * fence.size() + language.size() + 3);
    out.append(fence).append(language).push_back('\n');
    out.append(text);
    // The closing fence must start on its own line, so a last line without a newline gets one.
    // Text that already ends in a newline, or is empty, gets none, which would show as an extra
    // blank line.
    if (!text.empty() && text.back() != '\n') out.push_back('\n');
    out.append(fence).push_back('\n');
    return out;
}

}  // namespace

std::string rendered_markdown(preview::PreviewKind kind, std::string_view text) {
    switch (kind.kind) {
        case Kind::Markdown:
            return std::string(ui::safe_markdown(text).text());
        default:
            return fenced(text, block_language(kind.kind));
    }
}

// Reads the line from a target's last fragment: "a.cpp#L12" and "a.cpp#L12-L20" both give 12.
// There is no line when the fragment has no digits after the L, when the number is 0 or too large
// for 32 bits, or when something other than "-L" follows it, as in "#L12x".
std::optional<std::uint32_t> link_line(std::string_view target) {
    const std::size_t hash = target.rfind('#');
    if (hash == std::string_view::npos) return std::nullopt;
    std::string_view fragment = target.substr(hash + 1);
    if (!fragment.starts_with('L')) return std::nullopt;
    fragment.remove_prefix(1);
    std::uint32_t line = 0;
    const auto [end, error] = std::from_chars(fragment.data(), fragment.data() + fragment.size(), line);
    if (error != std::errc{} || end == fragment.data() || line == 0) return std::nullopt;
    const std::string_view rest(end, static_cast<std::size_t>(fragment.data() + fragment.size() - end));
    if (!rest.empty() && !rest.starts_with("-L")) return std::nullopt;
    return line;
}

TextPreview::TextPreview(Cx& cx, preview::PreviewKind kind, std::filesystem::path path)
    : m_kind(kind), m_path(std::move(path)) {
    runtime::App& app = cx.app();
    kit::markdown::Hooks hooks = ui::markdown_hooks();
    hooks.highlight = kit::markdown_highlight_hook(app);
    // The hook is kept by the markdown view, which this preview owns, so it holds a weak handle
    // back. A click that arrives after the preview is gone does nothing.
    hooks.link = [weak = cx.weak_entity()](std::string_view url, gui::Window&, runtime::App& app) {
        weak.update_if_live(app, [&](TextPreview&, Cx& cx) {
            cx.emit(TextPreviewEvent(preview_event::OpenRequest{.target = std::string(url), .line = link_line(url)}));
        });
    };
    // Made for each kind, even for those with a view of their own, where it is given no text and
    // is not rendered.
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
}

// A null text is ignored, and so is one equal to the text already shown, which spares the views a
// needless rebuild.
void TextPreview::set_text(std::shared_ptr<const std::string> text, Cx& cx) {
    if (!text || (m_text && *m_text == *text)) return;
    // Stored before the call below, because set_own_view_text reads the text from this member.
    m_text = std::move(text);
    if (set_own_view_text(cx)) return;
    std::string shown = rendered_markdown(m_kind, *m_text);
    m_markdown.update(cx.app(),
                      [&](kit::markdown::MarkdownView& view, runtime::Context<kit::markdown::MarkdownView>& mcx) {
                          view.set_text(std::move(shown), mcx);
                      });
    cx.notify();
}

// Passes the text on to the log, env or table view and returns true, or returns false when the
// kind has none and the markdown view must take it. The constructor makes at most one of the
// three, so their order does not matter.
bool TextPreview::set_own_view_text(Cx& cx) {
    runtime::App& app = cx.app();
    if (m_log) {
        m_log->update(app, [&](LogPreview& v, LogPreview::Cx& lcx) { v.set_text(*m_text, lcx); });
    } else if (m_env) {
        m_env->update(app, [&](EnvPreview& v, EnvPreview::Cx& ecx) { v.set_text(*m_text, ecx); });
    } else if (m_table) {
        // The table view takes the shared pointer itself, where the other two are given the
        // string.
        m_table->update(app, [&](TablePreview& v, TablePreview::Cx& tcx) { v.set_text(m_text, tcx); });
    } else {
        return false;
    }
    cx.notify();
    return true;
}

gui::Element TextPreview::render(gui::Window&, Cx&) {
    // The own views fill the whole area; the padding below is added for markdown alone.
    if (m_log || m_env || m_table) {
        gui::Element own = m_log ? gui::view(*m_log) : m_env ? gui::view(*m_env) : gui::view(*m_table);
        return gui::div()
            .id("text-preview")
            .track_focus(m_focus)
            .flex_col()
            .size_full()
            .min_h(gui::px(0))
            .child(std::move(own));
    }
    return gui::div()
        .id("text-preview")
        .track_focus(m_focus)
        .flex_col()
        .size_full()
        .min_h(gui::px(0))
        .px(gui::rem(1))
        .py(gui::rem(0.75))
        .child(gui::view(m_markdown));
}

}  // namespace documents
