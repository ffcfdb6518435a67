#include "ui/markdown/rich_copy.h"

#include <atomic>

#include "base/text.h"
#include "gui/services.h"
#include "gui/window.h"
#include "kit/markdown/parse.h"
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

void copy_markdown_rich(std::string_view text, runtime::App& app) {
    gui::ClipboardText content{.plain = markdown_to_plain(text), .html = {}};
    if (rich_copy_started()) {
        if (auto html = markdown_to_html(text)) content.html = std::move(*html);
    }
    if (auto& clipboard = gui::services(app).clipboard) clipboard->write(content);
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
