#include "preview/markdown_list.h"

#include <gtest/gtest.h>

namespace preview {
namespace {

using namespace list_continuation;

TEST(MarkdownListContinuation, continues_ends_or_leaves_the_line) {
    struct Case {
        const char* line;
        ListContinuation expected;
    };
    const Case cases[] = {
        {"- item", NextItem{"- "}},
        {"  * nested", NextItem{"  * "}},
        {"\t+ tab", NextItem{"\t+ "}},
        {"3. third", NextItem{"4. "}},
        {"9) ninth", NextItem{"10) "}},
        {"- [x] done", NextItem{"- [ ] "}},
        {"  - [ ] open", NextItem{"  - [ ] "}},
        {"- ", EmptyItem{}},
        {"  12.   ", EmptyItem{}},
        {"- [ ] ", EmptyItem{}},
        {"-", NotAList{}},
        {"-x", NotAList{}},
        {"1.5 litres", NotAList{}},
        {"1234567890. too long a number", NotAList{}},
        {"text - not a list", NotAList{}},
        {"", NotAList{}},
        {"- [y] not a box", NextItem{"- "}},
    };
    for (const Case& c : cases) EXPECT_EQ(markdown_list_continuation(c.line), c.expected) << c.line;
}

}  // namespace
}  // namespace preview
