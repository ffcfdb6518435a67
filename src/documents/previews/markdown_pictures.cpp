/*
 * Decides what stands in the place of each picture in a Markdown text. The hook from
 * install_document_pictures first asks web_picture: a web address becomes a clickable label, and
 * no picture source is made for it. Other addresses go through picture_source, which picks a data
 * link, a local file or a fixed error, and shown turns the resulting state into an element.
 * Returning no element leaves the place to the picture's alternative text.
 */
#include "documents/previews/markdown_pictures.h"

#include <memory>
#include <string>

#include <QUrl>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "gui/services.h"
#include "kit/theme.h"
#include "preview/link_path.h"
#include "ui/links.h"

namespace documents {

namespace {

// A source that gives the same error whenever it is asked, so refused addresses take the same path
// through shown as real pictures.
ui::PictureSource not_from_a_document() {
    return
        [](gui::Window&, runtime::App&) -> ui::PictureState { return ui::picture_error("not loaded from a document"); };
}

// As the chat's pictures are shown: a refusal with an alternative text
// gives way to that text.
std::optional<gui::Element> shown(const ui::PictureState& state, const kit::markdown::Picture& picture) {
    // Only an error with an alternative text gives way; without one the error itself is shown, so
    // the reader still sees that a picture belongs here.
    if (std::holds_alternative<base::Error>(state) && !picture.alt.empty()) return std::nullopt;
    // At its own size, at most the text's width: a badge stays a badge.
    return ui::picture_element(state).max_w(gui::full()).self_start();
}

// Does nothing for an address that is_web_link rejects or when no desktop service is present. A
// failed opening is only logged.
void open_in_browser(const std::string& address, runtime::App& app) {
    if (!ui::is_web_link(address)) return;
    const gui::PlatformServices& services = gui::services(app);
    if (!services.desktop) return;
    if (auto opened = services.desktop->open_url(QUrl(QString::fromStdString(address))); !opened)
        QM_INFO("opening a picture's address failed: {}", opened.error().with_causes());
}

}  // namespace

bool is_web_address(std::string_view address) {
    const std::string_view text = base::trim_unicode_space_start(address);
    return base::ascii_istarts_with(text, "https://") || base::ascii_istarts_with(text, "http://");
}

ui::PictureSource picture_source(const std::filesystem::path& folder, std::string_view address) {
    if (base::ascii_istarts_with(address, "data:"))
        return ui::document_image_source(ui::PictureUri{std::string(address)});
    // Tested before link_path, so a web address is never tried as a path in the folder.
    if (is_web_address(address)) return not_from_a_document();
    if (std::optional<std::filesystem::path> path = preview::link_path(folder, address))
        return ui::document_image_source(ui::PicturePath{std::move(*path)});
    return not_from_a_document();
}

std::optional<WebPicture> web_picture(const kit::markdown::Picture& picture) {
    if (!is_web_address(picture.url)) return std::nullopt;
    WebPicture out{.address = std::string(base::trim_unicode_space(picture.url)),
                   .label = std::string(base::trim_unicode_space(picture.alt))};
    // Keeps the label from being empty, which would leave nothing to read or click.
    if (out.label.empty()) out.label = out.address;
    return out;
}

gui::Element web_picture_element(const WebPicture& picture, std::string id, runtime::App& app) {
    return gui::div()
        .id(std::move(id))
        .cursor_pointer()
        .text_color(kit::color(app, "link"))
        .role(gui::AccessRole::Link)
        .label(picture.label)
        .on_click([address = picture.address](const gui::ClickEvent& event, gui::Window&, runtime::App& app) {
            if (event.button != gui::MouseButton::Left) return;
            open_in_browser(address, app);
        })
        .child(picture.label);
}

void install_document_pictures(kit::markdown::Hooks& hooks, std::filesystem::path folder) {
    // The folder sits behind a shared pointer, so copies of the hook share one path.
    hooks.picture = [folder = std::make_shared<const std::filesystem::path>(std::move(folder))](
                        const kit::markdown::Picture& picture, gui::Window& window,
                        runtime::App& app) -> std::optional<gui::Element> {
        if (std::optional<WebPicture> web = web_picture(picture))
            return web_picture_element(*web, fmt::format("web-picture-{}-{}", picture.block, picture.index), app);
        // picture_source only returns a function; calling it at once gives the state for this
        // frame.
        return shown(picture_source(*folder, picture.url)(window, app), picture);
    };
}

std::optional<gui::Element> no_pictures(const kit::markdown::Picture& picture, gui::Window& window, runtime::App& app) {
    return shown(not_from_a_document()(window, app), picture);
}

}  // namespace documents
