#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "studio/edit/image_edit.h"

namespace studio {

// Applies an agent's change set to a picture's edit, all or nothing: its
// `transform`, `set`, `remove`, `update` and `add`, always in this order,
// then the edit check. On success `edit` holds the result and the labels
// say what changed; on failure `edit` is as it was.
Read<std::vector<std::string>> apply_image_changes(ImageEdit& edit, const Json& changes, std::uint32_t width,
                                                   std::uint32_t height);

// What the marks' `remove`, `update` and `add` members share between the
// picture and the video change sets.
namespace changes {
// `update` elements need an object with a non-negative whole `id`.
Read<std::uint32_t> update_id(const Json& element);
// "all" or a list of ids.
Read<std::optional<std::vector<std::uint32_t>>> remove_ids(const Json& value);
// A `resize` member's width and height, either given as a number.
struct GivenSides {
    std::optional<double> width;
    std::optional<double> height;
};
GivenSides given_sides(const Json& value);
}  // namespace changes

}  // namespace studio
