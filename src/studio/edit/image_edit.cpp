/*
 * Reads and writes a picture's edit and export settings as JSON, derives the sizes that follow
 * from an edit, and keeps crop, marks and resize in step when the picture is turned or flipped.
 * Reading leaves ranges, such as a quality from 1 to 100, to the normalize methods. The sizes
 * build on each other: turned, then cropped, then resized, then framed. Width and height arguments
 * are the picture's own, before any turn, while crop and marks are kept in the coordinates of the
 * turned picture.
 */
#include "studio/edit/image_edit.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/text.h"

namespace studio {

namespace {

// The place of a name in each of these lists is the number its reader below picks a member by, so
// a new or moved name needs the matching change there.
constexpr std::string_view edit_fields[] = {"orientation", "crop", "adjust", "marks", "resize", "frame"};
constexpr std::string_view orientation_fields[] = {"turns", "flipped"};
constexpr std::string_view adjust_fields[] = {"brightness", "contrast", "saturation", "grayscale",
                                              "invert",     "blur",     "sharpen"};
constexpr std::string_view frame_fields[] = {"padding", "background", "radius", "shadow"};
constexpr std::string_view export_fields[] = {"format", "quality", "max_kb", "palette"};

Read<Orientation> read_orientation(const Json& value) {
    Orientation o;
    QM_TRY(read_record(value, "struct Orientation", orientation_fields, 0,
                       [&](std::size_t i, const Json& v) -> Read<void> {
                           if (i == 0)
                               o.turns = QM_TRY(read_u8(v));
                           else
                               o.flipped = QM_TRY(read_bool(v));
                           return {};
                       }));
    return o;
}

Read<Adjust> read_adjust(const Json& value) {
    Adjust a;
    // Lines up with adjust_fields; the two null entries are grayscale (3) and invert (4), which
    // are read as booleans instead.
    float* floats[] = {&a.brightness, &a.contrast, &a.saturation, nullptr, nullptr, &a.blur, &a.sharpen};
    QM_TRY(read_record(value, "struct Adjust", adjust_fields, 0, [&](std::size_t i, const Json& v) -> Read<void> {
        if (floats[i])
            *floats[i] = QM_TRY(read_f32(v));
        else
            (i == 3 ? a.grayscale : a.invert) = QM_TRY(read_bool(v));
        return {};
    }));
    return a;
}

// A value that is not finite becomes 0, the untouched setting, and not the nearest bound: an
// infinite brightness gives 0, not 100.
float held(float v, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0f; }

// w and h are the picture's size before the step. In a 100 × 50 picture a right turn takes (10,
// 20) to (50 - 20, 10) = (30, 10), inside the new 50 × 100 picture.
Point map_point(Transform step, Point p, float w, float h) {
    switch (step) {
        case Transform::RotateLeft:
            return {p.y, w - p.x};
        case Transform::RotateRight:
            return {h - p.y, p.x};
        case Transform::FlipHorizontal:
            return {w - p.x, p.y};
        case Transform::FlipVertical:
            return {p.x, h - p.y};
    }
    return p;
}

template <typename Box>
void map_box(Transform step, Box& box, float w, float h) {
    // A step can move the top left corner to another corner, so two opposite corners are mapped
    // and the box is rebuilt from their minimum and distance. Both are taken before the box is
    // written. With a right turn in 100 × 50, a 30 × 10 box at (10, 20) has its corners go to (30,
    // 10) and (20, 40), which gives a 10 × 30 box at (20, 10).
    const Point a = map_point(step, {box.x, box.y}, w, h);
    const Point b = map_point(step, {box.x + box.width, box.y + box.height}, w, h);
    box.x = std::min(a.x, b.x);
    box.y = std::min(a.y, b.y);
    box.width = std::abs(a.x - b.x);
    box.height = std::abs(a.y - b.y);
}

}  // namespace

// The tag's position becomes the enum value, so transform_tags has to keep the order of Transform.
Read<Transform> read_transform(const Json& value) {
    return static_cast<Transform>(QM_TRY(read_tag(value, transform_tags, "enum Transform")));
}

Json orientation_json(const Orientation& o) {
    Json out = Json::object();
    out["turns"] = o.turns;
    out["flipped"] = o.flipped;
    return out;
}

Json adjust_json(const Adjust& a) {
    Json out = Json::object();
    out["brightness"] = float_json(a.brightness);
    out["contrast"] = float_json(a.contrast);
    out["saturation"] = float_json(a.saturation);
    out["grayscale"] = a.grayscale;
    out["invert"] = a.invert;
    out["blur"] = float_json(a.blur);
    out["sharpen"] = float_json(a.sharpen);
    return out;
}

Json paint_json(const std::optional<Paint>& paint) {
    if (!paint) return nullptr;
    if (const auto* g = std::get_if<Gradient>(&*paint)) return Json::array({color_text(g->from), color_text(g->to)});
    return color_text(std::get<Solid>(*paint).color);
}

Read<std::optional<Paint>> read_paint(const Json& value) {
    if (value.is_null()) return std::optional<Paint>();
    if (value.is_array() && value.size() == 2 && value[0].is_string() && value[1].is_string()) {
        auto from = parse_color(value[0].get_ref<const std::string&>());
        auto to = parse_color(value[1].get_ref<const std::string&>());
        if (from && to) return std::optional<Paint>(Gradient{*from, *to});
    }
    // A pair whose colours do not both parse also comes through here, is no string, and ends in
    // the failure below.
    if (value.is_string())
        if (auto color = parse_color(value.get_ref<const std::string&>())) return std::optional<Paint>(Solid{*color});
    return base::fail("data did not match any variant of untagged enum Paint");
}

Json frame_json(const Frame& f) {
    Json out = Json::object();
    out["padding"] = f.padding;
    out["background"] = paint_json(f.background);
    out["radius"] = f.radius;
    out["shadow"] = f.shadow;
    return out;
}

// Null means no frame, while an object starts from Frame's defaults, so one that gives only a
// radius still has a padding of 64 and the default gradient. A background of null differs from an
// absent one: it takes the gradient away.
Read<std::optional<Frame>> read_frame(const Json& value) {
    if (value.is_null()) return std::optional<Frame>();
    Frame f;
    QM_TRY(read_record(value, "struct Frame", frame_fields, 0, [&](std::size_t i, const Json& v) -> Read<void> {
        switch (i) {
            case 0:
                f.padding = QM_TRY(read_u32(v));
                break;
            case 1:
                f.background = QM_TRY(read_paint(v));
                break;
            case 2:
                f.radius = QM_TRY(read_u32(v));
                break;
            default:
                f.shadow = QM_TRY(read_u8(v));
                break;
        }
        return {};
    }));
    return std::optional<Frame>(f);
}

Json ImageEdit::to_json() const {
    Json out = object_with_room(std::size(edit_fields));
    out["orientation"] = orientation_json(orientation);
    out["crop"] = crop ? rect_json(*crop) : Json(nullptr);
    out["adjust"] = adjust_json(adjust);
    Json list = Json::array();
    list.get_ref<Json::array_t&>().reserve(marks.size());
    for (const Mark& mark : marks) list.push_back(mark.to_json());
    out["marks"] = std::move(list);
    out["resize"] = resize ? size_json(*resize) : Json(nullptr);
    out["frame"] = frame ? frame_json(*frame) : Json(nullptr);
    return out;
}

Read<ImageEdit> ImageEdit::from_json(const Json& value) {
    ImageEdit edit;
    QM_TRY(read_record(value, "struct ImageEdit", edit_fields, 0, [&](std::size_t i, const Json& v) -> Read<void> {
        switch (i) {
            case 0:
                edit.orientation = QM_TRY(read_orientation(v));
                break;
            case 1:
                edit.crop = QM_TRY(read_optional<Rect>(v, read_rect));
                break;
            case 2:
                edit.adjust = QM_TRY(read_adjust(v));
                break;
            case 3:
                edit.marks = QM_TRY(Mark::list_from_json(v));
                break;
            case 4:
                edit.resize = QM_TRY(read_optional<Size>(v, read_size));
                break;
            default:
                edit.frame = QM_TRY(read_frame(v));
                break;
        }
        return {};
    }));
    return edit;
}

std::pair<float, float> ImageEdit::oriented_size(std::uint32_t width, std::uint32_t height) const {
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    // Only the parity counts, so this also holds for a turn count above 3 that normalize has not
    // reduced yet.
    if (orientation.turns % 2 == 1) return {h, w};
    return {w, h};
}

std::pair<float, float> ImageEdit::cropped_size(std::uint32_t width, std::uint32_t height) const {
    const auto [w, h] = oriented_size(width, height);
    if (!crop) return {w, h};
    // Clamps a copy: the answer takes account of the picture's size even before normalize has run,
    // and the stored crop stays as it is.
    const Rect held_crop = crop->clamp_to(w, h);
    return {held_crop.width, held_crop.height};
}

Size ImageEdit::output_size(std::uint32_t width, std::uint32_t height) const {
    if (resize) return *resize;
    const auto [w, h] = cropped_size(width, height);
    return {std::max<std::uint32_t>(round_u32(w), 1), std::max<std::uint32_t>(round_u32(h), 1)};
}

Size ImageEdit::result_size(std::uint32_t width, std::uint32_t height) const {
    Size out = output_size(width, height);
    if (frame) {
        // The padding counts on both sides, so 800 pixels with a padding of 64 become 928. The sum
        // is made in 64 bits and stops at the largest 32-bit value; if it wrapped, a huge padding
        // would pass for a small result.
        const std::uint64_t pad = 2ull * frame->padding;
        out.width = static_cast<std::uint32_t>(std::min<std::uint64_t>(out.width + pad, 0xffffffffu));
        out.height = static_cast<std::uint32_t>(std::min<std::uint64_t>(out.height + pad, 0xffffffffu));
    }
    return out;
}

std::pair<float, float> ImageEdit::output_scale(std::uint32_t width, std::uint32_t height) const {
    const auto [bw, bh] = cropped_size(width, height);
    const Size out = output_size(width, height);
    // Each axis has its own factor because a resize need not keep the proportions: a 400 × 200
    // crop resized to 200 × 200 gives 0.5 and 1.
    return {static_cast<float>(out.width) / bw, static_cast<float>(out.height) / bh};
}

void ImageEdit::apply_transform(Transform step, std::uint32_t width, std::uint32_t height) {
    // Taken before the orientation changes below, as the crop and marks still lie in the picture
    // as it stood before this step.
    const auto [w, h] = oriented_size(width, height);
    if (crop) map_box(step, *crop, w, h);
    for (Mark& mark : marks) {
        std::visit(
            [&](auto& k) {
                // Boxes are tested first because they have an x as well. The second branch is left
                // for text and step marks, of which only the anchor moves; arrows, lines and pens
                // follow through points_mut.
                if constexpr (requires { k.width; }) {
                    map_box(step, k, w, h);
                } else if constexpr (requires { k.x; }) {
                    const Point p = map_point(step, {k.x, k.y}, w, h);
                    k.x = p.x;
                    k.y = p.y;
                }
            },
            mark.kind.shape);
        for (Point* p : mark.kind.points_mut()) *p = map_point(step, *p, w, h);
    }
    const bool turn = step == Transform::RotateLeft || step == Transform::RotateRight;
    if (resize && turn) std::swap(resize->width, resize->height);
    auto& o = orientation;
    switch (step) {
        case Transform::RotateLeft:
            // turns counts right quarter turns made after the optional flip, so a left turn is
            // three right ones.
            o.turns = static_cast<std::uint8_t>((o.turns + 3) % 4);
            break;
        case Transform::RotateRight:
            o.turns = static_cast<std::uint8_t>((o.turns + 1) % 4);
            break;
        case Transform::FlipHorizontal:
            // A mirror made after the turns equals the same mirror made before them with the turns
            // running the other way, so the count is negated: 1 becomes 3, while 0 and 2 stay. The
            // inner remainder keeps the difference positive for a count above 3.
            o.turns = static_cast<std::uint8_t>((4 - o.turns % 4) % 4);
            o.flipped = !o.flipped;
            break;
        case Transform::FlipVertical:
            // A vertical flip is a horizontal one plus a half turn, hence 2 more than the negated
            // count: 0 and 2 change places, 1 and 3 stay.
            o.turns = static_cast<std::uint8_t>((6 - o.turns % 4) % 4);
            o.flipped = !o.flipped;
            break;
    }
}

Read<std::uint32_t> ImageEdit::add_mark(MarkKind kind, std::uint32_t width, std::uint32_t height) {
    if (marks.size() >= picture_most_marks)
        return base::fail(fmt::format("a picture has at most {} marks", picture_most_marks));
    // Has to run before fill_defaults, which measures boxes by a width and height that must not be
    // negative. Nothing in the edit has changed yet, so a refusal leaves it as it was.
    QM_TRY(kind.check());
    const auto [cw, ch] = cropped_size(width, height);
    kind.fill_defaults(std::max(cw, ch));
    // A step numbered 0 asks for the next number, one above the highest in use: after steps 1 and
    // 4 it gets 5, and in a picture without steps 1.
    if (auto* step = std::get_if<MarkKind::Step>(&kind.shape); step && step->number == 0) {
        std::uint32_t most = 0;
        for (const Mark& mark : marks)
            if (const auto* other = std::get_if<MarkKind::Step>(&mark.kind.shape)) most = std::max(most, other->number);
        step->number = most + 1;
    }
    // The new id is one above the highest present, whatever the order of the marks: 1, 5, 2 gives
    // 6. Once the highest mark is removed, its id is given out again.
    std::uint32_t id = 0;
    for (const Mark& mark : marks) id = std::max(id, mark.id);
    marks.push_back({id + 1, std::move(kind)});
    return id + 1;
}

Read<void> ImageEdit::normalize(std::uint32_t width, std::uint32_t height) {
    orientation.turns %= 4;
    const auto [w, h] = oriented_size(width, height);
    if (crop) {
        if (!std::isfinite(crop->x) || !std::isfinite(crop->y) || !std::isfinite(crop->width) ||
            !std::isfinite(crop->height))
            return base::fail("the crop is not a number");
        crop = crop->clamp_to(w, h);
        // A crop of the whole picture is the same as none. Dropping it lets the edit compare equal
        // to one without a crop, which is_empty depends on.
        if (*crop == Rect{0, 0, w, h}) crop.reset();
    }
    adjust.brightness = held(adjust.brightness, -100, 100);
    adjust.contrast = held(adjust.contrast, -100, 100);
    adjust.saturation = held(adjust.saturation, -100, 100);
    adjust.blur = held(adjust.blur, 0, 50);
    adjust.sharpen = held(adjust.sharpen, 0, 100);
    // check also corrects a mark in place, so the marks ahead of a refused one may already have
    // changed.
    for (Mark& mark : marks) QM_TRY(mark.kind.check());
    if (resize) {
        resize->width = std::clamp<std::uint32_t>(resize->width, 1, result_most_side);
        resize->height = std::clamp<std::uint32_t>(resize->height, 1, result_most_side);
    }
    if (frame) {
        frame->padding = std::min<std::uint32_t>(frame->padding, 2000);
        frame->radius = std::min<std::uint32_t>(frame->radius, 2000);
        frame->shadow = std::min<std::uint8_t>(frame->shadow, 100);
    }
    // Measured last, from the clamped resize and padding. The side limit alone is not enough:
    // 12000 × 9000 stays within 16384 each way, but its 108,000,000 pixels are above the
    // 100,000,000 allowed.
    const Size result = result_size(width, height);
    if (result.width > result_most_side || result.height > result_most_side ||
        std::uint64_t{result.width} * result.height > result_most_area)
        return base::fail(fmt::format("the result would be {} × {} pixels; at most {} a side and {} in all",
                                      result.width, result.height, result_most_side, result_most_area));
    return {};
}

std::optional<Format> picture_format_for_extension(std::string_view extension) {
    // The two short spellings are not in format_tags and are matched by hand; other names are
    // searched there, and the position found is the Format value. The extension is expected
    // without its dot.
    const std::string e = base::ascii_lower(extension);
    if (e == "jpg") return Format::Jpeg;
    if (e == "tif") return Format::Tiff;
    for (std::size_t i = 0; i < std::size(format_tags); ++i)
        if (e == format_tags[i]) return static_cast<Format>(i);
    return std::nullopt;
}

Json ExportSettings::to_json() const {
    Json out = Json::object();
    out["format"] = format_tags[static_cast<std::size_t>(format)];
    out["quality"] = quality;
    out["max_kb"] = max_kb ? Json(*max_kb) : Json(nullptr);
    out["palette"] = palette;
    return out;
}

Read<ExportSettings> ExportSettings::from_json(const Json& value) {
    ExportSettings s;
    QM_TRY(
        read_record(value, "struct ExportSettings", export_fields, 0, [&](std::size_t i, const Json& v) -> Read<void> {
            switch (i) {
                case 0:
                    s.format = static_cast<Format>(QM_TRY(read_tag(v, format_tags, "enum Format")));
                    break;
                case 1:
                    s.quality = QM_TRY(read_u8(v));
                    break;
                case 2:
                    s.max_kb = QM_TRY(read_optional_u32(v));
                    break;
                default:
                    s.palette = QM_TRY(read_bool(v));
                    break;
            }
            return {};
        }));
    return s;
}

void ExportSettings::normalize() {
    quality = std::clamp<std::uint8_t>(quality, 1, 100);
    // Zero stands for no cap. An empty max_kb does not compare equal to 0 and passes both lines
    // unchanged.
    if (max_kb == 0u) max_kb.reset();
    if (max_kb && *max_kb > 1'000'000) max_kb = 1'000'000;
}

}  // namespace studio
