/*
 * Finds out which part refers to which. read_rels turns a part's name into the name of its
 * relationships part, parses that, and stores each entry under its id with the target resolved to
 * a name that can be looked up in the PartMap. slide_part_paths then follows the ids of the slide
 * list through such a map, and first_of_kind searches one by type.
 */
#include "slides/import/rels.h"

#include <fmt/format.h>

namespace slides {

namespace {

// Keeps empty pieces: "a//b" gives "a", "" and "b". The pieces are views, valid only as long as
// the text behind them.
std::vector<std::string_view> segments(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t end = text.find('/', from);
        if (end == std::string_view::npos) end = text.size();
        out.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return out;
}

// Resolves against the folder of the source: "../media/image1.png" from "ppt/slides/slide1.xml"
// starts with ppt and slides, drops slides, and gives "ppt/media/image1.png".
std::string resolve_target(std::string_view source, std::string_view target) {
    if (target.starts_with('/')) return std::string(target.substr(1));
    std::vector<std::string_view> kept;
    const std::size_t slash = source.rfind('/');
    if (slash != std::string_view::npos)
        for (std::string_view part : segments(source.substr(0, slash)))
            if (!part.empty()) kept.push_back(part);
    for (std::string_view part : segments(target)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A step above the package root is ignored, so the result never begins with "..".
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    std::string joined;
    for (std::string_view part : kept) {
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return joined;
}

}  // namespace

std::string rels_part_name(std::string_view part_name) {
    const std::size_t slash = part_name.rfind('/');
    // "ppt/presentation.xml" gives "ppt/_rels/presentation.xml.rels". A name in the root, with or
    // without its slash, takes the form below.
    if (slash != std::string_view::npos && slash > 0)
        return fmt::format("{}/_rels/{}.rels", part_name.substr(0, slash), part_name.substr(slash + 1));
    if (part_name.starts_with('/')) part_name.remove_prefix(1);
    return fmt::format("_rels/{}.rels", part_name);
}

Relationships read_rels(const PartMap& parts, std::string_view part_name) {
    Relationships rels;
    const auto found = parts.find(rels_part_name(part_name));
    if (found == parts.end()) return rels;
    const auto document = parse_part_xml(found->second);
    if (!document) return rels;
    for (XmlNode item = first_child_element(root_element(**document)); item; item = next_element(item)) {
        const auto id = attribute(item, "Id");
        const auto target = attribute(item, "Target");
        if (!id || !target) continue;
        Relationship rel;
        // A missing Type leaves the kind empty, and the entry can still be found by its id.
        const std::string_view type = attribute(item, "Type").value_or("");
        const std::size_t slash = type.rfind('/');
        rel.kind = std::string(slash == std::string_view::npos ? type : type.substr(slash + 1));
        if (attribute(item, "TargetMode") == std::optional<std::string_view>("External"))
            rel.target = std::string(*target);
        else
            rel.target = resolve_target(part_name, *target);
        rels.insert_or_assign(std::string(*id), std::move(rel));
    }
    return rels;
}

// Ids are in byte order, so "rId10" is tried before "rId2". The pointer leads into rels and is
// valid only while that entry exists; null means no match.
const Relationship* first_of_kind(const Relationships& rels, std::string_view kind) {
    for (const auto& [id, rel] : rels)
        if (rel.kind == kind) return &rel;
    return nullptr;
}

std::vector<std::string> slide_part_paths(XmlNode slide_id_list, const Relationships& rels, std::size_t limit) {
    std::vector<std::string> paths;
    if (!slide_id_list) return paths;
    // Entries without a known relationship are passed over and do not count towards the limit.
    for (XmlNode item = first_child_element(slide_id_list); item && paths.size() < limit; item = next_element(item)) {
        if (!is_element(item, ns::p, "sldId")) continue;
        const auto id = ns_attribute(item, ns::r, "id");
        if (!id) continue;
        const auto found = rels.find(std::string(*id));
        if (found == rels.end()) continue;
        paths.push_back(found->second.target);
    }
    return paths;
}

bool is_powerpoint_path(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    // A name that only starts with a dot, such as ".pptx", has no extension here. "Deck.PPTX" is
    // accepted, since ASCII capitals are folded below.
    if (dot == std::string::npos || dot == 0) return false;
    std::string extension = name.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension == "pptx" || extension == "potx";
}

}  // namespace slides
