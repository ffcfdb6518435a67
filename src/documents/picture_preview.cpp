/*
 * Reads an image file on a background thread and draws it scaled to its pane. `load` starts the
 * read and stores either the picture with its facts or a failure message, then asks for a new
 * render. `render` needs the size of its area to choose the scale, which it learns only from the
 * layout: the layout callback stores the size and asks for another render. A failed reload
 * therefore leaves the old picture on screen, with the message in the bar beneath it.
 */
#include "documents/picture_preview.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <QImageReader>
#include <QString>

#include <fmt/format.h>

#include "editing/large/view_state.h"
#include "kit/theme.h"

namespace documents {

using runtime::App;
using runtime::Task;
using runtime::WeakEntity;
using Cx = PicturePreview::Cx;

namespace {

// What the background read hands back. An empty `failure` means that `image` and `facts` are
// filled.
struct Loaded {
    QImage image;
    std::string facts;
    std::string failure;
};

Loaded read_picture(const std::filesystem::path& path) {
    QImageReader reader(QString::fromStdString(path.string()));
    reader.setAutoTransform(true);
    // The format has to be asked for before `read`, since the reader reports none for an image
    // that has already been read.
    const std::string format = QString::fromLatin1(reader.format()).toUpper().toStdString();
    QImage image = reader.read();
    if (image.isNull())
        return {{}, {}, fmt::format("The picture could not be read: {}.", reader.errorString().toStdString())};
    std::error_code error;
    // With an error code this overload does not throw. If the size cannot be had, the facts are
    // just the format, such as "PNG".
    const auto bytes = std::filesystem::file_size(path, error);
    std::string facts = format.empty() ? "picture" : format;
    if (!error) facts += " · " + editing::large::format_size(bytes);
    return {std::move(image), std::move(facts), {}};
}

}  // namespace

PicturePreview::PicturePreview(Cx& cx, std::filesystem::path path) : m_path(std::move(path)) { load(cx); }

// The job gets its own copy of the path and never touches the view from the background. The result
// goes in through the weak handle, so it is dropped if the view has gone meanwhile.
void PicturePreview::load(Cx& cx) {
    m_loading = cx.spawn([path = m_path](WeakEntity<PicturePreview> weak, App& app) -> Task<void> {
        auto job = app.background().spawn([path] { return read_picture(path); });
        Loaded loaded = co_await std::move(job);
        weak.update_if_live(app, [&](PicturePreview& v, Cx& cx) {
            // Success also clears the message of an earlier failure. Failure sets only the message
            // and leaves picture and facts as they were.
            if (loaded.failure.empty()) {
                v.m_picture = std::move(loaded.image);
                v.m_facts = std::move(loaded.facts);
                v.m_message.reset();
            } else {
                v.m_message = std::move(loaded.failure);
            }
            cx.notify();
        });
    });
}

gui::Element PicturePreview::render(gui::Window&, Cx& cx) {
    const App& app = cx.app();
    const WeakEntity<PicturePreview> self = cx.weak_entity();
    gui::Element root = gui::div()
                            .id("picture-preview")
                            .flex_col()
                            .size_full()
                            .min_h(gui::px(0))
                            .bg(kit::color(app, "background"))
                            .text_color(kit::color(app, "foreground"));
    // Without a picture the message takes the whole pane: the failure if there is one, otherwise
    // the loading text.
    if (!m_picture) {
        return std::move(root).items_center().justify_center().child(
            gui::div()
                .id("picture-message")
                .text_sm()
                .text_color(kit::color(app, "muted.foreground"))
                .child(m_message.value_or("Loading…")));
    }
    // The size in layout units, which is the pixel size divided by the image's device pixel ratio.
    const QSizeF size = m_picture->deviceIndependentSize();
    // The largest size that fits within 24 px of padding, never above the picture's own.
    double zoom = 1.0;
    // The first render has no area yet and uses 1.0. Later, 1920 × 1080 in an area of 1008 × 648
    // gives min(1, 960 / 1920, 600 / 1080) = 0.5, so 960 × 540 is drawn. The inner floor of 1
    // keeps the scale above zero in a pane smaller than the padding, and the size check avoids a
    // division by zero.
    if (m_area && size.width() > 0 && size.height() > 0)
        zoom = std::min({1.0, std::max(m_area->width() - 48, 1.0) / size.width(),
                         std::max(m_area->height() - 48, 1.0) / size.height()});
    QColor border = kit::color(app, "border");
    border.setAlphaF(border.alphaF() * 0.5);
    gui::Element area = gui::div()
                            .id("picture-area")
                            .flex_1()
                            .min_h(gui::px(0))
                            .overflow_hidden()
                            .items_center()
                            .justify_center()
                            .on_layout([self](const QRectF& bounds, gui::Window&, App& app) {
                                self.update_if_live(app, [&](PicturePreview& v, Cx& cx) {
                                    // Ends the cycle: a new size asks for a render, whose layout
                                    // reports the same size again and stops here.
                                    if (v.m_area == bounds.size()) return;
                                    v.m_area = bounds.size();
                                    // The request is deferred rather than made from inside the
                                    // layout callback, and takes a weak handle because the view
                                    // may be gone when it runs.
                                    cx.defer([self = cx.weak_entity()](App& app) {
                                        self.update_if_live(app, [](PicturePreview&, Cx& cx) { cx.notify(); });
                                    });
                                });
                            })
                            .child(gui::div()
                                       .id("picture-frame")
                                       .flex_none()
                                       .border(1)
                                       .border_color(border)
                                       .overflow_hidden()
                                       .child(gui::img(*m_picture)
                                                  .w(gui::px(static_cast<float>(size.width() * zoom)))
                                                  .h(gui::px(static_cast<float>(size.height() * zoom)))));
    // Shows the picture's own size, not the scaled one that is drawn.
    std::string facts = fmt::format("{} × {} · {}", std::lround(size.width()), std::lround(size.height()), m_facts);
    gui::Element bar = gui::div()
                           .flex_row()
                           .flex_none()
                           .items_center()
                           .gap(gui::rem(0.5))
                           .px(gui::rem(0.75))
                           .py(gui::rem(0.25))
                           .border_t(1)
                           .border_color(kit::color(app, "border"))
                           .text_xs()
                           .text_color(kit::color(app, "muted.foreground"))
                           .child(gui::div().id("picture-facts").flex_1().child(std::move(facts)));
    // Reached only with a picture present, so this message tells of a reload that failed.
    if (m_message) bar = std::move(bar).child(gui::div().id("picture-message").child(*m_message));
    return std::move(root).child(std::move(area)).child(std::move(bar));
}

}  // namespace documents
