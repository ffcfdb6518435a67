#pragma once

// A video opened for editing: the editor made for a path, and the root that
// a studio window holds, the editor's header above it.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/error.h"
#include "runtime/app.h"
#include "studio_video_views/video_editor.h"

namespace studio {

// Opens the video's document and makes its editor, whose `render` is the
// content and `render_header` the title bar's controls.
runtime::Entity<VideoEditor> make_video_editor(const std::filesystem::path& path,
                                               std::optional<std::int64_t> workspace_id, runtime::App& app);

// The root a studio window shows: the header in a bar of its own above the
// editor.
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

runtime::Entity<VideoWindowRoot> make_video_editor_root(const std::filesystem::path& path,
                                                        std::optional<std::int64_t> workspace_id, runtime::App& app);

}  // namespace studio
