/*
 * Turns the outcome of a finished background action into one notification in the window that
 * started it. Each outcome function first resolves its weak window, then reports an error and
 * returns, and only then uses the result's value, so the order of those checks matters. The
 * messages all go through one helper, which numbers them from a shared counter.
 */
#include "studio_views/notices.h"

#include <fmt/format.h>

#include <QImage>

#include "gui/services.h"
#include "kit/notification.h"
#include "studio_views/editor_tables.h"

namespace studio {

gui::Window* live_window(const WeakWindow& window) {
    // The lock lasts only for this call, and the caller gets a bare pointer that keeps nothing
    // alive. Use it at once and don't store it; null means there is no window to tell.
    auto alive = window.lock();
    return alive ? *alive : nullptr;
}

std::string failure_text(std::string_view prefix, const base::Error& error) {
    return std::string(prefix) + error.with_causes();
}

namespace {

// Each notice is its own, "studio-success-N" or "studio-error-N": two copies
// started together tell of themselves apart.
void show(gui::Window& window, std::string message, gui::NotificationKind kind) {
    // One count serves every kind and window, so a success followed by an error gives
    // "studio-success-1" and "studio-error-2".
    static std::uint64_t shown = 0;
    // Info shares the "success" name in the id; its own kind is still passed on below.
    const char* name = kind == gui::NotificationKind::Error     ? "error"
                       : kind == gui::NotificationKind::Warning ? "warning"
                                                                : "success";
    kit::notify(window,
                {.id = fmt::format("studio-{}-{}", name, ++shown), .message = std::move(message), .kind = kind});
}

}  // namespace

void show_success(gui::Window& window, std::string message) {
    show(window, std::move(message), gui::NotificationKind::Success);
}

void show_failure(gui::Window& window, std::string message) {
    show(window, std::move(message), gui::NotificationKind::Error);
}

void show_warning(gui::Window& window, std::string message) {
    show(window, std::move(message), gui::NotificationKind::Warning);
}

void show_info(gui::Window& window, std::string message) {
    show(window, std::move(message), gui::NotificationKind::Info);
}

void copied_picture(const WeakWindow& weak, const base::Result<std::string>& png, std::string_view success,
                    runtime::App& app) {
    gui::Window* window = live_window(weak);
    // With the window gone the clipboard is left untouched too, not just the notice skipped.
    if (!window) return;
    if (!png) return show_failure(*window, failure_text("Not copied: ", png.error()));
    const QImage image = QImage::fromData(reinterpret_cast<const uchar*>(png->data()), int(png->size()), "PNG");
    // Empty or undecodable bytes give a null image; returning here keeps the clipboard's earlier
    // content.
    if (image.isNull())
        return show_failure(*window, failure_text("Not copied: ", base::Error("the picture could not be read back")));
    if (const auto& clipboard = gui::services(app).clipboard) clipboard->write_image(image);
    show_success(*window, std::string(success));
}

void saved_picture(const WeakWindow& weak, const base::Result<std::uint64_t>& bytes,
                   const std::filesystem::path& path) {
    gui::Window* window = live_window(weak);
    if (!window) return;
    if (!bytes) return show_failure(*window, failure_text("Not saved: ", bytes.error()));
    show_success(*window, fmt::format("Saved {} ({}).", path.string(), size_text(*bytes)));
}

void saved_video(const WeakWindow& weak, const base::Result<void>& written, const std::filesystem::path& path) {
    gui::Window* window = live_window(weak);
    if (!window) return;
    // Success carries no value here, so the notice can't give a size as the picture's does.
    if (!written) return show_failure(*window, failure_text("Not saved: ", written.error()));
    show_success(*window, fmt::format("Saved {}.", path.string()));
}

void made_app_icons(const WeakWindow& weak, const base::Result<std::filesystem::path>& folder, runtime::App& app) {
    gui::Window* window = live_window(weak);
    if (!window) return;
    if (!folder) return show_failure(*window, failure_text("No icons made: ", folder.error()));
    show_success(*window, fmt::format("Made app icons in {}.", folder->string()));
    // The folder is revealed only after success, and skipped when there is no desktop service.
    if (const auto& desktop = gui::services(app).desktop)
        desktop->reveal_path(QString::fromStdString(folder->string()));
}

}  // namespace studio
