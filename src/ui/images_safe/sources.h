#pragma once

// The safe picture sources that image elements ask at each frame, over one
// cache of the application: each distinct source is loaded once on the
// background executor and its picture or refusal handed to every element
// that asks again. Views waiting for a load are drawn again when it ends.
//
//   auto source = ui::markdown_image_source(link);   // the Markdown view's picture hook
//   auto state = source(window, app);                // pending, a picture, or a refusal
//
// The cache and the held paths are touched on the UI thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "gui/element.h"
#include "runtime/app.h"
#include "ui/images_safe/load.h"

namespace gui {
class Window;
}

namespace ui {

using PictureSource = std::function<PictureState(gui::Window&, runtime::App&)>;

// The picture hook of Markdown views: https and data links load as document
// pictures; every other link (plain http, files, relative names) is not
// loaded.
PictureSource markdown_image_source(std::string_view link);
// A source that always answers "not loaded".
PictureSource not_loaded_image();
// A document picture for a resource the caller made (a data link, a file
// next to a previewed document).
PictureSource document_image_source(PictureResource resource);
// A picture file attached by the user; its path is held until released.
PictureSource file_image_source(const std::filesystem::path& path);

// How document pictures reach the network: the real https GET unless a
// test installs another. An application global.
struct PictureNetwork {
    PictureFetch fetch;
};

// The paths whose picture-file loads were started and not released. An
// application global, created empty when first needed.
class Held {
public:
    bool contains(const std::filesystem::path& path) const { return m_paths.contains(path); }
    std::size_t size() const { return m_paths.size(); }
    void insert(const std::filesystem::path& path) { m_paths.insert(path); }
    void erase(const std::filesystem::path& path) { m_paths.erase(path); }
    // Deferred by release_held_images: drops each path's cached picture and
    // calls the release hook once when any decoded picture went.
    static void release(std::vector<std::filesystem::path> paths, runtime::App& app);

private:
    // std::filesystem::path compares component by component.
    std::set<std::filesystem::path> m_paths;
};

// The application-wide callback after decoded pictures were let go; the
// program installs a delayed heap compaction.
struct ReleaseHook {
    std::function<void(runtime::App&)> callback;
};

// Releases the picture files when what showed them goes away; deferred to
// the end of the current update. An empty list does nothing.
void release_held_images(std::vector<std::filesystem::path> paths, runtime::App& app);
// Lets go of a picture a view is done with, once the current update ends,
// so that a window still drawing it in this frame never meets it freed:
// decoded frames go with the handle; a picture held encoded also loses the
// decoded form the cache of encoded pictures made of it. Never fails.
void release_picture(SharedPicture picture, runtime::App& app);
void release_picture(std::shared_ptr<const EncodedPicture> picture, runtime::App& app);
// Calls the release hook when one is installed.
void after_images_released(runtime::App& app);

// The decoded form of an encoded picture, decoded once on the background
// executor and kept until dropped; pending until then.
PictureState encoded_picture_state(const std::shared_ptr<const EncodedPicture>& picture, gui::Window& window,
                                   runtime::App& app);

// An image element for a source's answer: the picture's first frame, or the
// refusal's text, or an empty box while pending. Sized by the caller.
gui::Element picture_element(const PictureState& state);

// A picture file attached by the user, drawn through file_image_source so that
// it passes the loader's checks and is held until released; sized by the
// caller like picture_element.
gui::Element file_picture(gui::Window& window, const std::filesystem::path& path);

// How many sources the cache holds, for tests and diagnostics.
std::size_t cached_picture_count(runtime::App& app);

}  // namespace ui
