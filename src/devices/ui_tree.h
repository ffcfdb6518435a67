#pragma once

// The window hierarchy that the device's layout dump writes, as a flat list
// of nodes in document order, and what agents and views ask of it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/commands.h"

namespace devices {

struct UiNode {
    std::string class_name = {};
    std::string resource_id = {};
    std::string text = {};
    std::string content_desc = {};
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool clickable = false;
    bool focused = false;
    bool password = false;
    friend bool operator==(const UiNode&, const UiNode&) = default;
};

}  // namespace devices

namespace devices::ui_tree {

struct Point {
    std::int32_t x = 0, y = 0;
};

struct ElementQuery {
    std::string id = {};
    std::string text = {};
    std::string desc = {};
    std::optional<Point> hint = {};
};

struct Element {
    std::string id;
    std::string text;
    std::string desc;
};

std::vector<UiNode> parse(std::string_view xml);
// The decoded value of ` NAME="..."` in a tag body.
std::optional<std::string> attribute(std::string_view body, std::string_view name);
std::string render_text(const std::vector<UiNode>& nodes);
std::string visible_texts(const std::vector<UiNode>& nodes);
std::optional<ScreenSize> screen_size(const std::vector<UiNode>& nodes);
std::string short_id(std::string_view resource_id);
bool is_labelled(const UiNode& node);
bool matches_id(const ElementQuery& query, const UiNode& node);
bool matches_label(const ElementQuery& query, const UiNode& node);
// Orders matches by their centre's distance along the axes from the point;
// equal distances keep the tree's order.
void sort_by_distance(std::vector<const UiNode*>& matches, Point point);
// The chosen node, or the message that says what the screen holds instead.
std::expected<UiNode, std::string> find_element(const std::vector<UiNode>& nodes, const ElementQuery& query);
std::optional<UiNode> node_at(const std::vector<UiNode>& nodes, std::int32_t x, std::int32_t y);
Element element_of(const UiNode& node);

}  // namespace devices::ui_tree
