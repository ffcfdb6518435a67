/*
 * Applies a JSON change set to a video edit, working on a copy that replaces the edit once the
 * changes and a final normalize have succeeded. Keys run in a fixed order: the timeline first,
 * then set, then remove, update and add. Times are seconds of the source, so a cut does not shift
 * the times that later changes name. Applied changes add messages to the returned list, except a
 * split, which adds none.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "studio/edit/image_changes.h"
#include "studio/edit/merge_patch.h"
#include "studio/video/edit.h"

namespace studio {

namespace {

// The ends as given, in either order: the timeline methods and trim sort them, while messages tell
// them as written.
struct Range {
    double from = 0;
    double to = 0;
};

// A missing key and a value of another type look the same to the caller, so the string "3" counts
// as not given.
std::optional<double> time_member(const Json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// Infinite and NaN ends are refused like missing ones, so the part methods get finite times.
Read<Range> read_range(const Json& value, std::string_view key) {
    if (value.is_object()) {
        auto from = time_member(value, "from");
        auto to = time_member(value, "to");
        if (from && to && std::isfinite(*from) && std::isfinite(*to)) return Range{*from, *to};
    }
    return base::fail(fmt::format("{}: give from and to, in seconds of the source", key));
}

// The pointer leads into object and lasts as long as that stays unchanged. A key holding null is
// found, so callers that take null as absent check for it.
const Json* member(const Json& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Merges the set over the edit's own JSON and reads it back, so members not named keep their
// values and the reader's type checks apply. Marks and parts are turned away first, since the
// merge would replace their lists whole.
Read<void> apply_set(VideoEdit& work, const Json& set, std::uint32_t width, std::uint32_t height) {
    if (!set.is_object() || set.contains("overlays") || set.contains("segments"))
        return base::fail(
            "set: crop, resize or mute; change marks with add, update, remove and the timeline with cut, trim, speed");
    // Resize is taken out of the patch because it may give just one side, and the other depends on
    // the crop that this same set may change.
    Json patch = set;
    std::optional<Json> resize;
    if (auto it = patch.find("resize"); it != patch.end()) {
        resize = std::move(*it);
        patch.erase("resize");
    }
    Json merged = work.to_json();
    merge_patch(merged, patch);
    auto read = VideoEdit::from_json(merged);
    if (!read) return base::fail("set: " + read.error().message());
    work = std::move(*read);
    if (!resize) return {};
    // null removes the resize, while leaving the key out keeps it.
    if (resize->is_null()) {
        work.resize.reset();
        return {};
    }
    // Taken after the merge, so the ratio is that of the new crop.
    const Rect frame = work.cropped_frame(width, height);
    const float ratio = frame.width / frame.height;
    auto [w, h] = changes::given_sides(*resize);
    if (!w && !h) return base::fail("resize: give width, height or both");
    if (!w) w = static_cast<double>(ratio * static_cast<float>(*h));
    if (!h) h = static_cast<double>(static_cast<float>(*w) / ratio);
    // Sides out of range are refused here, whereas normalize clamps them. A NaN fails both
    // comparisons and is refused too.
    auto in_range = [](double side) { return side >= 16 && side <= 8192; };
    if (!in_range(*w) || !in_range(*h)) return base::fail("resize: 16 to 8192 pixels a side");
    work.resize = Size{round_u32(*w), round_u32(*h)};
    return {};
}

// Merges the element over the mark's JSON and reads the result as a whole mark, so an update names
// just what changes. The mark is replaced, in its place in the list, once reading and kind.check()
// have passed.
Read<void> apply_update(VideoEdit& work, const Json& element, std::vector<std::string>& messages) {
    const std::uint32_t id = QM_TRY(changes::update_id(element));
    auto found =
        std::find_if(work.overlays.begin(), work.overlays.end(), [id](const Overlay& o) { return o.id == id; });
    if (found == work.overlays.end()) return base::fail(fmt::format("update: no mark {}", id));
    Json written = found->to_json();
    merge_patch(written, element);
    auto read = Overlay::from_json(written);
    if (!read) return base::fail(fmt::format("update mark {}: {}", id, read.error().message()));
    QM_TRY(read->kind.check());
    read->id = id;
    *found = std::move(*read);
    messages.push_back(fmt::format("updated mark {}", id));
    return {};
}

}  // namespace

// Changes that are not an object give an empty list and leave the edit alone. A cut, speed, split,
// update or add that is not an array is passed over, but a wrong value for trim, set or remove is
// refused.
Read<std::vector<std::string>> apply_video_changes(VideoEdit& edit, const Json& changes, double length,
                                                   std::uint32_t width, std::uint32_t height) {
    VideoEdit work = edit;
    std::vector<std::string> messages;
    if (!changes.is_object()) return messages;
    // Comes first, so trims and cuts in the same set start from the whole video.
    if (const Json* reset = member(changes, "reset_timeline"); reset && reset->is_boolean() && reset->get<bool>()) {
        work.segments.clear();
        messages.emplace_back("kept all of it again");
    }
    if (const Json* trim = member(changes, "trim"); trim && !trim->is_null()) {
        const Range range = QM_TRY(read_range(*trim, "trim"));
        const double lo = std::min(range.from, range.to), hi = std::max(range.from, range.to);
        // A trim is two cuts, after the range and before it. For 8 and 5 in a 10-second video they
        // are 8 to 10 and 0 to 5, which leaves 5 to 8.
        work.cut_range(length, hi, length);
        work.cut_range(length, 0, lo);
        messages.push_back(fmt::format("kept {:.2f}s to {:.2f}s", range.from, range.to));
    }
    if (const Json* cut = member(changes, "cut"); cut && cut->is_array()) {
        for (const Json& element : *cut) {
            const Range range = QM_TRY(read_range(element, "cut"));
            work.cut_range(length, range.from, range.to);
            messages.push_back(fmt::format("cut {:.2f}s to {:.2f}s", range.from, range.to));
        }
    }
    if (const Json* speed = member(changes, "speed"); speed && speed->is_array()) {
        for (const Json& element : *speed) {
            const Range range = QM_TRY(read_range(element, "speed"));
            auto given = time_member(element, "speed");
            // Tested as a double before narrowing, so 1e300 is refused here and does not become an
            // infinite float.
            if (!given || !(*given >= 0.25 && *given <= 32)) return base::fail("speed: give speed, 0.25 to 32");
            const auto rate = static_cast<float>(*given);
            work.set_range_speed(length, range.from, range.to, rate);
            messages.push_back(fmt::format("{:.2f}s to {:.2f}s at {}×", range.from, range.to, rate));
        }
    }
    if (const Json* split = member(changes, "split"); split && split->is_array()) {
        for (const Json& element : *split) {
            if (!element.is_number()) return base::fail("split: seconds");
            work.split_at(length, element.get<double>());
        }
    }
    if (const Json* set = member(changes, "set"); set && !set->is_null()) {
        QM_TRY(apply_set(work, *set, width, height));
        messages.emplace_back("changed");
    }
    if (const Json* remove = member(changes, "remove")) {
        // No list of ids means all marks; ids in a list that match no mark are passed over.
        auto ids = QM_TRY(changes::remove_ids(*remove));
        if (!ids)
            work.overlays.clear();
        else
            std::erase_if(work.overlays, [&](const Overlay& o) { return std::ranges::find(*ids, o.id) != ids->end(); });
        messages.emplace_back("removed marks");
    }
    // Runs after remove, so updating a mark that the same set removes is refused.
    if (const Json* update = member(changes, "update"); update && update->is_array())
        for (const Json& element : *update) QM_TRY(apply_update(work, element, messages));
    if (const Json* add = member(changes, "add"); add && add->is_array()) {
        for (const Json& element : *add) {
            auto overlay = Overlay::from_json(element);
            if (!overlay) return base::fail("add: " + overlay.error().message());
            // An id in the element is not kept, since add_overlay numbers the mark itself.
            overlay->id = 0;
            const std::uint32_t id = QM_TRY(work.add_overlay(std::move(*overlay), width, height));
            messages.push_back(fmt::format("added mark {}", id));
        }
    }
    // Still works on the copy: any refusal up to here leaves the caller's edit as it was.
    QM_TRY(work.normalize(length, width, height));
    edit = std::move(work);
    return messages;
}

}  // namespace studio
