/*
 * Reads, writes and changes a video edit: the kept parts of the source with their speeds, plus
 * crop, resize, marks and mute. An empty list of parts stands for the whole video at speed 1, and
 * kept_parts turns it into one real part for the methods that need one. Methods that change parts
 * build a new list and hand it to store_parts, apart from split_at, which writes its own. Speeds
 * and gaps make source time and result time differ, and a group of methods converts between them.
 * The readers check types, and normalize then brings the values into range.
 */
#include "studio/video/edit.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/text.h"

namespace studio {

namespace {

// read_record hands its callback an index into one of these field arrays, so their order must
// match the branches in the readers below.
constexpr std::string_view edit_fields[] = {"segments", "crop", "resize", "overlays", "mute"};
constexpr std::string_view segment_fields[] = {"start", "end", "speed"};
constexpr std::string_view export_fields[] = {"format", "max_mb", "fps", "gif_width"};
// The mark's own fields share an object with these keys, so the list is passed to
// MarkKind::from_fields to tell them apart.
constexpr std::string_view overlay_keys[] = {"id", "start", "end", "fade"};
// Seconds within which two edges count as the same point, so rounding does not part them.
constexpr double touching = 0.000001;

// A part must have start and end, the two bits set in 0b011; speed may be left out. Times and
// speed are taken as read, and their ranges are left to VideoEdit::normalize.
Read<Segment> read_segment(const Json& value) {
    Segment s;
    QM_TRY(read_record(value, "struct Segment", segment_fields, 0b011, [&](std::size_t i, const Json& v) -> Read<void> {
        if (i == 0)
            s.start = QM_TRY(read_f64(v));
        else if (i == 1)
            s.end = QM_TRY(read_f64(v));
        else
            s.speed = QM_TRY(read_f32(v));
        return {};
    }));
    return s;
}

Json segment_json(const Segment& s) {
    Json out = Json::object();
    out["start"] = float_json(s.start);
    out["end"] = float_json(s.end);
    out["speed"] = float_json(s.speed);
    return out;
}

// Negated so that a NaN length counts as too short; end - start < shortest_part would let it
// through.
bool too_short(const Segment& s) { return !(s.end - s.start >= shortest_part); }

}  // namespace

// Puts the times and the mark's own fields side by side in one object, the layout that from_json
// reads back.
Json Overlay::to_json() const {
    Json out = object_with_room(std::size(overlay_keys) + 1 + kind.field_count());
    out["id"] = id;
    out["start"] = float_json(start);
    out["end"] = float_json(end);
    out["fade"] = float_json(fade);
    kind.write_json(out);
    return out;
}

// Walks the object itself instead of using read_record, because the mark's fields lie in it too.
// start and end are required, and a missing start is told first; id and fade keep their defaults
// when absent.
Read<Overlay> Overlay::from_json(const Json& value) {
    if (!value.is_object()) return base::fail(invalid_type(value, "struct Overlay"));
    Overlay o;
    bool start = false, end = false;
    for (const auto& [key, v] : value.items()) {
        if (key == "id")
            o.id = QM_TRY(read_u32(v));
        else if (key == "start")
            o.start = QM_TRY(read_f64(v)), start = true;
        else if (key == "end")
            o.end = QM_TRY(read_f64(v)), end = true;
        else if (key == "fade")
            o.fade = QM_TRY(read_f32(v));
    }
    if (!start) return base::fail(missing_field("start"));
    if (!end) return base::fail(missing_field("end"));
    o.kind = QM_TRY(MarkKind::from_fields(value, overlay_keys));
    return o;
}

// Takes the extension without its dot and in either case, so "MOV" gives Mp4. One that is not
// listed gives nullopt.
std::optional<VideoFormat> video_format_for_extension(std::string_view extension) {
    const std::string e = base::ascii_lower(extension);
    if (e == "mp4" || e == "m4v" || e == "mov") return VideoFormat::Mp4;
    if (e == "gif") return VideoFormat::Gif;
    if (e == "webm") return VideoFormat::Webm;
    return std::nullopt;
}

Json VideoExport::to_json() const {
    Json out = Json::object();
    // The tags are indexed by the enum's value, and from_json turns a tag's index back into the
    // enum, so both must keep the same order.
    out["format"] = video_format_tags[static_cast<std::size_t>(format)];
    out["max_mb"] = max_mb ? Json(*max_mb) : Json(nullptr);
    out["fps"] = fps ? Json(*fps) : Json(nullptr);
    out["gif_width"] = gif_width;
    return out;
}

// No field is required, and absent ones keep the struct's defaults. Ranges are left to normalize.
Read<VideoExport> VideoExport::from_json(const Json& value) {
    VideoExport e;
    QM_TRY(read_record(value, "struct VideoExport", export_fields, 0, [&](std::size_t i, const Json& v) -> Read<void> {
        switch (i) {
            case 0:
                e.format = static_cast<VideoFormat>(QM_TRY(read_tag(v, video_format_tags, "enum VideoFormat")));
                break;
            case 1:
                e.max_mb = QM_TRY(read_optional_u32(v));
                break;
            case 2:
                e.fps = QM_TRY(read_optional_u32(v));
                break;
            default:
                e.gif_width = QM_TRY(read_u32(v));
                break;
        }
        return {};
    }));
    return e;
}

// A limit of 0 MB means no limit and is cleared before the cap is applied. An fps of 500 becomes
// 120, and a gif_width of 10 becomes 64.
void VideoExport::normalize() {
    if (max_mb == 0u) max_mb.reset();
    if (max_mb) max_mb = std::min<std::uint32_t>(*max_mb, 100000);
    if (fps) fps = std::clamp<std::uint32_t>(*fps, 1, 120);
    gif_width = std::clamp<std::uint32_t>(gif_width, 64, 2048);
}

// A crop or resize that is not set is written as null, so the object has all five fields.
// apply_set merges its patch over this form.
Json VideoEdit::to_json() const {
    Json out = object_with_room(std::size(edit_fields));
    Json parts = Json::array();
    for (const Segment& s : segments) parts.push_back(segment_json(s));
    out["segments"] = std::move(parts);
    out["crop"] = crop ? rect_json(*crop) : Json(nullptr);
    out["resize"] = resize ? size_json(*resize) : Json(nullptr);
    Json marks = Json::array();
    for (const Overlay& o : overlays) marks.push_back(o.to_json());
    out["overlays"] = std::move(marks);
    out["mute"] = mute;
    return out;
}

// Parts may still overlap or run past the video until normalize is called. The first bad element
// ends the read, and the half-filled edit is dropped.
Read<VideoEdit> VideoEdit::from_json(const Json& value) {
    VideoEdit edit;
    QM_TRY(read_record(value, "struct VideoEdit", edit_fields, 0, [&](std::size_t i, const Json& v) -> Read<void> {
        switch (i) {
            case 0: {
                if (!v.is_array()) return base::fail(invalid_type(v, "a sequence"));
                for (const Json& element : v) edit.segments.push_back(QM_TRY(read_segment(element)));
                break;
            }
            case 1:
                edit.crop = QM_TRY(read_optional<Rect>(v, read_rect));
                break;
            case 2:
                edit.resize = QM_TRY(read_optional<Size>(v, read_size));
                break;
            case 3: {
                if (!v.is_array()) return base::fail(invalid_type(v, "a sequence"));
                for (const Json& element : v) edit.overlays.push_back(QM_TRY(Overlay::from_json(element)));
                break;
            }
            default:
                edit.mute = QM_TRY(read_bool(v));
                break;
        }
        return {};
    }));
    return edit;
}

// Gives at least one part, so index 0 is valid even for a video that was never cut.
std::vector<Segment> VideoEdit::kept_parts(double length) const {
    if (!segments.empty()) return segments;
    return {Segment{0, length, 1}};
}

// 4 s at speed 2 count as 2 s. Speeds must be above zero, which normalize ensures with its floor
// of 0.25.
double VideoEdit::result_length(double length) const {
    if (segments.empty()) return length;
    double total = 0;
    for (const Segment& s : segments) total += (s.end - s.start) / s.speed;
    return total;
}

// Finds the part that plays at a result time, and the source time in it. With {0, 4} at speed 2
// and {6, 10} at speed 1, time 3 passes the first part's 2 s and gives part 1 at 6 + 1 = 7. A
// negative time gives the first part's start, and one past the end gives the last part's end.
std::pair<std::size_t, double> VideoEdit::source_time(double length, double time) const {
    const std::vector<Segment> parts = kept_parts(length);
    double before = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Segment& s = parts[i];
        const double part = (s.end - s.start) / s.speed;
        // The strict comparison gives a time on the boundary of two parts to the later one.
        if (before + part > time || i + 1 == parts.size()) {
            const double into = std::min(part, std::max(time - before, 0.0)) * s.speed;
            // The product can round to just past the part's end, so it is held there.
            return {i, std::min(s.start + into, s.end)};
        }
        before += part;
    }
    return {0, 0};
}

