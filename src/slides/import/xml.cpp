/*
 * Parses the XML of one part into a pugixml tree and answers lookups on it by namespace and local
 * name. A caller parses, takes root_element, then steps on through child_element,
 * first_child_element and next_element. Namespace tests end in resolve_prefix, which climbs the
 * ancestors, so the depth limit checked at parsing also bounds that climb. Names and values come
 * back as views into the tree, so the XmlDocument must outlive them. Lookups on a null node give a
 * null, empty or false answer, so calls can be chained and tested at the end.
 */
#include "slides/import/xml.h"

#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "base/utf8.h"

namespace slides {

namespace {

std::string_view name_of(const char* name) { return name ? std::string_view(name) : std::string_view(); }

std::string_view prefix_of(std::string_view qualified) {
    const std::size_t colon = qualified.find(':');
    return colon == std::string_view::npos ? std::string_view() : qualified.substr(0, colon);
}

std::string_view local_of(std::string_view qualified) {
    const std::size_t colon = qualified.find(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// The namespace a prefix stands for at this element; empty when undeclared.
std::string_view resolve_prefix(XmlNode element, std::string_view prefix) {
    // The nearest declaration wins: prefix a is looked for as an attribute named xmlns:a, no
    // prefix as plain xmlns. An inner xmlns with an empty value ends the walk too, which takes the
    // element out of an outer default namespace.
    std::string wanted = prefix.empty() ? std::string("xmlns") : fmt::format("xmlns:{}", prefix);
    for (XmlNode at = element; at && at.type() == pugi::node_element; at = at.parent()) {
        for (pugi::xml_attribute attr = at.first_attribute(); attr; attr = attr.next_attribute())
            if (wanted == attr.name()) return name_of(attr.value());
    }
    return {};
}

// pugixml's own walk, iterative and counting the depth as it goes.
struct DepthCheck : pugi::xml_tree_walker {
    bool too_deep = false;
    bool for_each(pugi::xml_node&) override {
        // The document's direct children have depth 0, so with a limit of 256 a node at depth 255
        // passes and one at 256 ends the walk.
        if (depth() < xml_depth_limit) return true;
        too_deep = true;
        return false;
    }
};

}  // namespace

base::Result<XmlDocument> parse_xml(std::string_view text) {
    auto document = std::make_unique<pugi::xml_document>();
    // A text run of a single space is text; only white space between
    // elements is dropped.
    const unsigned options = pugi::parse_default | pugi::parse_doctype | pugi::parse_ws_pcdata_single;
    // Without parse_doctype the parser would drop the declaration silently and the check below
    // would find nothing to refuse. load_buffer copies the text, so the caller's bytes need not
    // outlive the call.
    const pugi::xml_parse_result result = document->load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
    if (!result)
        return base::fail(fmt::format("{} at byte {}", result.description(), static_cast<long long>(result.offset)));
    for (XmlNode child = document->first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_doctype) return base::fail("a document type declaration is refused");
    if (!root_element(*document)) return base::fail("the document has no root element");
    DepthCheck check;
    document->traverse(check);
    if (check.too_deep) return base::fail(fmt::format("the document nests deeper than {} levels", xml_depth_limit));
    return document;
}

std::optional<XmlDocument> parse_part_xml(std::string_view bytes) {
    if (!base::is_valid_utf8(bytes)) return std::nullopt;
    auto document = parse_xml(bytes);
    if (!document) return std::nullopt;
    return std::move(*document);
}

XmlNode root_element(const pugi::xml_document& document) {
    for (XmlNode child = document.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element) return child;
    return {};
}

std::string_view local_name(XmlNode node) { return local_of(name_of(node.name())); }

std::string_view namespace_of(XmlNode element) {
    if (element.type() != pugi::node_element) return {};
    return resolve_prefix(element, prefix_of(name_of(element.name())));
}

bool is_element(XmlNode node) { return node.type() == pugi::node_element; }

bool is_element(XmlNode node, std::string_view ns, std::string_view local) {
    // The namespace comes last because it costs a walk up the ancestors; a different local name
    // ends the test before that.
    return node.type() == pugi::node_element && local_name(node) == local && namespace_of(node) == ns;
}

XmlNode child_element(XmlNode element, std::string_view ns, std::string_view local) {
    for (XmlNode child = element.first_child(); child; child = child.next_sibling())
        if (is_element(child, ns, local)) return child;
    return {};
}

XmlNode first_child_element(XmlNode element) {
    for (XmlNode child = element.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element) return child;
    return {};
}

XmlNode next_element(XmlNode element) {
    for (XmlNode next = element.next_sibling(); next; next = next.next_sibling())
        if (next.type() == pugi::node_element) return next;
    return {};
}

std::optional<std::string_view> attribute(XmlNode element, std::string_view name) {
    for (pugi::xml_attribute attr = element.first_attribute(); attr; attr = attr.next_attribute())
        if (name == attr.name()) return name_of(attr.value());
    return std::nullopt;
}

std::optional<std::string_view> ns_attribute(XmlNode element, std::string_view ns, std::string_view local) {
    for (pugi::xml_attribute attr = element.first_attribute(); attr; attr = attr.next_attribute()) {
        const std::string_view qualified = name_of(attr.name());
        const std::string_view prefix = prefix_of(qualified);
        // An attribute without a prefix belongs to no namespace, even under a default one, and
        // xmlns:r is a declaration; both are passed over.
        if (prefix.empty() || prefix == "xmlns" || local_of(qualified) != local) continue;
        if (resolve_prefix(element, prefix) == ns) return name_of(attr.value());
    }
    return std::nullopt;
}

std::optional<double> parse_number(std::string_view text) {
    // from_chars takes no leading plus, so one is dropped: +5 gives 5. In +-5 the plus stays and
    // the text is refused, where dropping it would let -5 through.
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so 12pt is no number although 12 was read; a value outside
    // the range of double gives none as well.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> number_attribute(XmlNode element, std::string_view name) {
    const auto value = attribute(element, name);
    if (!value) return std::nullopt;
    return parse_number(*value);
}

std::optional<std::string_view> first_child_text(XmlNode element) {
    // Only the first child counts: text that follows a child element is not found.
    const XmlNode child = element.first_child();
    if (!child || (child.type() != pugi::node_pcdata && child.type() != pugi::node_cdata)) return std::nullopt;
    return name_of(child.value());
}

}  // namespace slides
