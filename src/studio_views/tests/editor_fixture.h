/*
 * Builds a complete picture editor in a test window and gives tests short helpers that drive it
 * the way a user does. The constructor writes a generated PNG to a temporary folder, opens it as a
 * document, makes the editor over it and places that editor under a chat input in one root view.
 * The helpers that drag or change the editor end by drawing frames, so the document, the editor
 * and the frame can be read straight after them. After raw input through the window, tests call
 * settle() themselves before they look.
 */
#pragma once

// A picture editor over a small picture of its own, in a test window beside
// a chat input that is not the editor's, with the program's keys.

#include <fstream>

#include <fmt/format.h>
#include <memory>

#include "gui/input.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "gui/view.h"
#include "kit/dialog.h"
#include "kit/icons.h"
#include "runtime/test_app.h"
#include "studio_picture/encode.h"
#include "studio_picture/picture_document.h"
#include "studio_picture/picture_work.h"
#include "studio_views/actions.h"
#include "studio_views/image_editor.h"
#include "studio_views/tests/editor_setup.h"
#include "test_support/temp_dir.h"

namespace studio::testing {

// Members are built in the order written here: open_picture() already uses the folder and the app,
// and the editor needs the document. Destruction runs in reverse, so the window goes first and the
// folder last. The root's closure keeps a pointer to the fixture, so the fixture must stay where
// it was built.
struct EditorFixture {
    qm_test::TempDir dir;
    runtime::TestApp app;
    gui::testing::FakeServices services;
    runtime::Entity<ImageDocument> doc;
    runtime::Entity<ImageEditor> editor;
    gui::TextInput chat{{.placeholder = "Ask anything"}};
    runtime::Entity<gui::testing::FnView> root;
    std::unique_ptr<gui::testing::TestWindow> window;

    explicit EditorFixture(std::uint32_t width = 400, std::uint32_t height = 300, QSizeF size = {1200, 800})
        : doc(open_picture(width, height)),
          editor(app.new_entity<ImageEditor>([&](ImageEditor::Cx& cx) { return ImageEditor(doc, cx); })),
          root(gui::testing::make_view(app, [this](gui::Window&) {
              return gui::div()
                  .size_full()
                  .flex_col()
                  .child(gui::text_input(chat).id("chat-input").w_full())
                  .child(gui::div().flex_1().min_h(gui::px(0)).child(gui::view(editor)));
          })) {
        // The window draws with these themes, icons, services and keys, so they go in before it
        // exists.
        install_editor_setup(app, services);
        window = std::make_unique<gui::testing::TestWindow>(app, root, size);
        settle();
    }

    runtime::Entity<ImageDocument> open_picture(std::uint32_t width, std::uint32_t height) {
        Picture p(width, height);
        // Each pixel takes four bytes. The first counts the pixels and wraps at 256, so pixel 300
        // gets 300 % 256 = 44 and neighbours differ; the others are constant.
        for (std::size_t i = 0; i < p.pixels.size(); i += 4) {
            p.pixels[i] = std::uint8_t(i / 4 % 256);
            p.pixels[i + 1] = 120;
            p.pixels[i + 2] = 200;
            p.pixels[i + 3] = 255;
        }
        const auto path = dir.path() / "shot.png";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file is opened for reading.
        std::ofstream(path, std::ios::binary) << *encode_picture(p, Format::Png, 85, false);
        auto opened = open_image_document(app, path, std::nullopt);
        app.run_until_idle();
        return opened;
    }

    // Frames until the canvas knows its size and the render is in.
    void settle() {
        for (int i = 0; i < 3; ++i) window->draw();
    }
    gui::testing::TestWindow& w() { return *window; }
    const ImageEditor& ed() { return editor.read(app); }
    const ImageEdit& edit() { return doc.read(app).edit(); }
    void run(auto&& fn) {
        editor.update(app, [&](ImageEditor& e, ImageEditor::Cx& cx) { fn(e, cx); });
        settle();
    }
    // The window point of a picture point, as the canvas lays it out now.
    QPointF at(Point p) {
        // The point goes through the edit first (turn, crop, frame) and then through the canvas
        // layout. The result is good only until the layout changes, so ask again after a zoom or a
        // pan.
        const ImageDocument& d = doc.read(app);
        const CanvasLayout& layout = ed().layout();
        const Point v = picture_to_view(p, layout.mode, d.edit(), d.width, d.height);
        const Point window_point = view_to_window(layout, v);
        return {window_point.x, window_point.y};
    }
    // Passing the same point as start and end makes a press without movement, which tests use to
    // pick a mark. The last move reaches the end point before the button is released there.
    void drag(Point from, std::initializer_list<Point> through, Point to) {
        w().press_at(at(from));
        for (Point p : through) w().move_pressed(at(p));
        w().move_pressed(at(to));
        w().release_at(at(to));
        settle();
    }
    void tool(StudioTool t) {
        run([t](ImageEditor& e, ImageEditor::Cx& cx) { e.set_tool(t, cx); });
    }
    std::size_t steps() { return doc.read(app).history.undo_steps(); }
    // The message of the newest notice of a kind ("error", "success"), or
    // none.
    std::optional<std::string> notice(std::string_view kind) {
        // A notice with the id "studio-error-3" counts only if "studio-error-3-message" exists
        // too, and the message nodes themselves are skipped. Later matches replace earlier ones,
        // so the last in the frame wins.
        const std::string prefix = fmt::format("studio-{}-", kind);
        std::optional<std::string> last;
        for (const gui::FrameNode& node : w().frame().nodes)
            if (!node.element->id.empty() && node.element->id.starts_with(prefix) &&
                node.element->id.find("-message") == std::string::npos && w().exists(node.element->id + "-message"))
                last = w().text(node.element->id + "-message");
        return last;
    }
};

}  // namespace studio::testing
