#pragma once

// A video opened for editing: the editor made for a path, to be hosted by a
// studio window, and, until the workspace's studio windows take over, a
// plain window of its own with the header above the editor.

#include <filesystem>

#include "base/error.h"
#include "runtime/app.h"
#include "studio_video_views/video_editor.h"

namespace studio {

// Opens the video's document and makes its editor, whose `render` is the
// content and `render_header` the title bar's controls.
runtime::Entity<VideoEditor> make_video_editor(const std::filesystem::path& path, runtime::App& app);

// The plain window's root: the header in a bar of its own above the editor.
class VideoWindowRoot {
public:
    using Cx = runtime::Context<VideoWindowRoot>;

    VideoWindowRoot(runtime::Entity<VideoEditor> editor, Cx& cx);
    gui::Element render(gui::Window& window, Cx& cx);
    const runtime::Entity<VideoEditor>& editor() const { return m_editor; }

private:
    runtime::Entity<VideoEditor> m_editor;
    runtime::Subscription m_watching;
};

// Opens the video in a new window, or brings the window that already shows
// it to the front. Fails for a file that is no video the studio edits, or
// when there is no display.
base::Result<void> open_video_editor_window(const std::filesystem::path& path, runtime::App& app);

}  // namespace studio