// The reverse of source_time, or nullopt for a moment that was cut out. Parts are half open, so an
// edge shared by two parts belongs to the later one.
std::optional<double> VideoEdit::output_time(double length, double source) const {
    double before = 0;
    for (const Segment& s : kept_parts(length)) {
        // The video's last moment has no later part to belong to, so it counts in the part that
        // ends there; without this it would seem cut out.
        const bool at_end = source >= length && s.end == source;
        if ((s.start <= source && source < s.end) || at_end) return (source - s.start) / s.speed + before;
        before += (s.end - s.start) / s.speed;
    }
    return std::nullopt;
}

// For a moment that was cut out, gives the place in the result where the gap closes: with {0, 4}
// at speed 2 and {6, 10}, source second 5 gives 2.
double VideoEdit::output_position(double length, double source) const {
    if (const auto t = output_time(length, source)) return *t;
    double before = 0;
    for (const Segment& s : kept_parts(length))
        if (s.start < source) before += (s.end - s.start) / s.speed;
    return before;
}

// Adds up the parts before index. An index past the last part gives the length of the whole
// result.
double VideoEdit::part_begins(double length, std::size_t index) const {
    const std::vector<Segment> parts = kept_parts(length);
    double before = 0;
    for (std::size_t i = 0; i < std::min(index, parts.size()); ++i)
        before += (parts[i].end - parts[i].start) / parts[i].speed;
    return before;
}

