/*
 * Writes a text to the clipboard at once, then defers a success notice to the window that the
 * installed lookup finds at that later moment.
 */
#include "ui/copy_notice.h"

#include <atomic>

#include <fmt/format.h>

#include "gui/services.h"

namespace ui {

void copy_with_notice(runtime::App& app, std::string text, std::string_view what) {
    if (const auto& clipboard = gui::services(app).clipboard) clipboard->write(gui::ClipboardText{std::move(text), {}});
    // The message is formatted before deferring, because `what` is only a view and its characters
    // may be gone when the callback runs.
    app.defer([message = fmt::format("Copied {}", what)](runtime::App& app) {
        const auto* lookup = app.try_global<ActiveWindowLookup>();
        gui::Window* window = lookup && lookup->find ? lookup->find() : nullptr;
        if (!window) return;
        // Each copy is a notice of its own, not a replacement of the last.
        static std::atomic<std::uint64_t> next{0};
        gui::Notification notice;
        notice.id = fmt::format("copied-{}", ++next);
        notice.text = message;
        notice.kind = gui::NotificationKind::Success;
        window->notify(std::move(notice));
    });
}

}  // namespace ui
