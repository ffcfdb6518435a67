#pragma once

// The bare baseline of the studio's canvases: the picture alone in a box
// where the canvas puts it, with a text that changes so that every frame is
// drawn and painted again.

#include <string>

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSizeF>

#include <benchmark/benchmark.h>

#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "media/frame.h"
#include "runtime/test_app.h"

namespace bench_support {

inline void paint_bare_picture(runtime::TestApp& app, const media::SurfaceFrame& frame, QRectF box, QSizeF window_size,
                               benchmark::State& state) {
    int n = 0;
    auto view = gui::testing::make_view(app, [&](gui::Window&) {
        return gui::div().size_full().child(gui::div()
                                                .absolute()
                                                .left(gui::px(float(box.left())))
                                                .top(gui::px(float(box.top())))
                                                .w(gui::px(float(box.width())))
                                                .h(gui::px(float(box.height())))
                                                .child(gui::img(frame.picture->image, frame.id()).size_full())
                                                .child(gui::text(std::to_string(n)).absolute()));
    });
    gui::testing::TestWindow w(app, view, window_size);
    QImage target(int(window_size.width()), int(window_size.height()), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        ++n;
        view.update(app, [](gui::testing::FnView&, runtime::Context<gui::testing::FnView>& cx) { cx.notify(); });
        w.draw();
        QPainter painter(&target);
        w.window().paint(painter);
    }
}

}  // namespace bench_support
