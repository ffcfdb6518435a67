/*
 * Applies a change set to a picture's edit as a whole or not at all. The work is done on a copy,
 * in a fixed order: turns, `set`, removals, updates, additions, then a final normalize. The
 * caller's edit is replaced only after the last of these succeeds, so a refusal at any point
 * leaves it as it was. Each part that ran adds a label, and the labels come back in that order.
 */
#include "studio/edit/image_changes.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "studio/edit/merge_patch.h"

namespace studio {

namespace changes {

// Only an unsigned integer within 32 bits is an id. 4294967295 passes, while 4294967296 is refused
// rather than cut down to 0, which could name another mark.
Read<std::uint32_t> update_id(const Json& element) {
    if (element.is_object())
        if (auto id = element.find("id"); id != element.end() && id->is_number_unsigned()) {
            const auto n = id->get<std::uint64_t>();
            if (n <= 0xffffffffu) return static_cast<std::uint32_t>(n);
        }
    return base::fail("update: each needs the mark's id");
}

// Has three outcomes: an error, an empty optional meaning all marks, and a list of ids. The caller
// must not read the empty optional as nothing to remove.
Read<std::optional<std::vector<std::uint32_t>>> remove_ids(const Json& value) {
    if (value.is_string() && value.get_ref<const std::string&>() == "all")
        return std::optional<std::vector<std::uint32_t>>();
    auto ids = read_id_list(value);
    if (!ids) return base::fail("remove: a list of mark ids, or \"all\"");
    return std::optional(std::move(*ids));
}

// A side that is missing or not a number stays empty; it is for the caller to refuse when both
// are.
GivenSides given_sides(const Json& value) {
    GivenSides sides;
    if (!value.is_object()) return sides;
    if (auto w = value.find("width"); w != value.end() && w->is_number()) sides.width = w->get<double>();
    if (auto h = value.find("height"); h != value.end() && h->is_number()) sides.height = h->get<double>();
    return sides;
}

}  // namespace changes

namespace {

// A side rescaled with its crop side, in single precision as the editor does.
std::uint32_t rescaled(std::uint32_t side, float old_base, float new_base) {
    // With an unchanged base the side is returned untouched, free of any rounding. Otherwise it
    // keeps its proportion: 500 of a base of 1000 becomes 400 when the base shrinks to 800, and a
    // result of 0 is raised to 1.
    if (old_base == new_base) return side;
    const float scaled = new_base * (static_cast<float>(side) / old_base);
    return std::max<std::uint32_t>(round_u32(scaled), 1);
}

Read<void> apply_set(ImageEdit& work, const Json& set, std::uint32_t width, std::uint32_t height) {
    if (!set.is_object()) return base::fail("`set` is an object of the parts that change");
    if (set.contains("marks") || set.contains("orientation"))
        return base::fail("change marks with add, update and remove, and turn with transform");
    // `resize` is taken out of the patch and handled last, because it may give one side only and
    // the other then follows from the crop this same patch sets.
    Json patch = set;
    std::optional<Json> resize;
    if (auto it = patch.find("resize"); it != patch.end()) {
        resize = std::move(*it);
        patch.erase("resize");
    }
    // Measured before the patch is applied; the old and new crop sizes together give the scale for
    // an existing resize.
    const auto [old_w, old_h] = work.cropped_size(width, height);
    Json merged = work.to_json();
    merge_patch(merged, patch);
    auto read = ImageEdit::from_json(merged);
    if (!read) return base::fail("set: " + read.error().message());
    work = std::move(*read);
    const auto [base_w, base_h] = work.cropped_size(width, height);
    // An absent `resize` carries the existing one along with the crop, a null one removes it, and
    // an object sets a new one.
    if (!resize) {
        if (work.resize) {
            work.resize->width = rescaled(work.resize->width, old_w, base_w);
            work.resize->height = rescaled(work.resize->height, old_h, base_h);
        }
        return {};
    }
    if (resize->is_null()) {
        work.resize.reset();
        return {};
    }
    auto [w, h] = changes::given_sides(*resize);
    // A single given side is completed from the new crop's proportions: a 1600 by 900 crop with
    // width 800 gets height 450. When both are given they are used as they are, even if that
    // stretches the picture.
    const double ratio = static_cast<double>(base_w) / static_cast<double>(base_h);
    if (!w && !h) return base::fail("resize: give width, height or both");
    if (!w) w = ratio * *h;
    if (!h) h = *w / ratio;
    // Also catches a derived side that fell below one pixel or is not finite.
    if (!std::isfinite(*w) || !std::isfinite(*h) || *w < 1 || *h < 1)
        return base::fail("resize: sizes are whole pixels, at least 1");
    work.resize = Size{round_u32(*w), round_u32(*h)};
    return {};
}

Read<void> apply_update(ImageEdit& work, const Json& element) {
    const std::uint32_t id = QM_TRY(changes::update_id(element));
    auto mark = std::find_if(work.marks.begin(), work.marks.end(), [id](const Mark& m) { return m.id == id; });
    if (mark == work.marks.end()) return base::fail(fmt::format("update: no mark {}", id));
    Json kind = mark->kind.to_json();
    merge_patch(kind, element);
    // The element's id came in with the merge and is not part of the kind; the mark keeps its own
    // id and its place in the list.
    kind.erase("id");
    auto read = MarkKind::from_json(kind);
    if (!read) return base::fail(fmt::format("update mark {}: {}", id, read.error().message()));
    // Checked before the assignment, so the mark never holds a kind that was refused.
    QM_TRY(read->check());
    mark->kind = std::move(*read);
    return {};
}

}  // namespace

Read<std::vector<std::string>> apply_image_changes(ImageEdit& edit, const Json& changes, std::uint32_t width,
                                                   std::uint32_t height) {
    ImageEdit work = edit;
    std::vector<std::string> labels;
    if (!changes.is_object()) return labels;
    // Turns go first, so the crop and sizes in `set` are applied to the picture as already turned.
    if (auto transform = changes.find("transform"); transform != changes.end()) {
        if (!transform->is_array()) return base::fail("transform: " + invalid_type(*transform, "a sequence"));
        std::vector<Transform> steps;
        for (const Json& element : *transform) {
            auto step = read_transform(element);
            if (!step) return base::fail("transform: " + step.error().message());
            steps.push_back(*step);
        }
        for (Transform step : steps) work.apply_transform(step, width, height);
        labels.emplace_back("turned");
    }
    if (auto set = changes.find("set"); set != changes.end() && !set->is_null()) {
        QM_TRY(apply_set(work, *set, width, height));
        labels.emplace_back("changed");
    }
    // Removals precede updates and additions: updating a mark removed in the same change set is
    // refused, and "all" spares the marks added below. Ids that match no mark are passed over.
    if (auto remove = changes.find("remove"); remove != changes.end()) {
        auto ids = QM_TRY(changes::remove_ids(*remove));
        if (!ids)
            work.marks.clear();
        else
            std::erase_if(work.marks, [&](const Mark& m) { return std::ranges::find(*ids, m.id) != ids->end(); });
        labels.emplace_back("removed marks");
    }
    if (auto update = changes.find("update"); update != changes.end() && update->is_array()) {
        for (const Json& element : *update) QM_TRY(apply_update(work, element));
        labels.emplace_back("updated marks");
    }
    if (auto add = changes.find("add"); add != changes.end() && add->is_array()) {
        std::string ids;
        for (const Json& element : *add) {
            Json copy = element;
            // An id sent with a new mark is discarded, since add_mark hands out the id; the label
            // reports those, as in "added marks 4, 5".
            if (copy.is_object()) copy.erase("id");
            auto kind = MarkKind::from_json(copy);
            if (!kind) return base::fail("add: " + kind.error().message());
            const std::uint32_t id = QM_TRY(work.add_mark(std::move(*kind), width, height));
            ids += fmt::format("{}{}", ids.empty() ? "" : ", ", id);
        }
        labels.push_back("added marks " + ids);
    }
    // Runs once over the combined result, and its refusal discards every change made above.
    QM_TRY(work.normalize(width, height));
    edit = std::move(work);
    return labels;
}

}  // namespace studio
