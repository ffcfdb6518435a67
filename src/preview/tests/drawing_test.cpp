#include <gtest/gtest.h>

#include "preview/drawing.h"

namespace preview {
namespace {

TEST(SvgSize, reads_the_root_tags_size_or_its_view_box) {
    struct Case {
        const char* text;
        std::optional<DrawingSize> size;
    };
    const Case cases[] = {
        {R"(<?xml version="1.0"?><svg width="100px" height="50">)", DrawingSize{100, 50}},
        {R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 640 480"></svg>)", DrawingSize{640, 480}},
        {R"(<svg width='0' height="10" viewBox="0,0,20,30"/>)", DrawingSize{20, 30}},
        {R"(<svg width="0" height="10"/>)", std::nullopt},
        {R"(<svg viewBox="0 0 20"/>)", std::nullopt},
        {R"(<svg width="10%" height="10" viewBox="0 0 -1 5"/>)", std::nullopt},
        {R"(<svg width="100" height="50")", std::nullopt},  // not closed yet
        {R"(<svgx width="1" height="1"><svg
             stroke-width="3" width="7" height="8">)",
         DrawingSize{7, 8}},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(svg_size(c.text), c.size) << c.text;
}

}  // namespace
}  // namespace preview
