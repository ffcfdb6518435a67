// The layout tree: parsing the dump, the text agents read, finding elements,
// and the element a pick on the mirrored screen lands on.

#include <gtest/gtest.h>

#include "devices/pick.h"
#include "devices/ui_tree.h"

namespace devices::ui_tree {
namespace {

// Puts index first so that the attributes under test do not come right after the tag name, where
// the parser would miss them.
std::string node(std::string_view attributes) { return "<node index=\"0\" " + std::string(attributes) + " />"; }

// One frame fills the screen, with two buttons sharing the text "Delete" and a text view inside
// its bounds. The expectations below depend on this order and these coordinates, and the Pick test
// at the end uses the same dump.
const std::string screen =
    "<?xml version='1.0' ?><hierarchy rotation=\"0\">" +
    node(
        "text=\"\" resource-id=\"\" class=\"android.widget.FrameLayout\" content-desc=\"\" clickable=\"false\" "
        "bounds=\"[0,0][1080,2400]\"") +
    node(
        "text=\"Delete\" resource-id=\"com.example.app:id/ok\" class=\"android.widget.Button\" content-desc=\"\" "
        "clickable=\"true\" bounds=\"[0,100][200,300]\"") +
    node(
        "text=\"Delete\" resource-id=\"com.example.app:id/other\" class=\"android.widget.Button\" "
        "content-desc=\"Bin\" clickable=\"true\" focused=\"true\" password=\"true\" bounds=\"[800,100][1000,300]\"") +
    node("text=\"Tom &amp; Jerry &amp;lt;3&#10;&#9;\" class=\"android.widget.TextView\" bounds=\"[0,400][500,500]\"") +
    node("text=\"gone\" class=\"android.widget.TextView\" bounds=\"[0,400][500]\"") + "</hierarchy>";

TEST(UiTree, parses_nodes_in_document_order) {
    auto nodes = parse(screen);
    // Five nodes are written but the last has bounds with three numbers, so it is left out and
    // four remain.
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[1].resource_id, "com.example.app:id/ok");
    EXPECT_TRUE(nodes[1].clickable);
    EXPECT_TRUE(nodes[2].focused && nodes[2].password);
    // Entities are decoded in a single pass: "&amp;lt;" becomes "&lt;" and is not decoded again to
    // "<". The line feed entity is decoded, while the tab entity stays as written.
    EXPECT_EQ(nodes[3].text, "Tom & Jerry &lt;3\n&#9;");
    EXPECT_EQ(screen_size(nodes), (ScreenSize{1080, 2400}));
    // An attribute right after the tag name has no space before it.
    EXPECT_EQ(parse("<node bounds=\"[0,0][1,1]\">").size(), 0u);
    EXPECT_TRUE(parse("no nodes").empty());
    EXPECT_EQ(screen_size({}), std::nullopt);
}

TEST(UiTree, text_form_lists_labelled_nodes) {
    auto nodes = parse(screen);
    // The frame comes first in the tree but has no label, so the first line is the button's. Its
    // centre is the middle of the bounds: (0 + 200) / 2 = 100 and (100 + 300) / 2 = 200.
    EXPECT_EQ(render_text(nodes).substr(0, render_text(nodes).find('\n')),
              "Button \"Delete\" id=com.example.app:id/ok clickable bounds=[0,100][200,300] center=(100,200)");
    // Repeated texts are kept, and a node with both gives its text before its description, so the
    // second button adds "Delete" and then "Bin".
    EXPECT_EQ(visible_texts(nodes), "Delete\nDelete\nBin\nTom & Jerry &lt;3\n&#9;");
}

TEST(UiTree, finds_elements_by_their_rules) {
    auto nodes = parse(screen);
    struct Case {
        ElementQuery query;
        std::string want;  // resource id found, or the start of the message
    };
    // An id matches by its last part even when the package differs, but case counts. Query text is
    // trimmed before comparing. For the hints, the two centres are (100,200) and (900,200): a hint
    // at x = 900 is 0 from the second and 800 from the first, while x = 500 is 400 from both, so
    // the first in the tree wins.
    const Case cases[] = {
        {{.id = "ok"}, "com.example.app:id/ok"},
        {{.id = "com.other:id/ok"}, "com.example.app:id/ok"},
        {{.id = "OK"}, "nothing on the screen is OK (there: Delete, Delete, Bin"},
        {{.text = " Delete "}, "com.example.app:id/ok"},
        {{.text = "delete"}, "nothing on the screen is \u201cdelete\u201d"},
        {{.desc = "Bin"}, "com.example.app:id/other"},
        // The only node with the id wins although its text differs.
        {{.id = "ok", .text = "Save"}, "com.example.app:id/ok"},
        // The nearer of two equal texts; halfway keeps the tree's order.
        {{.text = "Delete", .hint = Point{900, 200}}, "com.example.app:id/other"},
        {{.text = "Delete", .hint = Point{500, 200}}, "com.example.app:id/ok"},
    };
    for (const Case& c : cases) {
        auto found = find_element(nodes, c.query);
        std::string got = found ? found->resource_id : found.error();
        // Compares the start alone, since the message goes on to list more of what is on the
        // screen.
        EXPECT_TRUE(got.starts_with(c.want)) << got;
    }
    // With no nodes there are no labels to suggest, so the message ends after the query, without
    // the "there:" part.
    EXPECT_EQ(find_element({}, {.text = "OK"}).error(), "nothing on the screen is \u201cOK\u201d");
}

TEST(UiTree, hit_test_prefers_the_smallest_labelled_node) {
    auto nodes = parse(screen);
    // The point lies in both the full-screen frame and the button. The frame comes first in the
    // tree, so taking the first hit would be wrong.
    EXPECT_EQ(node_at(nodes, 100, 200)->resource_id, "com.example.app:id/ok");
    EXPECT_EQ(node_at(nodes, 600, 1000)->class_name, "android.widget.FrameLayout");
    EXPECT_EQ(node_at(nodes, 2000, 2000), std::nullopt);
    // Right and bottom edges are outside.
    EXPECT_EQ(node_at(nodes, 200, 200)->class_name, "android.widget.FrameLayout");
}

}  // namespace
}  // namespace devices::ui_tree

namespace devices {
namespace {

TEST(Pick, scales_the_point_to_the_device_and_names_the_element) {
    auto nodes = ui_tree::parse(ui_tree::screen);
    // The view is 540 wide and the device 1080, so both coordinates are multiplied by 2: (50,100)
    // becomes (100,200), the first button's centre. The underscore in the device name turns into a
    // space in the prompt.
    auto pick = pick_element(nodes, 540.0f, 50.0f, 100.0f, "Pixel_8");
    EXPECT_EQ(pick.device_point.x, 100);
    EXPECT_EQ(pick.device_point.y, 200);
    ASSERT_TRUE(pick.element);
    EXPECT_EQ(pick.element->label, "Button element");
    EXPECT_EQ(pick.element->prompt, "Android element on Pixel 8 (device pixels):\n" + ui_node_line(nodes[1]));
    EXPECT_EQ(pick_element(nodes, 540.0f, 100.0f, 200.0f, "x").device_point.y, 400);
    // Without nodes there is neither a screen size nor an element to hit; the pick still returns,
    // just without an element.
    EXPECT_FALSE(pick_element({}, 540.0f, 100.0f, 200.0f, "x").element);
    // Converting NaN or 1e30 straight to an int is undefined in C++, so such input has to be
    // caught before the cast; NaN comes out as 0.
    EXPECT_EQ(pick_element(nodes, 540.0f, NAN, 1e30f, "x").device_point.x, 0);
}

}  // namespace
}  // namespace devices
