#pragma once

// Where the pictures of a rendered document come from. A document written
// elsewhere (a cloned README, a notebook) must not tell anyone that it was
// opened: its pictures on the web are never fetched and show as labels that
// open the address in the browser on a click, data links are decoded in
// place, and relative paths are read from the document's own folder.
//
//   kit::markdown::Hooks hooks = ui::markdown_hooks();
//   documents::install_document_pictures(hooks, preview::link_base(path));

#include <filesystem>
#include <optional>
#include <string_view>

#include "gui/element.h"
#include "gui/window.h"
#include "kit/markdown/view.h"
#include "runtime/app.h"
#include "ui/images_safe/sources.h"

namespace documents {

// An http or https address, in any letter case, after blanks at its start.
bool is_web_address(std::string_view address);

// A data link's picture, a local file's, or one that is not loaded (a web
// address, another scheme, a network path, an anchor).
ui::PictureSource picture_source(const std::filesystem::path& folder, std::string_view address);

// The label a web picture shows in its place: the address trimmed, and
// the alternative text trimmed or else that address.
struct WebPicture {
    std::string address;
    std::string label;
};
std::optional<WebPicture> web_picture(const kit::markdown::Picture& picture);
gui::Element web_picture_element(const WebPicture& picture, std::string id, runtime::App& app);

// The picture hook of a document's text views, with `folder` the base of
// its relative paths.
void install_document_pictures(kit::markdown::Hooks& hooks, std::filesystem::path folder);
// The picture hook of a text view that shows no picture at all.
std::optional<gui::Element> no_pictures(const kit::markdown::Picture& picture, gui::Window& window, runtime::App& app);

}  // namespace documents
