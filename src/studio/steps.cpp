/*
 * Turns edits of an open picture or video into steps of its undo history. A step method hands a
 * small change to picture_step or video_step, which adds a check against the media's size or
 * length and passes both to run_step. There the change is made on a copy, which becomes the
 * document's edit only when the check accepts it and it differs from the present one. The mark
 * helpers in the middle work on a MarkKind alone, so pictures and videos share them. The two
 * resets write to the history themselves, and export_quality changes settings kept outside it.
 */
#include "studio/steps.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"

namespace studio {

namespace {

// The merge class says how the step meets its neighbours in the history. Joins may melt into a
// recent record of the same label, Starts never joins what came before but lets later ones join
// it, and Alone does neither. Returns whether a step was recorded.
template <typename Doc, typename Edit, typename Check, typename Change>
bool run_step(Doc& doc, runtime::Instant now, std::string_view label, MergeClass merge, Check&& check,
              Change&& change) {
    // Done before the outcome is known, so a Starts or Alone step that ends up changing nothing
    // still ends the running merge.
    if (merge != MergeClass::Joins) doc.history.break_merge();
    Edit copy = doc.edit();
    change(copy);
    bool recorded = false;
    // The check comes first because it gets the copy by reference and may adjust it. The
    // comparison then sees the adjusted values, and a change brought back to what was there
    // records nothing and leaves redo intact.
    if (check(copy) && !(copy == doc.edit())) {
        doc.history.record(label, std::move(copy));
        doc.edit_changed(now);
        recorded = true;
    }
    // Without this a second Alone step with the same label, made within the merge window, would
    // depend on its own class to stay apart; a later Joins step would be swallowed.
    if (merge == MergeClass::Alone) doc.history.break_merge();
    return recorded;
}

// Until the picture is decoded its size counts as 0 by 0, whatever width and height hold, and the
// steps pass that on to the edit's own checks.
std::pair<std::uint32_t, std::uint32_t> picture_size(const ImageDocument& doc) {
    if (!doc.decoded) return {0, 0};
    return {doc.width, doc.height};
}

// The size is read once before the change and copied into the check, so a turn or crop inside the
// change is still judged against the size of the decoded picture.
template <typename Change>
bool picture_step(ImageDocument& doc, runtime::Instant now, std::string_view label, MergeClass merge, Change&& change) {
    const auto [w, h] = picture_size(doc);
    return run_step<ImageDocument, ImageEdit>(
        doc, now, label, merge, [w, h](ImageEdit& copy) { return copy.normalize(w, h).has_value(); },
        std::forward<Change>(change));
}

template <typename Change>
bool video_step(VideoDocument& doc, runtime::Instant now, std::string_view label, MergeClass merge, Change&& change) {
    // Default facts stand in while the video's own are not known. The check may hold them by
    // reference because run_step calls it before this function returns.
    const VideoFacts facts = doc.facts.value_or(VideoFacts{});
    return run_step<VideoDocument, VideoEdit>(
        doc, now, label, merge,
        [&facts](VideoEdit& copy) { return copy.normalize(facts.seconds, facts.width, facts.height).has_value(); },
        std::forward<Change>(change));
}

// The first mark or overlay with the id.
template <typename List>
auto* find_id(List& list, std::uint32_t id) {
    // The pointer leads into the list, so it holds only until marks are added or erased. Null for
    // an unknown id makes the calling step change nothing, and so record nothing.
    auto it = std::find_if(list.begin(), list.end(), [id](const auto& m) { return m.id == id; });
    return it == list.end() ? nullptr : &*it;
}

// Wraps a change of one mark's kind as a change of the whole edit. A picture keeps its kinds in
// marks and a video in overlays, and the branch is chosen at compile time, so one helper serves
// both.
template <typename Edit, typename Fn>
auto on_mark(std::uint32_t id, Fn&& fn) {
    return [id, fn = std::forward<Fn>(fn)](Edit& copy) {
        if constexpr (std::is_same_v<Edit, ImageEdit>) {
            if (Mark* mark = find_id(copy.marks, id)) fn(mark->kind);
        } else {
            if (Overlay* overlay = find_id(copy.overlays, id)) fn(overlay->kind);
        }
    };
}

// True for shapes that have a width; drag_handle treats those as boxes with four edges.
template <typename K>
constexpr bool has_box = requires(K k) {
    k.width;
};

// The crop held in the turned picture, or the whole turned picture.
Rect fitted_crop(const ImageEdit& edit, std::uint32_t width, std::uint32_t height) {
    // The size after turning is used because the crop is kept in the turned picture's coordinates,
    // where width and height may have changed places.
    const auto [w, h] = edit.oriented_size(width, height);
    if (!edit.crop) return {0, 0, w, h};
    return edit.crop->clamp_to(w, h);
}

// A resize follows its crop: each side scales with its crop side.
void rescale_resize(ImageEdit& edit, std::pair<float, float> old_size, std::pair<float, float> new_size) {
    // With no resize set the result takes its size from the crop, so there is nothing to carry
    // over. Otherwise a resize width of 400 on a crop going from 800 to 600 wide becomes 400 / 800
    // * 600 = 300.
    if (!edit.resize) return;
    auto side = [](std::uint32_t resize, float before, float after) {
        // An unchanged side is returned as it is, which also keeps it clear of rounding.
        if (before == after) return resize;
        return std::max<std::uint32_t>(round_u32(static_cast<float>(resize) / before * after), 1);
    };
    edit.resize->width = side(edit.resize->width, old_size.first, new_size.first);
    edit.resize->height = side(edit.resize->height, old_size.second, new_size.second);
}

// Picks the property that a single size slider drives for this kind. The numbers must stay in step
// with the shapes set_property tests for, since it ignores a property the shape does not take and
// the slider would then do nothing.
MarkProperty property_of(const MarkKind& kind) {
    switch (kind.number()) {
        case 8:
            return MarkProperty::Strength;
        case 9:
            return MarkProperty::SquareSize;
        case 10:
            return MarkProperty::Dim;
        default:
            return MarkProperty::Size;
    }
}

}  // namespace

// ----- Marks

void offset_mark(MarkKind& kind, float dx, float dy) {
    std::visit(
        [&](auto& k) {
            // Shapes with a corner of their own move here, and those made of points move in the
            // loop below; a shape with neither stays put.
            if constexpr (requires { k.x; }) {
                k.x += dx;
                k.y += dy;
            }
        },
        kind.shape);
    for (Point* p : kind.points_mut()) {
        p->x += dx;
        p->y += dy;
    }
}

// Handles 0 to 7 run round a box from the left top corner through the top, right and bottom to the
// left edge, so even numbers are corners and odd ones edges. 8 and 9 are the two ends of a line. A
// handle the shape does not have changes nothing.
void drag_handle(MarkKind& kind, Handle handle, Point pointer) {
    std::visit(
        [&](auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (requires { k.from; }) {
                if (handle == 8) k.from = pointer;
                if (handle == 9) k.to = pointer;
            } else if constexpr (has_box<K>) {
                if (handle > 7) return;
                float left = k.x, top = k.y, right = k.x + k.width, bottom = k.y + k.height;
                if (handle == 0 || handle == 6 || handle == 7) left = pointer.x;
                if (handle == 2 || handle == 3 || handle == 4) right = pointer.x;
                if (handle == 0 || handle == 1 || handle == 2) top = pointer.y;
                if (handle == 4 || handle == 5 || handle == 6) bottom = pointer.y;
                // An edge dragged past its opposite turns the box over instead of giving a
                // negative size. With x 10 and width 20, pulling the right edge to 4 gives x 4 and
                // width 6.
                k.x = std::min(left, right);
                k.y = std::min(top, bottom);
                k.width = std::abs(right - left);
                k.height = std::abs(bottom - top);
            }
        },
        kind.shape);
}

// A property the shape does not have is passed over silently, so the step around it finds no
// change and records nothing.
void set_property(MarkKind& kind, MarkProperty property, float value) {
    std::visit(
        [&](auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (requires { k.stroke; })
                if (property == MarkProperty::LineWidth) k.stroke = value;
            if constexpr (std::is_same_v<K, MarkKind::Text> || std::is_same_v<K, MarkKind::Step>)
                if (property == MarkProperty::Size) k.size = value;
            if constexpr (std::is_same_v<K, MarkKind::Pixelate>)
                if (property == MarkProperty::SquareSize) k.size = value;
            if constexpr (std::is_same_v<K, MarkKind::Blur>)
                if (property == MarkProperty::Strength) k.strength = value;
            // NaN becomes 0 and the rest is held to 0 to 255 before the cast, because converting a
            // float outside the range of the byte is undefined. A value of 300 gives 255.
            if constexpr (std::is_same_v<K, MarkKind::Spotlight>)
                if (property == MarkProperty::Dim)
                    k.dim =
                        static_cast<std::uint8_t>(std::clamp(std::round(std::isnan(value) ? 0 : value), 0.0f, 255.0f));
        },
        kind.shape);
}

void set_mark_color(MarkKind& kind, Color color) {
    std::visit(
        [&](auto& k) {
            using K = std::decay_t<decltype(k)>;
            // A highlight takes only the new red, green and blue and keeps its own alpha, so an
            // opaque colour does not hide what lies beneath it.
            if constexpr (std::is_same_v<K, MarkKind::Highlight>)
                k.color = {color.r, color.g, color.b, k.color.a};
            else if constexpr (requires { k.color; })
                k.color = color;
        },
        kind.shape);
}

void set_text_box(MarkKind& kind, std::optional<Color> box) {
    if (auto* text = std::get_if<MarkKind::Text>(&kind.shape)) text->background = box;
}

void set_text_align(MarkKind& kind, TextAlign align) {
    if (auto* text = std::get_if<MarkKind::Text>(&kind.shape)) text->align = align;
}

void set_text(MarkKind& kind, std::string words) {
    if (auto* text = std::get_if<MarkKind::Text>(&kind.shape)) text->text = std::move(words);
}

// True only for a text mark whose words are blank; another kind of mark is never empty text.
bool is_empty_text(const MarkKind& kind) {
    const auto* text = std::get_if<MarkKind::Text>(&kind.shape);
    return text && base::is_blank(text->text);
}

// Weighs the three channels into a lightness from 0 to 1 and picks the box that contrasts with it.
// Pure green gives 0.7152 and gets the dark box, pure red gives 0.2126 and gets the light one; the
// text's alpha plays no part.
Color text_box_color(Color text) {
    const double light = 0.2126 * text.r / 255 + 0.7152 * text.g / 255 + 0.0722 * text.b / 255;
    return light > 0.6 ? Color{0, 0, 0, 200} : Color{255, 255, 255, 230};
}

// ----- Picture steps

bool PictureSteps::turn(Transform step) {
    const auto [w, h] = picture_size(doc);
    return picture_step(doc, now, "turn", MergeClass::Alone,
                        [&, w, h](ImageEdit& e) { e.apply_transform(step, w, h); });
}

// Switching on and off again within the merge window still leaves two steps, since each toggle
// breaks the merge first.
bool PictureSteps::toggle(AdjustToggle which, bool on) {
    const bool gray = which == AdjustToggle::Grayscale;
    return picture_step(doc, now, gray ? "Grayscale" : "Invert", MergeClass::Starts,
                        [&](ImageEdit& e) { (gray ? e.adjust.grayscale : e.adjust.invert) = on; });
}

// The label and the field are both looked up by the slider's enum value, so the two arrays must
// keep the enum's order. Every slider has its own label, so one drag becomes one undo step while
// moving to another slider starts a new one.
bool PictureSteps::adjust(AdjustSlider slider, float value) {
    static constexpr std::string_view labels[] = {"Brightness", "Contrast", "Saturation", "Blur", "Sharpen"};
    return picture_step(doc, now, labels[static_cast<std::size_t>(slider)], MergeClass::Joins, [&](ImageEdit& e) {
        float* fields[] = {&e.adjust.brightness, &e.adjust.contrast, &e.adjust.saturation, &e.adjust.blur,
                           &e.adjust.sharpen};
        *fields[static_cast<std::size_t>(slider)] = value;
    });
}

bool PictureSteps::frame_slider(FrameSlider slider, float value) {
    static constexpr std::string_view labels[] = {"Padding", "Corners", "Shadow"};
    return picture_step(doc, now, labels[static_cast<std::size_t>(slider)], MergeClass::Joins, [&](ImageEdit& e) {
        // Moving a slider with no frame present creates a default one first, in the same undo
        // step.
        if (!e.frame) e.frame = Frame{};
        if (slider == FrameSlider::Padding)
            e.frame->padding = round_u32(value);
        else if (slider == FrameSlider::Corners)
            e.frame->radius = round_u32(value);
        else
            e.frame->shadow = static_cast<std::uint8_t>(std::min<std::uint32_t>(round_u32(value), 255));
    });
}

bool PictureSteps::reset_adjustments() {
    return picture_step(doc, now, "adjust", MergeClass::Alone, [](ImageEdit& e) { e.adjust = {}; });
}

// Switching on puts in a default frame, also over one that was already adjusted.
bool PictureSteps::frame_on(bool on) {
    return picture_step(doc, now, "frame", MergeClass::Alone,
                        [on](ImageEdit& e) { e.frame = on ? std::optional<Frame>(Frame{}) : std::nullopt; });
}

bool PictureSteps::frame_background(std::optional<Paint> background) {
    return picture_step(doc, now, "frame background", MergeClass::Starts, [&](ImageEdit& e) {
        if (!e.frame) e.frame = Frame{};
        e.frame->background = background;
    });
}

bool PictureSteps::remove_crop() {
    const auto [w, h] = picture_size(doc);
    return picture_step(doc, now, "crop", MergeClass::Starts, [w, h](ImageEdit& e) {
        // The old size must be read before the crop goes, as it is what the resize is scaled from.
        const auto old_size = e.cropped_size(w, h);
        e.crop.reset();
        rescale_resize(e, old_size, e.oriented_size(w, h));
    });
}

// Fits the largest centred rectangle of the ratio into an area. The area is the given region if it
// still covers the present crop, with half a pixel of slack for rounding, or else the whole turned
// picture. Trying one ratio after another therefore starts from the same area and does not shrink
// the crop each time.
bool PictureSteps::crop_to_ratio(float ratio, std::optional<Rect> region) {
    const auto [w, h] = picture_size(doc);
    return picture_step(doc, now, "crop", MergeClass::Joins, [&, w, h](ImageEdit& e) {
        const auto [tw, th] = e.oriented_size(w, h);
        const Rect current = fitted_crop(e, w, h);
        Rect area{0, 0, tw, th};
        if (region && region->x <= current.x + 0.5f && region->y <= current.y + 0.5f &&
            region->x + region->width >= current.x + current.width - 0.5f &&
            region->y + region->height >= current.y + current.height - 0.5f)
            area = *region;
        Rect next;
        // The shorter fit decides. An area of 1600 by 900 at ratio 1 has 900 < 1600, giving 900 by
        // 900 at x 350; at ratio 2 the full width stays and the height becomes 800, at y 50.
        if (area.height < area.width / ratio) {
            next.width = area.height * ratio;
            next.height = area.height;
        } else {
            next.width = area.width;
            next.height = area.width / ratio;
        }
        next.x = area.x + (area.width - next.width) / 2;
        next.y = area.y + (area.height - next.height) / 2;
        next = next.clamp_to(tw, th);
        const auto old_size = e.cropped_size(w, h);
        e.crop = next;
        rescale_resize(e, old_size, {next.width, next.height});
    });
}

bool PictureSteps::size_percent(std::uint32_t percent) {
    const auto [w, h] = picture_size(doc);
    return picture_step(doc, now, "resize", MergeClass::Starts, [&, w, h](ImageEdit& e) {
        // The percentage is of the cropped picture, not of the present resize, so choosing 50
        // twice gives the same size. A crop of 800 by 600 becomes 400 by 300, and no side falls
        // below 1.
        const auto [cw, ch] = e.cropped_size(w, h);
        auto side = [percent](float crop) {
            return std::max<std::uint32_t>(round_u32(crop * static_cast<float>(percent) / 100), 1);
        };
        e.resize = Size{side(cw), side(ch)};
    });
}

bool PictureSteps::remove_size() {
    return picture_step(doc, now, "resize", MergeClass::Starts, [](ImageEdit& e) { e.resize.reset(); });
}

bool PictureSteps::typed_size(TypedSide side, bool keep_proportions, std::uint32_t typed) {
    const auto [w, h] = picture_size(doc);
    return picture_step(doc, now, "resize", MergeClass::Joins, [&, w, h](ImageEdit& e) {
        const auto [cw, ch] = e.cropped_size(w, h);
        Size base = e.resize ? *e.resize : Size{round_u32(cw), round_u32(ch)};
        base.width = std::max<std::uint32_t>(base.width, 1);
        base.height = std::max<std::uint32_t>(base.height, 1);
        // Proportions come from the crop, so an earlier stretched size is not carried on. On an
        // 800 by 600 crop a typed width of 400 gives a height of 300; without keep_proportions the
        // other side stays as it was.
        const float proportion = cw / ch;
        Size next = base;
        if (side == TypedSide::Width) {
            next.width = typed;
            if (keep_proportions)
                next.height = std::max<std::uint32_t>(round_u32(static_cast<float>(typed) / proportion), 1);
        } else {
            next.height = typed;
            if (keep_proportions)
                next.width = std::max<std::uint32_t>(round_u32(proportion * static_cast<float>(typed)), 1);
        }
        e.resize = next;
    });
}

bool PictureSteps::line_width(std::uint32_t id, float width) {
    return picture_step(doc, now, "Line width", MergeClass::Joins, on_mark<ImageEdit>(id, [width](MarkKind& k) {
                            set_property(k, MarkProperty::LineWidth, width);
                        }));
}

bool PictureSteps::text_box(std::uint32_t id, std::optional<Color> box) {
    return picture_step(doc, now, "text box", MergeClass::Joins,
                        on_mark<ImageEdit>(id, [box](MarkKind& k) { set_text_box(k, box); }));
}

// Marks deleted in quick succession share the label and merge, so one undo brings them back
// together.
bool PictureSteps::delete_mark(std::uint32_t id) {
    return picture_step(doc, now, "delete", MergeClass::Joins,
                        [id](ImageEdit& e) { std::erase_if(e.marks, [id](const Mark& m) { return m.id == id; }); });
}

bool PictureSteps::reset() {
    // The untouched picture needs no check.
    doc.history.break_merge();
    // The merge is broken even when there is nothing to reset, and a reset that does record is
    // always a step of its own.
    if (doc.edit().is_empty()) return false;
    doc.history.record("reset", ImageEdit{});
    doc.edit_changed(now);
    return true;
}

bool PictureSteps::mark_color(std::uint32_t id, Color color) {
    return picture_step(doc, now, "color", MergeClass::Joins,
                        on_mark<ImageEdit>(id, [color](MarkKind& k) { set_mark_color(k, color); }));
}

// A fill always gets alpha 70, so the picture shows through whatever colour was chosen. An empty
// value removes the fill, and shapes that take none are left alone.
bool PictureSteps::fill(std::uint32_t id, std::optional<Color> fill) {
    if (fill) fill->a = 70;
    return picture_step(doc, now, "fill", MergeClass::Joins, on_mark<ImageEdit>(id, [fill](MarkKind& k) {
                            std::visit(
                                [&](auto& m) {
                                    if constexpr (requires { m.fill; }) m.fill = fill;
                                },
                                k.shape);
                        }));
}

bool PictureSteps::bold(std::uint32_t id, bool on) {
    return picture_step(doc, now, "bold", MergeClass::Joins, on_mark<ImageEdit>(id, [on](MarkKind& k) {
                            if (auto* text = std::get_if<MarkKind::Text>(&k.shape)) text->bold = on;
                        }));
}

bool PictureSteps::align(std::uint32_t id, TextAlign align) {
    return picture_step(doc, now, "align", MergeClass::Joins,
                        on_mark<ImageEdit>(id, [align](MarkKind& k) { set_text_align(k, align); }));
}

bool PictureSteps::text(std::uint32_t id, std::string words) {
    // The words may be held by reference because the change runs before picture_step returns.
    return picture_step(doc, now, "text", MergeClass::Joins,
                        on_mark<ImageEdit>(id, [&words](MarkKind& k) { set_text(k, words); }));
}

// The caller's label decides what merges with what, while the mark's kind decides which property
// the value goes to.
bool PictureSteps::mark_size(std::uint32_t id, std::string_view label, float value) {
    return picture_step(doc, now, label, MergeClass::Joins,
                        on_mark<ImageEdit>(id, [value](MarkKind& k) { set_property(k, property_of(k), value); }));
}

// Export settings are not part of the edit, so this cannot be undone and the revision is raised by
// hand. The comparison follows normalize, so a value brought back to the present quality counts as
// no change.
bool PictureSteps::export_quality(float value) {
    ExportSettings next = doc.export_settings;
    next.quality = static_cast<std::uint8_t>(std::min<std::uint32_t>(round_u32(value), 255));
    next.normalize();
    if (next == doc.export_settings) return false;
    doc.export_settings = next;
    ++doc.revision;
    return true;
}

// The id is handed out through the captured variable, since the step itself only reports whether
// it recorded; it stays empty when the edit does not take the mark.
std::optional<std::uint32_t> PictureSteps::add_mark(MarkKind kind) {
    const auto [w, h] = picture_size(doc);
    std::optional<std::uint32_t> id;
    picture_step(doc, now, "add mark", MergeClass::Alone, [&, w, h](ImageEdit& e) {
        if (auto added = e.add_mark(std::move(kind), w, h)) id = *added;
    });
    return id;
}

bool PictureSteps::move(std::uint32_t id, float dx, float dy) {
    return picture_step(doc, now, "move", MergeClass::Alone,
                        on_mark<ImageEdit>(id, [dx, dy](MarkKind& k) { offset_mark(k, dx, dy); }));
}

bool PictureSteps::resize_mark(std::uint32_t id, Handle handle, Point pointer) {
    return picture_step(doc, now, "resize mark", MergeClass::Alone,
                        on_mark<ImageEdit>(id, [handle, pointer](MarkKind& k) { drag_handle(k, handle, pointer); }));
}

// The rectangle is stored as given and left to the edit's check, while the resize is scaled by its
// clamped form. With no earlier crop the whole turned picture counts as the old size.
bool PictureSteps::crop(Rect rect) {
    const auto [w, h] = picture_size(doc);
    return picture_step(doc, now, "crop", MergeClass::Starts, [&, w, h](ImageEdit& e) {
        const auto [tw, th] = e.oriented_size(w, h);
        const Rect before = fitted_crop(e, w, h);
        const Rect after = rect.clamp_to(tw, th);
        e.crop = rect;
        rescale_resize(e, {before.width, before.height}, {after.width, after.height});
    });
}

// The mark is removed without a look at its words, so is_empty_text is for the caller to ask
// beforehand.
bool PictureSteps::remove_empty_text(std::uint32_t id) {
    return picture_step(doc, now, "remove empty text", MergeClass::Joins,
                        [id](ImageEdit& e) { std::erase_if(e.marks, [id](const Mark& m) { return m.id == id; }); });
}

// ----- Video steps

std::optional<std::uint32_t> VideoSteps::add_mark(MarkKind kind, double playhead) {
    const VideoFacts facts = doc.facts.value_or(VideoFacts{});
    std::optional<std::uint32_t> id;
    video_step(doc, now, "add mark", MergeClass::Alone, [&](VideoEdit& e) {
        const double span = std::min(facts.seconds, 3.0);
        Overlay overlay;
        // A new mark lasts three seconds, or the whole video if that is shorter, and is moved back
        // when it would run past the end. In a 10 second video with the playhead at 9 it starts at
        // 7 and ends at 10.
        overlay.start = std::min(std::max(playhead, 0.0), std::max(facts.seconds - span, 0.0));
        overlay.end = std::min(overlay.start + span, std::max(facts.seconds, overlay.start));
        overlay.kind = std::move(kind);
        if (auto added = e.add_overlay(std::move(overlay), facts.width, facts.height)) id = *added;
    });
    return id;
}

bool VideoSteps::move(std::uint32_t id, float dx, float dy) {
    return video_step(doc, now, "move", MergeClass::Alone,
                      on_mark<VideoEdit>(id, [dx, dy](MarkKind& k) { offset_mark(k, dx, dy); }));
}

bool VideoSteps::resize_mark(std::uint32_t id, Handle handle, Point pointer) {
    return video_step(doc, now, "resize mark", MergeClass::Alone,
                      on_mark<VideoEdit>(id, [handle, pointer](MarkKind& k) { drag_handle(k, handle, pointer); }));
}

bool VideoSteps::crop(Rect rect) {
    return video_step(doc, now, "crop", MergeClass::Alone, [rect](VideoEdit& e) { e.crop = rect; });
}

// Cuts down the present crop, not the whole frame, so ratios chosen one after another can only
// narrow it. 1920 by 1080 at ratio 1 becomes 1080 by 1080 at x 420.
bool VideoSteps::crop_to_ratio(float ratio) {
    const VideoFacts facts = doc.facts.value_or(VideoFacts{});
    return video_step(doc, now, "crop", MergeClass::Alone, [&](VideoEdit& e) {
        const Rect c = e.cropped_frame(facts.width, facts.height);
        Rect next = c;
        if (c.height < c.width / ratio)
            next.width = ratio * c.height;
        else
            next.height = c.width / ratio;
        next.x = c.x + (c.width - next.width) / 2;
        next.y = c.y + (c.height - next.height) / 2;
        e.crop = next.clamp_to(static_cast<float>(facts.width), static_cast<float>(facts.height));
    });
}

bool VideoSteps::remove_crop() {
    return video_step(doc, now, "crop", MergeClass::Alone, [](VideoEdit& e) { e.crop.reset(); });
}

bool VideoSteps::resize(std::optional<std::uint32_t> shorter_side) {
    const VideoFacts facts = doc.facts.value_or(VideoFacts{});
    return video_step(doc, now, "resize", MergeClass::Alone, [&](VideoEdit& e) {
        if (!shorter_side) {
            e.resize.reset();
            return;
        }
        // One factor serves both sides, which keeps the crop's proportions. For 1920 by 1080 and a
        // shorter side of 720 it is 2/3, giving 1280 by 720.
        const Rect base = e.cropped_frame(facts.width, facts.height);
        const float t = static_cast<float>(*shorter_side) / std::min(base.width, base.height);
        e.resize = Size{round_u32(base.width * t), round_u32(base.height * t)};
    });
}

bool VideoSteps::set_mute(bool mute) {
    return video_step(doc, now, "mute", MergeClass::Alone, [mute](VideoEdit& e) { e.mute = mute; });
}

bool VideoSteps::flip_mute() {
    return video_step(doc, now, "mute", MergeClass::Alone, [](VideoEdit& e) { e.mute = !e.mute; });
}

bool VideoSteps::delete_mark(std::uint32_t id) {
    return video_step(doc, now, "delete", MergeClass::Alone,
                      [id](VideoEdit& e) { std::erase_if(e.overlays, [id](const Overlay& o) { return o.id == id; }); });
}

bool VideoSteps::remove_empty_text(std::uint32_t id) {
    return video_step(doc, now, "remove empty text", MergeClass::Joins,
                      [id](VideoEdit& e) { std::erase_if(e.overlays, [id](const Overlay& o) { return o.id == id; }); });
}

// The pointer is a place on the edited timeline, where parts may be cut or sped up, while a mark's
// times are those of the source video; source_time converts between them.
bool VideoSteps::mark_time(std::uint32_t id, BarPart part, double pointer, double grab_offset) {
    const double length = doc.facts.value_or(VideoFacts{}).seconds;
    return video_step(doc, now, "mark time", MergeClass::Alone, [&](VideoEdit& e) {
        Overlay* o = find_id(e.overlays, id);
        if (!o) return;
        const double source = e.source_time(length, pointer).second;
        if (part == BarPart::Whole) {
            const double span = o->end - o->start;
            // The offset is taken off before the conversion, as it was measured on the timeline
            // too, and keeps the grabbed spot under the pointer.
            o->start = e.source_time(length, pointer - grab_offset).second;
            o->end = o->start + span;
        } else if (part == BarPart::Start) {
            // A dragged edge stops 0.1 seconds short of the other, so a mark cannot be turned
            // inside out or shrunk to nothing.
            o->start = std::min(source, o->end - 0.1);
        } else {
            o->end = std::max(source, o->start + 0.1);
        }
        o->end = std::min(o->end, length);
    });
}

// Part speeds are held in the segments, so they go along with the cuts.
bool VideoSteps::whole_timeline() {
    return video_step(doc, now, "timeline", MergeClass::Alone, [](VideoEdit& e) { e.segments.clear(); });
}

bool VideoSteps::part_speed(std::size_t index, float speed) {
    const double length = doc.facts.value_or(VideoFacts{}).seconds;
    return video_step(doc, now, "speed", MergeClass::Alone,
                      [&](VideoEdit& e) { e.set_part_speed(length, index, speed); });
}

bool VideoSteps::split(double time) {
    const double length = doc.facts.value_or(VideoFacts{}).seconds;
    return video_step(doc, now, "split", MergeClass::Alone, [&](VideoEdit& e) { e.split_at(length, time); });
}

bool VideoSteps::delete_part(std::size_t index) {
    const double length = doc.facts.value_or(VideoFacts{}).seconds;
    return video_step(doc, now, "delete part", MergeClass::Alone, [&](VideoEdit& e) { e.delete_part(length, index); });
}

bool VideoSteps::part_edge(std::size_t index, bool end_edge, double pointer) {
    const double length = doc.facts.value_or(VideoFacts{}).seconds;
    return video_step(doc, now, "part edge", MergeClass::Alone, [&](VideoEdit& e) {
        const std::vector<Segment> parts = e.kept_parts(length);
        // An index past the last part leaves the edit unchanged, and no step is recorded.
        if (index >= parts.size()) return;
        const Segment& part = parts[index];
        // The distance from where the part begins on the timeline is multiplied by its speed to
        // reach source time. A part from source second 10 at speed 2 that begins at 4 turns a
        // pointer at 6 into 10 + 2 * 2 = 14.
        e.set_part_edge(length, index, end_edge, part.start + part.speed * (pointer - e.part_begins(length, index)));
    });
}

bool VideoSteps::reset() {
    // An untouched video returns before the history is reached, so a running merge goes on.
    if (doc.edit().is_empty()) return false;
    doc.history.break_merge();
    doc.history.record("reset", VideoEdit{});
    doc.edit_changed(now);
    return true;
}

bool VideoSteps::property(std::uint32_t id, std::string_view label, MarkProperty which, float value) {
    return video_step(doc, now, label, MergeClass::Joins,
                      on_mark<VideoEdit>(id, [which, value](MarkKind& k) { set_property(k, which, value); }));
}

bool VideoSteps::color(std::uint32_t id, Color color) {
    return video_step(doc, now, "color", MergeClass::Joins,
                      on_mark<VideoEdit>(id, [color](MarkKind& k) { set_mark_color(k, color); }));
}

bool VideoSteps::text_box(std::uint32_t id, std::optional<Color> box) {
    return video_step(doc, now, "text box", MergeClass::Joins,
                      on_mark<VideoEdit>(id, [box](MarkKind& k) { set_text_box(k, box); }));
}

bool VideoSteps::align(std::uint32_t id, TextAlign align) {
    return video_step(doc, now, "align", MergeClass::Joins,
                      on_mark<VideoEdit>(id, [align](MarkKind& k) { set_text_align(k, align); }));
}

bool VideoSteps::text(std::uint32_t id, std::string words) {
    return video_step(doc, now, "text", MergeClass::Joins,
                      on_mark<VideoEdit>(id, [&words](MarkKind& k) { set_text(k, words); }));
}

bool VideoSteps::fade(std::uint32_t id, float fade) {
    return video_step(doc, now, "fade", MergeClass::Joins, [id, fade](VideoEdit& e) {
        // Fade belongs to the overlay and not to its mark kind, so the overlay is looked up
        // directly instead of through on_mark.
        if (Overlay* o = find_id(e.overlays, id)) o->fade = fade;
    });
}

bool VideoSteps::mark_start(std::uint32_t id, double time) {
    return video_step(doc, now, "mark start", MergeClass::Joins, [id, time](VideoEdit& e) {
        // The time is taken as source time, without the conversion mark_time makes, and held 0.1
        // seconds before the end.
        if (Overlay* o = find_id(e.overlays, id)) o->start = std::min(time, o->end - 0.1);
    });
}

bool VideoSteps::mark_end(std::uint32_t id, double time) {
    return video_step(doc, now, "mark end", MergeClass::Joins, [id, time](VideoEdit& e) {
        // With a start of 2, a time of 1 gives an end of 2.1.
        if (Overlay* o = find_id(e.overlays, id)) o->end = std::max(time, o->start + 0.1);
    });
}

}  // namespace studio