// Clamps the crop here as well, because apply_set asks for the frame before normalize has run.
Rect VideoEdit::cropped_frame(std::uint32_t width, std::uint32_t height) const {
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    if (!crop) return {0, 0, w, h};
    return crop->clamp_to(w, h);
}

// Drops short parts, sorts the rest by start and resolves overlaps. If nothing is left the old
// parts stay, so a cut of everything has no effect. A single part that covers the video at speed 1
// is stored as an empty list.
void VideoEdit::store_parts(std::vector<Segment> parts, double length) {
    // Also removes parts with a NaN time before the sort and the merge compare them.
    std::erase_if(parts, too_short);
    std::stable_sort(parts.begin(), parts.end(),
                     [](const Segment& a, const Segment& b) { return std::strong_order(a.start, b.start) < 0; });
    std::vector<Segment> merged;
    for (const Segment& c : parts) {
        if (merged.empty()) {
            merged.push_back(c);
            continue;
        }
        Segment& p = merged.back();
        // Parts of one speed join where they overlap by more than the tolerance. Parts that merely
        // meet, such as {0, 4} and {4, 10}, stay two, so a split survives later stores.
        if (p.end - touching > c.start && c.speed == p.speed) {
            p.end = std::max(p.end, c.end);
        } else if (p.end > c.start) {
            // Otherwise the earlier part keeps the overlap: {0, 5} at speed 1 and {4, 8} at speed
            // 2 become {0, 5} and {5, 8}. A part wholly inside the earlier one comes out with no
            // length.
            merged.push_back({p.end, std::max(p.end, c.end), c.speed});
        } else {
            merged.push_back(c);
        }
    }
    // Giving up an overlap can leave a part too short, so the check runs again.
    std::erase_if(merged, too_short);
    if (merged.empty()) return;
    if (merged.size() == 1 && merged[0].start <= touching && merged[0].end >= length - touching &&
        merged[0].speed == 1.0f) {
        segments.clear();
        return;
    }
    segments = std::move(merged);
}

