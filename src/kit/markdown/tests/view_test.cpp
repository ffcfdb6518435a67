#include <gtest/gtest.h>

#include "kit/markdown/parse.h"

namespace kit::markdown {
namespace {

TEST(MarkdownView, smoke) {
    auto d = parse("# Title\n\nSome *text*\n");
    ASSERT_TRUE(d);
}

}  // namespace
}  // namespace kit::markdown
