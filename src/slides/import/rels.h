#pragma once

// The relationships of package parts: which part a slide's layout, picture,
// chart or notes is, and the slides of a presentation in their order.

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "slides/import/package.h"
#include "slides/import/xml.h"

namespace slides {

struct Relationship {
    // The last segment of the relationship's Type ("slideLayout", "image").
    std::string kind;
    // A part name, or for an external relationship the Target as written.
    std::string target;
};

// Sorted by the ids' bytes; a repeated id keeps the later entry.
using Relationships = std::map<std::string, Relationship>;

std::string rels_part_name(std::string_view part_name);
// Never fails: a missing or broken relationships part gives no entries.
Relationships read_rels(const PartMap& parts, std::string_view part_name);
// The target of the first relationship of this kind, in id order.
const Relationship* first_of_kind(const Relationships& rels, std::string_view kind);
// The slides' part names in presentation order, at most `limit`.
std::vector<std::string> slide_part_paths(XmlNode slide_id_list, const Relationships& rels, std::size_t limit);
bool is_powerpoint_path(const std::filesystem::path& path);

}  // namespace slides