// The ends may come in either order. Each part keeps what lies before lo and after hi at its own
// speed, so cutting 2 to 4 turns {0, 10} into {0, 2} and {4, 10}.
void VideoEdit::cut_range(double length, double from, double to) {
    const double lo = std::max(std::min(from, to), 0.0);
    const double hi = std::min(std::max(from, to), length);
    std::vector<Segment> parts;
    for (const Segment& s : kept_parts(length)) {
        // A range outside the video ends up here as well: 20 to 30 in a 10-second video gives lo =
        // 20, beyond the parts, and they stay as they are.
        if (lo >= s.end || s.start >= hi) {
            parts.push_back(s);
            continue;
        }
        if (lo > s.start) parts.push_back({s.start, lo, s.speed});
        if (s.end > hi) parts.push_back({hi, s.end, s.speed});
    }
    store_parts(std::move(parts), length);
}

void VideoEdit::set_range_speed(double length, double from, double to, float speed) {
    const double lo = std::max(std::min(from, to), 0.0);
    const double hi = std::min(std::max(from, to), length);
    std::vector<Segment> parts;
    for (const Segment& s : kept_parts(length)) {
        // Four points make up to three pieces: before, inside and after the range. For {0, 10} and
        // a range of 3 to 9 they are 0, 3, 9 and 10. In a part outside the range, lo and hi fall
        // on one of its edges and two pieces are empty.
        const double cuts[] = {s.start, std::clamp(lo, s.start, std::max(s.start, s.end)),
                               std::clamp(hi, s.start, std::max(s.start, s.end)), s.end};
        for (std::size_t i = 0; i + 1 < 4; ++i) {
            const double p = cuts[i], q = cuts[i + 1];
            if (!(q - p > 0)) continue;
            // Just a piece that lies wholly within lo to hi takes the new speed.
            parts.push_back({p, q, q <= hi && lo <= p ? speed : s.speed});
        }
    }
    store_parts(std::move(parts), length);
}

// Splits the part that has more than shortest_part on both sides of the time. A time in a gap,
// near an edge or outside the video fits no part and changes nothing, and neither does a NaN.
void VideoEdit::split_at(double length, double time) {
    std::vector<Segment> parts = kept_parts(length);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // A copy, because parts[i].end is overwritten before the second half needs the old end.
        const Segment s = parts[i];
        if (time - s.start > shortest_part && s.end - time > shortest_part) {
            parts[i].end = time;
            parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(i) + 1, Segment{time, s.end, s.speed});
            // Stored as split: the normalising store would join the halves.
            segments = std::move(parts);
            return;
        }
    }
}

// The only part cannot be deleted, since an empty list would mean the whole video again.
void VideoEdit::delete_part(double length, std::size_t index) {
    std::vector<Segment> parts = kept_parts(length);
    if (index >= parts.size() || parts.size() < 2) return;
    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(index));
    store_parts(std::move(parts), length);
}

// The speed is stored as given; its range is left to the caller or to normalize. Setting an
// otherwise whole video back to 1 empties the list.
void VideoEdit::set_part_speed(double length, std::size_t index, float speed) {
    std::vector<Segment> parts = kept_parts(length);
    if (index >= parts.size()) return;
    parts[index].speed = speed;
    store_parts(std::move(parts), length);
}

// Moves one edge, in source time. If a neighbour touches it, the two share the edge and it moves
// for both; otherwise it stops at the neighbour or at the video's own start or end.
void VideoEdit::set_part_edge(double length, std::size_t index, bool end_edge, double time) {
    std::vector<Segment> parts = kept_parts(length);
    if (index >= parts.size() || !std::isfinite(time)) return;
    // Held to a range that two tiny touching parts may leave empty: the
    // upper bound wins there, and the normalising store drops what is short.
    const auto hold = [](double t, double lo, double hi) { return std::min(std::max(t, lo), hi); };
    Segment& part = parts[index];
    if (end_edge) {
        Segment* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
        if (next && std::abs(next->start - part.end) < touching) {
            // Both parts keep their least length: with {0, 5}, {5, 10} and a least length of 0.04,
            // a time of 9.99 is held to 9.96.
            const double v = hold(time, part.start + shortest_part, next->end - shortest_part);
            part.end = v;
            next->start = v;
        } else {
            // Moving into a gap brings back source that was cut, up to where the next part starts.
            part.end = hold(time, part.start + shortest_part, next ? next->start : length);
        }
    } else {
        Segment* before = index > 0 ? &parts[index - 1] : nullptr;
        if (before && std::abs(part.start - before->end) < touching) {
            const double v = hold(time, before->start + shortest_part, part.end - shortest_part);
            before->end = v;
            part.start = v;
        } else {
            part.start = hold(time, before ? before->end : 0.0, part.end - shortest_part);
        }
    }
    store_parts(std::move(parts), length);
}

