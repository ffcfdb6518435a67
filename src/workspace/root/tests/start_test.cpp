/*
 * Checks what starting the workspace sets up: a usable sidebar width whatever the store holds, and
 * key bindings that a second start does not double.
 */
#include "workspace/root/start.h"

#include <fstream>

#include <gtest/gtest.h>

#include "gui/keys/keymap.h"
#include "workspace/root/tests/root_fixture.h"

namespace workspace {
namespace {

class WorkspaceStart : public testing::RootTest {};

TEST_F(WorkspaceStart, the_sidebar_width_is_kept_within_its_limits) {
    struct Case {
        std::optional<std::string_view> stored;
        float width;
    };
    // Surrounding white space is ignored, but the rest must be a plain number, so "300x" gives the
    // default of 248. Valid widths are held between 180 and 520: "100" becomes 180 and "1000"
    // becomes 520. Zero and negative values give the default, not the lower limit.
    const Case cases[] = {
        {std::nullopt, 248}, {"600", 520},     {"100", 180},   {"0", 248},        {"-5", 248},
        {"\"abc\"", 248},    {"300x", 248},    {" 300 ", 300}, {"300.5", 300.5f}, {"1000", 520},
        {"null", 248},       {"\"300\"", 248}, {"300px", 248}, {"300", 300},      {"\t300\r\n", 300},
    };
    for (const Case& c : cases) {
        // Only the first case has no value.
        if (c.stored) write(sidebar_width_key, *c.stored);
        EXPECT_FLOAT_EQ(read_sidebar_width(store()), c.width) << c.stored.value_or("none");
    }
}

TEST_F(WorkspaceStart, a_second_start_adds_no_key_twice) {
    init_workspace(app);
    const auto bindings = app.global<gui::Keymap>().bindings().size();
    EXPECT_GT(bindings, 30u);
    init_workspace(app);
    EXPECT_EQ(app.global<gui::Keymap>().bindings().size(), bindings);
    EXPECT_FLOAT_EQ(app.global<SidebarWidth>().width, 248.0f);
}

}  // namespace
}  // namespace workspace
