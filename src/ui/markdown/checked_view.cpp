#include "ui/markdown/checked_view.h"

#include <memory>

#include "ui/markdown/guard.h"
#include "ui/markdown/nesting.h"

namespace ui {

std::function<bool(std::string_view text, std::size_t from)> depth_admit() {
    return [scan = std::make_shared<kit::markdown::NestingScan>(markdown_nesting_scan())](std::string_view text,
                                                                                          std::size_t from) {
        if (from == 0) *scan = markdown_nesting_scan();
        scan->push(text.substr(from));
        return !scan->too_deep();
    };
}

std::string checked_fallback(const kit::markdown::MarkdownView& view, std::string_view source) {
    // A view refuses what nests too deeply before parsing it; an error is a
    // parse that failed.
    return markdown_fallback(view.stream().error() ? parse_notice : depth_notice, source);
}

}  // namespace ui