// The mark gets an id one above the highest in use, whatever id it came with. Removing the mark
// with the highest id therefore frees that number for the next one.
Read<std::uint32_t> VideoEdit::add_overlay(Overlay overlay, std::uint32_t width, std::uint32_t height) {
    if (overlays.size() >= video_most_marks)
        return base::fail(fmt::format("a video has at most {} marks", video_most_marks));
    QM_TRY(overlay.kind.check());
    overlay.kind.fill_defaults(static_cast<float>(std::max(width, height)));
    // A step numbered 0 takes the number after the highest one present, or 1 if there is no other
    // step.
    if (auto* step = std::get_if<MarkKind::Step>(&overlay.kind.shape); step && step->number == 0) {
        std::uint32_t most = 0;
        for (const Overlay& o : overlays)
            if (const auto* other = std::get_if<MarkKind::Step>(&o.kind.shape)) most = std::max(most, other->number);
        step->number = most + 1;
    }
    std::uint32_t id = 0;
    for (const Overlay& o : overlays) id = std::max(id, o.id);
    overlay.id = id + 1;
    overlays.push_back(std::move(overlay));
    return id + 1;
}

// Clamps values that are out of range, but refuses too many parts and numbers that are not finite.
// A refusal may come after some fields have already changed, so apply_video_changes runs this on
// its copy.
Read<void> VideoEdit::normalize(double length, std::uint32_t width, std::uint32_t height) {
    if (segments.size() > video_most_parts) return base::fail(fmt::format("at most {} parts", video_most_parts));
    if (!segments.empty()) {
        std::vector<Segment> parts = segments;
        for (Segment& s : parts) {
            if (!std::isfinite(s.start) || !std::isfinite(s.end)) return base::fail("a part's times are not numbers");
            // A speed read from 1e300 is infinite as a 32-bit float, and a
            // NaN passes every clamp: both are refused here.
            if (!std::isfinite(s.speed)) return base::fail("speed: give speed, 0.25 to 32");
            // The max keeps the clamp's bounds in order should length be negative.
            s.start = std::clamp(s.start, 0.0, std::max(length, 0.0));
            s.end = std::clamp(s.end, 0.0, std::max(length, 0.0));
            s.speed = std::clamp(s.speed, 0.25f, 32.0f);
        }
        // Parts that all come out too short leave the whole video, never
        // the unclamped parts they were.
        segments.clear();
        store_parts(std::move(parts), length);
    }
    if (crop) {
        const auto w = static_cast<float>(width), h = static_cast<float>(height);
        crop = crop->clamp_to(w, h);
        // A crop of the full frame is the same as none and is stored as none.
        if (*crop == Rect{0, 0, w, h}) crop.reset();
    }
    if (resize) {
        resize->width = std::clamp<std::uint32_t>(resize->width, 16, 8192);
        resize->height = std::clamp<std::uint32_t>(resize->height, 16, 8192);
    }
    for (Overlay& o : overlays) {
        if (!std::isfinite(o.start) || !std::isfinite(o.end) || !std::isfinite(o.fade))
            return base::fail("a mark's times are not numbers");
        o.start = std::clamp(o.start, 0.0, std::max(length, 0.0));
        // Runs after start is clamped, because end is held to it: start 4 and end 3 give end 4.
        o.end = std::clamp(o.end, o.start, std::max(length, o.start));
        o.fade = std::clamp(o.fade, 0.0f, 5.0f);
        QM_TRY(o.kind.check());
    }
    return {};
}

}  // namespace studio
