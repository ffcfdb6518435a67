/*
 * Builds the chain from a path to its document, its editor and the root a window shows. The root
 * draws the editor's header in a bar and places the editor's own view below it. The two are drawn
 * separately, which is why the root watches the editor.
 */
#include "studio_video_views/video_window.h"

#include <memory>

#include "gui/view.h"
#include "gui/window.h"
#include "kit/theme.h"
#include "studio_video/video_document.h"

namespace studio {

VideoWindowRoot::VideoWindowRoot(runtime::Entity<VideoEditor> editor, Cx& cx) : m_editor(std::move(editor)) {
    // The header is part of the root's drawing, so without this a change in the editor would leave
    // the header's controls stale.
    m_watching = cx.observe(m_editor, [](VideoWindowRoot&, Cx& cx) { cx.notify(); });
}

gui::Element VideoWindowRoot::render(gui::Window& window, Cx& cx) {
    // Goes through `update` because `render_header` changes the editor and needs the editor's
    // context, not the root's.
    gui::Element header =
        m_editor.update(cx.app(), [&](VideoEditor& e, VideoEditor::Cx& ecx) { return e.render_header(window, ecx); });
    // The bar keeps its natural height and the editor takes the rest. The zero minimum height lets
    // the editor shrink below its content's height in a low window.
    return gui::div()
        .id("video-window")
        .flex_col()
        .size_full()
        .child(gui::div()
                   .flex_row()
                   .flex_none()
                   .justify_end()
                   .px(gui::rem(0.5f))
                   .py(gui::rem(0.375f))
                   .border_b()
                   .border_color(kit::color(cx.app(), "border"))
                   .child(std::move(header)))
        .child(gui::view(m_editor).flex_1().min_h(gui::px(0)));
}

runtime::Entity<VideoEditor> make_video_editor(const std::filesystem::path& path,
                                               std::optional<std::int64_t> workspace_id, runtime::App& app) {
    auto document = open_video_document(app, path, workspace_id);
    return app.new_entity<VideoEditor>([&](VideoEditor::Cx& cx) { return VideoEditor(document, cx); });
}

runtime::Entity<VideoWindowRoot> make_video_editor_root(const std::filesystem::path& path,
                                                        std::optional<std::int64_t> workspace_id, runtime::App& app) {
    auto editor = make_video_editor(path, workspace_id, app);
    return app.new_entity<VideoWindowRoot>(
        [&](VideoWindowRoot::Cx& cx) { return VideoWindowRoot(std::move(editor), cx); });
}

}  // namespace studio
