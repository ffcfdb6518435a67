#include "ui/markdown/rich_copy.h"

#include <atomic>
#include <memory>

#include "base/text.h"
#include "gui/services.h"
#include "gui/window.h"
#include "kit/markdown/parse.h"
#include "ui/markdown/checked_view.h"
#include "ui/markdown/nesting.h"

namespace ui {
namespace {

std::atomic<bool> g_started{false};

}  // namespace

std::string markdown_to_plain(std::string_view text) {
    if (markdown_too_deep(text)) return std::string(text);
    base::Result<std::string> plain = kit::markdown::to_plain(text);
    if (!plain) return std::string(text);
    return std::move(*plain);
}

std::optional<std::string> markdown_to_html(std::string_view text) {
    if (markdown_too_deep(text)) return std::nullopt;
    base::Result<std::string> html = kit::markdown::to_html(text);
    if (!html) return std::nullopt;
    return std::move(*html);
}

namespace {

// `as_written` keeps the text itself as the plain form.
gui::ClipboardText forms_of(std::string_view text, bool rich, bool as_written) {
    gui::ClipboardText content{.plain = as_written ? std::string(text) : markdown_to_plain(text), .html = {}};
    if (rich) {
        if (auto html = markdown_to_html(text)) content.html = std::move(*html);
    }
    return content;
}

void copy_markdown(std::string_view text, bool as_written, runtime::App& app) {
    const std::shared_ptr<gui::Clipboard>& clipboard = gui::services(app).clipboard;
    if (!clipboard) return;
    const bool rich = rich_copy_started();
    if (text.size() <= whole_check_bytes) {
        clipboard->write(forms_of(text, rich, as_written));
        return;
    }
    // The text as written is all of the plain form; only its HTML is left
    // to a worker.
    if (as_written && !rich) {
        clipboard->write(gui::ClipboardText{.plain = std::string(text), .html = {}});
        return;
    }
    // Converting a long text parses all of it: its forms are made on a
    // worker. The text itself is on the clipboard meanwhile, so that a paste
    // straight after the copy has it, and its forms take its place only if
    // nothing was copied since, here or in another program.
    auto source = std::make_shared<const std::string>(text);
    clipboard->write(gui::ClipboardText{.plain = *source, .html = {}});
    const std::uint64_t written = clipboard->mark();
    app.spawn([source, rich, as_written, written,
               weak = std::weak_ptr<gui::Clipboard>(clipboard)](runtime::App& a) -> runtime::Task<void> {
           auto job = a.background().spawn([source, rich, as_written] { return forms_of(*source, rich, as_written); });
           gui::ClipboardText forms = co_await std::move(job);
           const std::shared_ptr<gui::Clipboard> now = weak.lock();
           if (now && now->mark() == written) now->write(forms);
       })
        .detach();
}

}  // namespace

void copy_markdown_rich(std::string_view text, runtime::App& app) { copy_markdown(text, false, app); }

bool copy_selection(gui::Window& window, runtime::App& app) {
    const gui::WindowTextSelection& selection = window.text_selection();
    const std::string selected = selection.selected_text();
    const std::string_view trimmed = base::trim_unicode_space(selected);
    if (trimmed.empty()) return false;
    // What a selection reads from a view's document is the document's own
    // Markdown, copied as written beside its HTML.
    copy_markdown(trimmed, selection.copies_written_text(), app);
    return true;
}

void set_rich_copy_started() { g_started.store(true); }

bool rich_copy_started() { return g_started.load(); }

}  // namespace ui
