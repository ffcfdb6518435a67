#pragma once

// The picture of an image file in the document: read and decoded in the
// background (turned by its orientation tag, huge ones at a reduced size
// but drawn at their full one), drawn centred at the largest size that fits
// the pane but never above its own until the user zooms (the buttons, or
// the wheel with Ctrl held, keeping the point under the pointer in place),
// in an area that scrolls both ways, with a line of its facts
// ("1920 × 1080 · PNG · 2.4 MB"). Made without a path it shows the SVG
// drawings handed to it instead.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QImage>
#include <QPointF>
#include <QSizeF>

#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/task.h"
#include "ui/images_safe/picture.h"

namespace documents {

// The zoom limits and steps.
inline constexpr float min_picture_zoom = 0.05f;
inline constexpr float max_picture_zoom = 16.0f;
// The padding around the picture on each side.
inline constexpr double picture_padding = 24.0;

// The largest zoom that fits the picture in the area within its padding,
// never above 1.
double fit_picture_zoom(QSizeF area, QSizeF picture);
// "62%": the zoom in percent without decimals, a half rounded to even.
std::string zoom_label(double zoom);

// One axis of a zoom that keeps the picture point under `anchor` (relative
// to the area) in place: the new scroll offset (0 or less) for an area of
// `view` pixels showing `extent` pixels of picture at `from` and then `to`,
// scrolled by `offset`.
double zoomed_offset(double anchor, double offset, double view, double extent, double from, double to);

class PicturePreview {
public:
    using Cx = runtime::Context<PicturePreview>;

    PicturePreview(Cx& cx, std::filesystem::path path);
    // Shows only what `show_drawing` hands it.
    explicit PicturePreview(Cx& cx);
    gui::Element render(gui::Window& window, Cx& cx);

    // Reads the file again; the old picture stays until the new one is in.
    void load(Cx& cx);

    // An SVG file's text, each time it is read: drawn unless it names other
    // files (then nothing is drawn), it has no size yet (the last drawing
    // stays) or it is too large.
    void show_drawing(std::shared_ptr<const std::string> text, Cx& cx);
    // A diagram, an SVG picture or a bitmap of one, shown at `size`.
    void show_diagram(std::shared_ptr<const ui::EncodedPicture> picture, QSizeF size, Cx& cx);

    const std::optional<QImage>& picture() const { return m_picture; }
    // The size drawn at 100%, which a reduced or finer picture differs from.
    QSizeF picture_size() const { return m_size; }
    const std::string& facts() const { return m_facts; }
    const std::optional<std::string>& message() const { return m_message; }

    // None while the picture follows the pane.
    const std::optional<float>& zoom_factor() const { return m_factor; }
    // The zoom the picture is drawn at.
    double zoom() const;
    // Multiplies the zoom (within its limits), keeping the point under the
    // anchor (window coordinates), or the area's centre, where it is.
    void zoom_by(float factor, std::optional<QPointF> anchor, Cx& cx);
    void actual_size(Cx& cx);
    void fit(Cx& cx);
    const gui::ScrollHandle& scroll() const { return m_scroll; }

private:
    // Makes the picture in the background; the shown one stays till then.
    void draw_picture(std::function<QImage()> make, QSizeF size, std::string facts, Cx& cx);

    std::optional<std::filesystem::path> m_path;
    std::optional<QImage> m_picture;
    QSizeF m_size;
    std::string m_facts;
    std::optional<std::string> m_message;
    std::optional<QSizeF> m_area;
    std::optional<float> m_factor;
    gui::ScrollHandle m_scroll;
    runtime::Task<void> m_loading;
    // Says that the picture's drive does not answer, once its deadline has passed with no picture.
    runtime::Task<void> m_silence;
};

}  // namespace documents
