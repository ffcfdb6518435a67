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

gui::ClipboardText forms_of(std::string_view text, bool rich) {
    gui::ClipboardText content{.plain = markdown_to_plain(text), .html = {}};
    if (rich) {
        if (auto html = markdown_to_html(text)) content.html = std::move(*html);
    }
    return content;
}

}  // namespace

void copy_markdown_rich(std::string_view text, runtime::App& app) {
    const std::shared_ptr<gui::Clipboard>& clipboard = gui::services(app).clipboard;
    if (!clipboard) return;
    const bool rich = rich_copy_started();
    if (text.size() <= whole_check_bytes) {
        clipboard->write(forms_of(text, rich));
        return;
    }
    // Converting a long text parses all of it: its forms are made on a
    // worker. The text itself is on the clipboard meanwhile, so that a paste
    // straight after the copy has it, and its forms take its place only if
    // nothing was copied since, here or in another program.
    auto source = std::make_shared<const std::string>(text);
    clipboard->write(gui::ClipboardText{.plain = *source, .html = {}});
    const std::uint64_t written = clipboard->mark();
    app.spawn([source, rich, written,
               weak = std::weak_ptr<gui::Clipboard>(clipboard)](runtime::App& a) -> runtime::Task<void> {
           auto job = a.background().spawn([source, rich] { return forms_of(*source, rich); });
           gui::ClipboardText forms = co_await std::move(job);
           const std::shared_ptr<gui::Clipboard> now = weak.lock();
           if (now && now->mark() == written) now->write(forms);
       })
        .detach();
}

bool copy_selection(gui::Window& window, runtime::App& app) {
    const std::string selected = window.text_selection().selected_text();
    const std::string_view trimmed = base::trim_unicode_space(selected);
    if (trimmed.empty()) return false;
    copy_markdown_rich(trimmed, app);
    return true;
}

void set_rich_copy_started() { g_started.store(true); }

bool rich_copy_started() { return g_started.load(); }

}  // namespace ui
