#pragma once

// The XML tree of one package part and the few ways the import looks into
// it. Elements are matched by namespace and local name, never by the prefix
// a file happens to use; a prefix is resolved through the xmlns declarations
// of the element and its ancestors.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "base/error.h"

namespace slides {

namespace ns {
inline constexpr std::string_view p = "http://schemas.openxmlformats.org/presentationml/2006/main";
inline constexpr std::string_view a = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view r = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view c = "http://schemas.openxmlformats.org/drawingml/2006/chart";
}  // namespace ns

using XmlNode = pugi::xml_node;
using XmlDocument = std::unique_ptr<pugi::xml_document>;

// A document type declaration is refused, so no entity of a file's own is
// ever defined; only XML's predefined and numeric references are expanded.
[[nodiscard]] base::Result<XmlDocument> parse_xml(std::string_view text);
// None for bytes that are not UTF-8 or not well-formed.
std::optional<XmlDocument> parse_part_xml(std::string_view bytes);

XmlNode root_element(const pugi::xml_document& document);

std::string_view local_name(XmlNode node);
// Empty for an element without a namespace.
std::string_view namespace_of(XmlNode element);
bool is_element(XmlNode node, std::string_view ns, std::string_view local);
bool is_element(XmlNode node);

// The first child element with exactly that namespace and local name.
XmlNode child_element(XmlNode element, std::string_view ns, std::string_view local);
XmlNode first_child_element(XmlNode element);
XmlNode next_element(XmlNode element);

// An attribute without a prefix, by name.
std::optional<std::string_view> attribute(XmlNode element, std::string_view name);
// An attribute of a namespace (such as r:id), by its local name.
std::optional<std::string_view> ns_attribute(XmlNode element, std::string_view ns, std::string_view local);
// A decimal real number; none when missing or not a number.
std::optional<double> number_attribute(XmlNode element, std::string_view name);
std::optional<double> parse_number(std::string_view text);

// The text of the element's first child when that is a text node.
std::optional<std::string_view> first_child_text(XmlNode element);

// Deeper documents are refused: no PowerPoint part nests like that, and
// every namespace lookup walks up through the ancestors.
inline constexpr int xml_depth_limit = 256;

// Every descendant in document order, the node itself not included; the
// visitor answers false to stop. Iterative, so no nesting reaches the stack.
template <typename Visit>
bool for_each_descendant(XmlNode node, Visit&& visit) {
    XmlNode current = node.first_child();
    while (current) {
        if (!visit(current)) return false;
        if (current.first_child()) {
            current = current.first_child();
            continue;
        }
        while (current != node && !current.next_sibling()) current = current.parent();
        if (current == node) return true;
        current = current.next_sibling();
    }
    return true;
}

}  // namespace slides
